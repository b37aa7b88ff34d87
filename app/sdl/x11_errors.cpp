// x11_errors.cpp -- Xlib's error handlers replaced through the libX11 SDL has loaded
#include "x11_errors.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace platform::x11 {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);
using Sync = int (*)(Display*, Bool);

// Stays null until guardConnection finds it in libX11, so each use checks for null first.
GetErrorText getErrorText = nullptr;
Sync sync = nullptr;
ErrorHandler previousHandler = nullptr;
// Compared by address only, never dereferenced; null matches no real connection. Atomic so that it
// can be set on one thread while the handler reads it on another.
std::atomic<void*> warmupDisplay = nullptr;

int trapDepth = 0;
bool trapped = false;
char trappedText[160] = {};

[[noreturn]] int displayLost(Display* /*display*/) {
    endForLostDisplay();
}

int protocolError(Display* display, XErrorEvent* event) {
    if (display == warmupDisplay.load()) {
        return 0;
    }
    if (trapDepth > 0) {
        // Only the first error is kept, since later ones may merely follow from it.
        if (!trapped) {
            trapped = true;
            char reason[120] = "unknown";
            if (getErrorText != nullptr) {
                getErrorText(display, event->error_code, reason, sizeof reason);
            }
            // The longest result fits: 9 characters of prefix, 119 of reason, 18 for " (request
            // 255.255)" and the terminator make 147 of 160.
            SDL_snprintf(trappedText, sizeof trappedText, "X error: %s (request %d.%d)", reason,
                         event->request_code, event->minor_code);
        }
        return 0;
    }
    return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

} // namespace

void guardConnection() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    // RTLD_NOLOAD yields a handle only if the library is already in the process. The handle is
    // never closed, which keeps the looked-up functions valid.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (x11 == nullptr) {
        return;
    }
    auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    auto setIoErrorHandler =
        reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    getErrorText = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
    sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    if (setIoErrorHandler != nullptr) {
        setIoErrorHandler(displayLost);
    }
    if (setErrorHandler != nullptr) {
        // A second call would store protocolError as its own predecessor, and an untrapped error
        // would then recurse without end.
        previousHandler = setErrorHandler(protocolError);
    }
}

void endForLostDisplay() {
    static const char text[] = "rockblast: the connection to the X display was lost\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(1);
}

void ignoreErrorsOn(void* display) {
    warmupDisplay.store(display);
}

ErrorTrap::ErrorTrap() {
    // Only the outermost trap clears the flag, so a nested one keeps an error already noted.
    if (trapDepth++ == 0) {
        trapped = false;
    }
}

ErrorTrap::~ErrorTrap() {
    --trapDepth;
}

void syncWithServer(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the version before filling in the rest, so it must be set first.
    SDL_VERSION(&info.version);
    if (window != nullptr && sync != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        // False keeps the queued events; True would discard them.
        sync(info.info.x11.display, False);
    }
}

bool ErrorTrap::failed(SDL_Window* window) {
    // Xlib buffers requests and errors arrive later, so without this round trip a failure could
    // still be on its way.
    syncWithServer(window);
    if (trapped) {
        SDL_SetError("%s", trappedText);
    }
    return trapped;
}

} // namespace platform::x11
