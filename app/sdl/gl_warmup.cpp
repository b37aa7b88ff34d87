// gl_warmup.cpp -- loads the GL library and the X display's driver before the game asks for them
#include "gl_warmup.h"

#include "x11_errors.h"

#include <SDL2/SDL.h>

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>

namespace {

// Xlib and GLX are looked up at run time, in the libX11 SDL has loaded and in the GL library SDL
// is about to load, so the program gains no link to them and runs unchanged where SDL uses
// another driver.
using OpenDisplay = void* (*)(const char*);
using DefaultScreen = int (*)(void*);
using Free = int (*)(void*);
using GetFbConfigs = void* (*)(void*, int, int*);

template <typename Function> Function symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

using XcbConnection = void* (*)(void*);
using XcbHasError = int (*)(void*);

// The warm-up's connection. It stays open with the process: closing it would release the
// driver's screen and, before the game's context holds it, unload the driver again.
void* warmupDisplay = nullptr;

// Mesa's GLX set-up reads the X server's replies without checking them, and faults when the
// server dies in the middle of it (the player logs out while the question waits). A fault on the
// loading thread while its connection has failed is that death, and ends the program as any
// lost display does; any other fault goes on to the handler that was there before.
struct FaultGuard {
    pthread_t thread{};
    void* connection = nullptr;
    XcbHasError hasError = nullptr;
    struct sigaction previous {};
    volatile sig_atomic_t armed = 0;
};
FaultGuard faultGuard;

void onFault(int /*signal*/, siginfo_t* /*info*/, void* /*context*/) {
    if (faultGuard.armed != 0 && pthread_equal(pthread_self(), faultGuard.thread) != 0 &&
        faultGuard.hasError(faultGuard.connection) != 0) {
        platform::x11::endForLostDisplay();
    }
    // Returning retries the faulting instruction, under the handler that was there before.
    sigaction(SIGSEGV, &faultGuard.previous, nullptr);
}

// Guards the GLX requests of the warm-up; does nothing where xcb's functions cannot be found.
class GuardedRequests {
  public:
    explicit GuardedRequests(void* display) {
        void* x11xcb = dlopen("libX11-xcb.so.1", RTLD_NOW | RTLD_LOCAL);
        void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        auto connectionOf =
            x11xcb ? symbol<XcbConnection>(x11xcb, "XGetXCBConnection") : nullptr;
        faultGuard.hasError = xcb ? symbol<XcbHasError>(xcb, "xcb_connection_has_error") : nullptr;
        if (connectionOf == nullptr || faultGuard.hasError == nullptr) {
            return;
        }
        faultGuard.connection = connectionOf(display);
        faultGuard.thread = pthread_self();
        struct sigaction action = {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        faultGuard.armed = 1;
        sigaction(SIGSEGV, &action, &faultGuard.previous);
        installed = true;
    }
    ~GuardedRequests() {
        if (installed) {
            faultGuard.armed = 0;
            sigaction(SIGSEGV, &faultGuard.previous, nullptr);
        }
    }
    GuardedRequests(const GuardedRequests&) = delete;
    GuardedRequests& operator=(const GuardedRequests&) = delete;

  private:
    bool installed = false;
};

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
    platform::x11::ignoreErrorsOn(warmupDisplay);
    // The first GLX request on a connection sets up its screens, which loads the vendor library
    // and the driver the X server names for the screen: the same ones the game's context uses.
    int count = 0;
    GuardedRequests guard(warmupDisplay);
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
