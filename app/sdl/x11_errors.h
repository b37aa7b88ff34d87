// x11_errors.h -- the X connection's failures made the program's own: a lost display ends the
// process at once, and protocol errors while a window is built fail that window
#pragma once

#include <SDL2/SDL_video.h>

namespace platform::x11 {

// Takes over Xlib's two error handlers, in the libX11 that SDL has loaded; nothing happens under
// another video driver. Called once, after SDL's video has started.
//
// Xlib's own answer to a lost connection (the X server died, the session ended) is exit() from
// whichever thread noticed, which runs every static destructor while the other threads still
// run: the program hung or crashed on its way out. Here the process ends at once with status 1,
// running nothing, from any thread and in the forked message-box process alike.
//
// Xlib's own answer to a protocol error is to print it and exit with status 1. While an
// ErrorTrap lives the error is noted instead; outside one it goes to the handler SDL installed.
void guardConnection();

// The X connection of the driver warm-up: its errors are of no consequence to the game.
void ignoreErrorsOn(void* display);

// Says on standard error that the display is gone and ends the process at once with status 1,
// running nothing more. Safe in a signal handler.
[[noreturn]] void endForLostDisplay();

// Returns once the X server has answered everything asked of it on the window's connection, so
// that every event it sent before (a key pressed by another client meanwhile) is in the queue
// SDL reads. Nothing happens under another video driver.
void syncWithServer(SDL_Window* window);

// Notes the X errors of the window and context being built, so that their failure is reported
// like any other instead of ending the program.
class ErrorTrap {
  public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the X server has answered everything asked of it for this window, then tells
    // whether any request failed; when one did, SDL's error text says which.
    bool failed(SDL_Window* window);
};

} // namespace platform::x11
