// offscreen_context.cpp -- EGL pbuffer contexts on the surfaceless platform
#include "offscreen_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

namespace {

// The display is opened once and kept for the life of the process: terminating it unloads
// Mesa's driver while some of its allocations are still live, which the leak checker then reports
// from an unknown module, and re-opening it for every context would only cost time.
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;

// Creates an OpenGL context on an offscreen EGL surface and reads its pixels back. Every context
// shares one display, opened on first use by acquireDisplay. The constructor goes through display,
// config, surface, API, context and make-current, stopping at the first failure with the reason in
// failure. Handles are stored as they become usable, which tells the destructor what to release.
std::string eglFailure(const char* what) {
    char text[96];
    // eglGetError describes the latest EGL call on this thread and resets the error, so this has
    // to run straight after the call that failed.
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what,
                  static_cast<unsigned>(eglGetError()));
    return text;
}

EGLDisplay acquireDisplay(std::string& failure) {
    if (sharedDisplay != EGL_NO_DISPLAY)
        return sharedDisplay;
    // An extension function has to be looked up at run time, and the lookup needs no display.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        failure = "EGL has no eglGetPlatformDisplayEXT";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        failure = eglFailure("eglGetPlatformDisplayEXT(surfaceless)");
        return EGL_NO_DISPLAY;
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        failure = eglFailure("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    // Stored only after eglInitialize succeeds, so a failed attempt is tried again by the next
    // context.
    sharedDisplay = display;
    return display;
}

} // namespace

OffscreenContext::OffscreenContext(int32_t width, int32_t height)
    : surfaceWidth(width), surfaceHeight(height) {
    EGLDisplay eglDisplay = acquireDisplay(failure);
    if (eglDisplay == EGL_NO_DISPLAY)
        return;
    display = eglDisplay;

    // Attribute and value pairs ended by EGL_NONE. The sizes are minimums, so a config with more
    // bits can match too.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       16,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // eglChooseConfig can succeed with no matching config, so the count is checked as well.
    if (eglChooseConfig(eglDisplay, configAttributes, &config, 1, &configCount) != EGL_TRUE ||
        configCount < 1) {
        failure = eglFailure("eglChooseConfig");
        return;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface eglSurface = eglCreatePbufferSurface(eglDisplay, config, surfaceAttributes);
    if (eglSurface == EGL_NO_SURFACE) {
        failure = eglFailure("eglCreatePbufferSurface");
        return;
    }
    // Kept at once, so the destructor frees the surface even if a later step fails.
    surface = eglSurface;
    // Has to come before eglCreateContext, which creates a context for the currently bound API;
    // EGL's default is OpenGL ES.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        failure = eglFailure("eglBindAPI(OpenGL)");
        return;
    }
    EGLContext eglContext = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, nullptr);
    if (eglContext == EGL_NO_CONTEXT) {
        failure = eglFailure("eglCreateContext");
        return;
    }
    if (eglMakeCurrent(eglDisplay, eglSurface, eglSurface, eglContext) != EGL_TRUE) {
        failure = eglFailure("eglMakeCurrent");
        // The context member is not set yet, so the destructor would not destroy this one.
        eglDestroyContext(eglDisplay, eglContext);
        return;
    }
    // Set last, so ok() is true only when every step has succeeded.
    context = eglContext;
}

// Leaves the shared display open and releases only this object's context and surface. A display
// that could not be opened leaves nothing to do.
OffscreenContext::~OffscreenContext() {
    if (display == nullptr)
        return;
    if (context != nullptr) {
        // Unbinds only if this context is the current one, so destroying an older context leaves a
        // newer one current. EGL would otherwise put off destroying a context still in use.
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    if (surface != nullptr)
        eglDestroySurface(display, surface);
}

bool OffscreenContext::makeCurrent() {
    return context != nullptr && eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
}

// Reads from whichever context is current, so call makeCurrent first if another one has been used
// since.
Image OffscreenContext::readPixels() const {
    Image image;
    image.width = surfaceWidth;
    image.height = surfaceHeight;
    image.rgb.assign(static_cast<size_t>(surfaceWidth) * static_cast<size_t>(surfaceHeight) * 3, 0);
    std::vector<uint8_t> bottomUp(image.rgb.size());
    // The default alignment of 4 pads each row: a width of 5 needs 15 bytes but would take 16,
    // overrunning the buffer and skewing the rows.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, surfaceWidth, surfaceHeight, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    size_t row = static_cast<size_t>(surfaceWidth) * 3;
    for (int32_t y = 0; y < surfaceHeight; ++y) {
        // OpenGL returns the bottom row first, so with a height of 480 output row 0 is copied from
        // row 479.
        const uint8_t* from = &bottomUp[static_cast<size_t>(surfaceHeight - 1 - y) * row];
        std::copy(from, from + row, &image.rgb[static_cast<size_t>(y) * row]);
    }
    return image;
}
