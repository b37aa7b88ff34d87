// offscreen_context.h -- an OpenGL context on an offscreen surface, for tools, tests and benches
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

// A compatibility-profile OpenGL context on a pbuffer of Mesa's EGL surfaceless platform: it
// needs neither an X server nor a GPU. The context is current from construction until
// destruction; several may exist, the newest being current.
class OffscreenContext {
  public:
    OffscreenContext(int32_t width, int32_t height);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    bool ok() const { return context != nullptr; }
    const std::string& error() const { return failure; }
    int32_t width() const { return surfaceWidth; }
    int32_t height() const { return surfaceHeight; }

    // Makes this context current again (after another one was made current).
    bool makeCurrent();

    // The colour buffer as an RGB picture, top row first. Call after glFlush or glFinish.
    Image readPixels() const;

  private:
    void* display = nullptr;
    void* surface = nullptr;
    void* context = nullptr;
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    std::string failure;
};
