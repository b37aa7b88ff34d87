// gl_emulation.js -- linked into the web page (emcc --js-library): Emscripten's OpenGL 1.1 emulation
// without its notes to the developer, and the two calls of the drawing's set-up that WebGL lacks
//
// The emulation writes three notes on the console whenever a page makes its context ("using
// emscripten GL emulation ...", "... unsafe opts ...", "... immediate mode emulation ..."),
// whatever the link settings, and a player has nothing to do with them. They are taken out of the
// emulation's code here, as it is linked, so the page never prints them; the emulation itself is
// unchanged. The link fails where an Emscripten of another version has moved them.
for (let [part, notes] of [['$GLEmulation', 2], ['$GLImmediate', 1]]) {
    const object = LibraryManager.library[part];
    const source = object.init.toString();
    const quiet = source.replace(/err\('WARNING: using emscripten GL [^']*'\);/g, () => {
        --notes;
        return '';
    });
    if (notes !== 0) error(`gl_emulation.js: the notes in ${part}.init are not where this file looks for them`);
    object.init = eval(`(${quiet})`);
}

mergeInto(LibraryManager.library, {
    // The drawing asks for flat shading, which WebGL does not have and the emulation does not
    // emulate. Every line the game draws is one colour at both ends, and the particles are
    // points, so smooth shading draws the same pixels.
    glShadeModel: function (mode) {},
    // WebGL knows one hint, for mipmaps, and refuses any other with a console warning; a hint
    // binds no driver, so the drawing's hint for perspective correction is left out.
    glHint: function (target, mode) {
        if (target == 0x8192 /* GL_GENERATE_MIPMAP_HINT */) GLctx.hint(target, mode);
    },
});
