// web_platform.cpp -- the windowing layer on a web page: boxes, canvas, EGL over WebGL, events
#include "../platform.h"
#include "key_sources.h"
#include "web_pads.h"
#include "web_page.h"

#include <EGL/egl.h>
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <cstddef>
#include <deque>
#include <iterator>

// The shell's loops block: they wait for the question's answer, for the next message, for the
// next frame. The program is built with Asyncify, so each of those waits hands the browser its
// turn (the C++ stack is put aside and taken up again when the page's promise settles) and the
// same shell runs here as on the desktop. The page itself (app/web/page.js) owns the elements.

namespace platform {

struct Drawable {
    EGLSurface surface = EGL_NO_SURFACE;
};

struct Window {
    Drawable drawable;
    WindowStyle style = WindowStyle::Windowed;
};

namespace {

// Messages wait here until the shell takes them; page events are added between two frames.
std::deque<WindowMessage> messages;
// The keyboard, the controllers and the touch controls hold keys together: a key is down while
// any of them holds it. The touch controls are the last source, after the controllers'.
KeySources keySources;
constexpr int TouchSource = KeySources::MaxSources - 1;
// The keys of the page's touch controls, by their bit in the page's mask (page.js).
constexpr uint32_t touchKeys[] = {37, 39, 38, 32, 16, 80, 27};
void (*questionWarmUp)() = nullptr;

EGLDisplay display = EGL_NO_DISPLAY;
EGLConfig config = nullptr;
// The page's canvas keeps one WebGL context for its whole life, so the one context is made once
// and handed out again for every window; initGraphics sets its whole state each time anyway.
EGLContext context = EGL_NO_CONTEXT;

const char* errorText = "";

// clang-format off
EM_ASYNC_JS(int, pageAskYesNo, (const char* text, const char* caption), {
    return await RockblastPage.ask(UTF8ToString(text), UTF8ToString(caption));
});
EM_ASYNC_JS(int, pageQuestionWaiting, (), {
    return await RockblastPage.questionWaiting() ? 1 : 0;
});
EM_JS(void, pageTouchAgain, (), { RockblastPage.touchAgain(); });
EM_ASYNC_JS(void, pageShowMessage, (const char* text, const char* caption), {
    await RockblastPage.tell(UTF8ToString(text), UTF8ToString(caption));
});
EM_ASYNC_JS(int, pageEnterFullscreen, (), {
    return await RockblastPage.enterFullscreen() ? 1 : 0;
});
EM_ASYNC_JS(void, pageNextFrame, (), {
    await RockblastPage.nextFrame();
});
EM_ASYNC_JS(void, pageWaitForMessage, (), {
    await RockblastPage.waitForMessage();
});
EM_JS(void, pageWake, (), { RockblastPage.wake(); });
EM_JS(int, pageIsFullscreen, (), { return RockblastPage.isFullscreen() ? 1 : 0; });
EM_JS(void, pageLeaveFullscreen, (), { RockblastPage.leaveFullscreen(); });
EM_JS(void, pageShowCursor, (int show), { RockblastPage.showCursor(show != 0); });
EM_JS(void, pageShowCanvas, (int show, int fullscreen), {
    RockblastPage.showCanvas(show != 0, fullscreen != 0);
});
EM_JS(int, pageCanvasWidth, (), { return Module.canvas.width; });
EM_JS(int, pageCanvasHeight, (), { return Module.canvas.height; });
EM_JS(void, pageListen, (int on), { RockblastPage.listen(on != 0); });
// clang-format on

void queueMessage(const WindowMessage& message) {
    messages.push_back(message);
    pageWake();
}

// The key messages the last changes of the keyboard's or the controllers' keys made.
void queueKeyMessages() {
    WindowMessage message;
    while (keySources.takeMessage(message)) {
        queueMessage(message);
    }
}

} // namespace

void postKey(int32_t virtualKey, bool down, bool altHeld) {
    if (virtualKey <= 0 || virtualKey > 255) {
        return;
    }
    // As on the desktop: Alt, F10 and keys pressed with Alt are system keys the game ignores.
    if (down && (altHeld || virtualKey == 18 || virtualKey == 121)) {
        queueMessage({Message::SystemKeyDown, uint32_t(virtualKey), 0, 0});
        return;
    }
    // A key a controller holds already makes no message, nor does the keyboard's repeat.
    if (down) {
        keySources.press(KeySources::Keyboard, uint32_t(virtualKey));
    } else {
        keySources.release(KeySources::Keyboard, uint32_t(virtualKey));
    }
    queueKeyMessages();
}

void postTouchKeys(uint32_t mask) {
    KeySet keys;
    for (std::size_t bit = 0; bit < std::size(touchKeys); ++bit) {
        if ((mask & (1u << bit)) != 0) {
            keys.set(touchKeys[bit]);
        }
    }
    keySources.hold(TouchSource, keys);
    queueKeyMessages();
}

void setQuestionWarmUp(void (*warmUp)()) {
    questionWarmUp = warmUp;
}

void postSize(SizeKind kind, int32_t width, int32_t height) {
    queueMessage({Message::Size, uint32_t(kind), width, height});
}

void postLeftFullscreen() {
    queueMessage({Message::ToggleDisplay, 0, 0, 0});
}

// The page always has its canvas to show the game on.
bool openDesktop() {
    return true;
}

namespace {

bool openDisplay() {
    if (display != EGL_NO_DISPLAY) {
        return true;
    }
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        display = EGL_NO_DISPLAY;
        errorText = "no EGL display on this page";
        return false;
    }
    return true;
}

bool chooseConfig(int32_t colourBits, int32_t depthBits) {
    if (config != nullptr) {
        return true;
    }
    // clang-format off
    const EGLint attributes[] = {
        EGL_RED_SIZE,   colourBits >= 24 ? 8 : 5,
        EGL_GREEN_SIZE, colourBits >= 24 ? 8 : 6,
        EGL_BLUE_SIZE,  colourBits >= 24 ? 8 : 5,
        EGL_DEPTH_SIZE, depthBits,
        // Crisp lines, as the desktop draws them: no multisampling.
        EGL_SAMPLE_BUFFERS, 0,
        EGL_NONE,
    };
    // clang-format on
    EGLint found = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &found) != EGL_TRUE || found != 1) {
        config = nullptr;
        errorText = "no WebGL pixel format";
        return false;
    }
    return true;
}

bool createContext() {
    if (context == EGL_NO_CONTEXT) {
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            errorText = "this browser offers no WebGL";
            return false;
        }
    }
    return true;
}

// While the question waits for its answer, what the game's first window needs is made ready, as
// the desktop loads its GL driver meanwhile: the WebGL context on the (still hidden) canvas, with
// the GL emulation's set-up that comes with it, in the pixel format the shell asks for (16-bit
// colour, 16-bit depth), and whatever the program adds (the sound's audio graph, suspended). The
// page presents the question first; an answer given by then skips all this, and everything is
// made when first needed instead.
void warmUpDuringQuestion() {
    if (pageQuestionWaiting() == 0) {
        return;
    }
    if (openDisplay() && chooseConfig(16, 16)) {
        createContext();
    }
    if (questionWarmUp != nullptr) {
        questionWarmUp();
    }
}

} // namespace

bool registerClass(const char* /*className*/, const void* /*instance*/) {
    if (!openDisplay()) {
        return false;
    }
    pageListen(1);
    return true;
}

void unregisterClass(const char* /*className*/, const void* /*instance*/) {
    pageListen(0);
    messages.clear();
    keySources.reset();
}

BoxAnswer askYesNo(const char* text, const char* caption) {
    static bool firstQuestion = true;
    if (firstQuestion) {
        firstQuestion = false;
        warmUpDuringQuestion();
    }
    switch (pageAskYesNo(text, caption)) {
    case 1:
        return BoxAnswer::Yes;
    case 0:
        return BoxAnswer::No;
    default:
        return BoxAnswer::Other;
    }
}

bool showMessage(const char* text, const char* caption, MessageIcon /*icon*/) {
    pageShowMessage(text, caption);
    return true;
}

// A page cannot change the display's mode; full screen here is the browser showing the game's
// stage alone on the screen, the playfield scaled to fit it. The browser asks the player or
// refuses by itself, so the answer is known only once it has decided.
bool switchDisplayMode(int32_t /*width*/, int32_t /*height*/, int32_t /*bitsPerPixel*/) {
    if (pageIsFullscreen() != 0) {
        return true;
    }
    if (pageEnterFullscreen() == 0) {
        errorText = "the browser refused full screen";
        return false;
    }
    return true;
}

bool displayModeActive(Window* /*window*/, int32_t /*width*/, int32_t /*height*/) {
    return pageIsFullscreen() != 0;
}

void restoreDisplayMode() {
    pageLeaveFullscreen();
}

void showCursor(bool show) {
    pageShowCursor(show ? 1 : 0);
}

// The canvas is the window's client area; a framed window and its outer size mean nothing here.
Window* createWindow(const WindowRequest& request) {
    if (!chooseConfig(request.colourBits, request.depthBits)) {
        return nullptr;
    }
    auto* window = new Window;
    window->style = request.style;
    // The shell clears the key state with every new window; the sources forget with it, the
    // controllers say again what they hold at the next reading, and the touch controls at once.
    keySources.reset();
    pageTouchAgain();
    return window;
}

void showWindow(Window* window) {
    pageShowCanvas(1, window->style == WindowStyle::FullScreen ? 1 : 0);
}

void destroyWindow(Window* window) {
    delete window;
}

void drawableSize(Window* /*window*/, int32_t& width, int32_t& height) {
    width = pageCanvasWidth();
    height = pageCanvasHeight();
}

Drawable* acquireDrawable(Window* window) {
    window->drawable.surface = eglCreateWindowSurface(display, config, 0, nullptr);
    if (window->drawable.surface == EGL_NO_SURFACE) {
        errorText = "no WebGL surface";
        return nullptr;
    }
    return &window->drawable;
}

void releaseDrawable(Window* /*window*/, Drawable* drawable) {
    eglDestroySurface(display, drawable->surface);
    drawable->surface = EGL_NO_SURFACE;
}

GlContext* createGlContext(Drawable* /*drawable*/) {
    if (!createContext()) {
        return nullptr;
    }
    return static_cast<GlContext*>(context);
}

bool makeCurrent(Drawable* drawable, GlContext* glContext) {
    if (glContext == nullptr) {
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }
    return eglMakeCurrent(display, drawable->surface, drawable->surface,
                          static_cast<EGLContext>(glContext)) == EGL_TRUE;
}

void deleteGlContext(GlContext* /*glContext*/) {}

// The browser shows each frame at the display's refresh, whatever is asked.
bool requestVerticalSync() {
    return true;
}

// The browser does not say; it paces the frames itself (see swapBuffers).
int32_t refreshRate(Window* /*window*/) {
    return 0;
}

// The browser shows what was drawn once the program hands it its turn; the next turn comes with
// the display's next refresh.
void swapBuffers(Drawable* /*drawable*/) {
    pageNextFrame();
}

bool peekMessage(Window* /*window*/, WindowMessage& out) {
    // The browser raises no event when a controller's state changes; it is read each time the
    // program looks for messages, which it does before every tick.
    if (messages.empty()) {
        readPads(keySources);
        queueKeyMessages();
    }
    if (messages.empty()) {
        return false;
    }
    out = messages.front();
    messages.pop_front();
    return true;
}

bool postMessage(Window* /*window*/, Message message) {
    queueMessage({message, 0, 0, 0});
    return true;
}

void waitMessage() {
    while (messages.empty()) {
        pageWaitForMessage();
    }
}

// The page's events are queued as the browser hands them over.
void syncInput(Window* /*window*/) {}

// Hands the browser its turn for the time asked; the page goes on drawing and handling events.
void sleepFor(uint32_t milliseconds) {
    emscripten_sleep(milliseconds);
}

uint32_t milliseconds() {
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
}

const char* lastError() {
    return errorText;
}

} // namespace platform

// The page's events, called by app/web/page.js.
extern "C" {

EMSCRIPTEN_KEEPALIVE void rockblastKey(int32_t virtualKey, int32_t down, int32_t altHeld) {
    platform::postKey(virtualKey, down != 0, altHeld != 0);
}

EMSCRIPTEN_KEEPALIVE void rockblastTouchKeys(uint32_t mask) {
    platform::postTouchKeys(mask);
}

EMSCRIPTEN_KEEPALIVE void rockblastSize(int32_t visible, int32_t width, int32_t height) {
    platform::postSize(visible != 0 ? platform::SizeKind::Restored : platform::SizeKind::Minimized,
                       width, height);
}

EMSCRIPTEN_KEEPALIVE void rockblastLeftFullscreen() {
    platform::postLeftFullscreen();
}

} // extern "C"
