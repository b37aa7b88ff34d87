// gl_warmup.cpp -- loads the GL library and the X display's driver before the game asks for them
#include "gl_warmup.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <dlfcn.h>

namespace {

// Xlib and GLX are looked up at run time, in the libX11 SDL has loaded and in the GL library SDL
// is about to load, so the program gains no link to them and runs unchanged where SDL uses
// another driver.
using OpenDisplay = void* (*)(const char*);
using DefaultScreen = int (*)(void*);
using Free = int (*)(void*);
using GetFbConfigs = void* (*)(void*, int, int*);

// The warm-up's connection. It stays open with the process: closing it would release the
// driver's screen and, before the game's context holds it, unload the driver again.
void* warmupDisplay = nullptr;

template <typename Function> Function symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

void loadDriver() {
    if (warmupDisplay != nullptr) {
        return;
    }
    // Only SDL's X11 driver creates its contexts through GLX, and it has libX11 loaded already.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // The same library, opened the same way, as SDL opens for the window's context.
    const char* glName = SDL_getenv("SDL_OPENGL_LIBRARY");
    void* gl = dlopen(glName != nullptr ? glName : "libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr || gl == nullptr) {
        return;
    }
    auto openDisplay = symbol<OpenDisplay>(x11, "XOpenDisplay");
    auto defaultScreen = symbol<DefaultScreen>(x11, "XDefaultScreen");
    auto xFree = symbol<Free>(x11, "XFree");
    auto getFbConfigs = symbol<GetFbConfigs>(gl, "glXGetFBConfigs");
    if (openDisplay == nullptr || defaultScreen == nullptr || xFree == nullptr ||
        getFbConfigs == nullptr) {
        return;
    }
    warmupDisplay = openDisplay(nullptr);
    if (warmupDisplay == nullptr) {
        return;
    }
    // The first GLX request on a connection sets up its screens, which loads the vendor library
    // and the driver the X server names for the screen: the same ones the game's context uses.
    int count = 0;
    void* configs = getFbConfigs(warmupDisplay, defaultScreen(warmupDisplay), &count);
    if (configs != nullptr) {
        xFree(configs);
    }
}

} // namespace

void GlWarmup::start(std::chrono::milliseconds delay) {
    finish();
    answered = false;
    helper = std::thread([this, delay] { run(delay); });
}

void GlWarmup::finish() {
    {
        std::lock_guard lock(mutex);
        answered = true;
    }
    wake.notify_one();
    if (helper.joinable()) {
        helper.join();
    }
}

void GlWarmup::run(std::chrono::milliseconds delay) {
    {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, delay, [this] { return answered; })) {
            return;
        }
    }
    loadDriver();
}
