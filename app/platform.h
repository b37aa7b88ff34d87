// platform.h -- the small windowing layer the shell stands on: boxes, window, GL context, messages
#pragma once

#include <cstdint>

// Every call into the desktop goes through these functions, so that the shell above them is the
// same on every system; app/sdl/ provides them over SDL2 and app/win32/ over Win32 and WGL. All of
// them run on the one thread.
namespace platform {

struct Window;    // a top-level window able to carry an OpenGL context
struct Drawable;  // what a context draws into; on some systems the window itself
struct GlContext; // an OpenGL rendering context

enum class MessageIcon { Question, Warning };
// NotShown: no box could be put on the screen, so nobody answered.
enum class BoxAnswer { Yes, No, Other, NotShown };

// Messages as the shell's window procedure sees them, one kind per desktop notification it
// handles. Everything else the desktop says arrives as Other and is left alone.
enum class Message : uint8_t {
    Other,
    Size,          // wParam: a SizeKind; width and height: the new drawable size in pixels
    Close,         // the close box, Alt+F4, or the desktop asking the program to end
    KeyDown,       // wParam: virtual-key code
    KeyUp,         // wParam: virtual-key code
    SystemKeyDown, // wParam: virtual-key code of a key pressed with Alt held, or of Alt itself
    Quit,          // posted by the shell: leave the inner loop
    ToggleDisplay, // posted by the shell: switch between window and full screen
};

enum class SizeKind : uint32_t { Restored = 0, Minimized = 1, Maximized = 2 };

struct WindowMessage {
    Message message = Message::Other;
    uint32_t wParam = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum class WindowStyle {
    Windowed,      // the given size is the client area
    WindowedOuter, // the given size is the outer frame, caption and borders included
    FullScreen,    // borderless, on top, in the display mode set by switchDisplayMode
};

struct WindowRequest {
    const char* title = "";
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    WindowStyle style = WindowStyle::Windowed;
    int32_t colourBits = 16;
    int32_t depthBits = 16;
    // Handed to the window as it is created; where the desktop calls a window procedure itself,
    // that procedure finds the shell's window record through it.
    void* creationParameter = nullptr;
};

// Connects to the desktop before anything is shown. False, with lastError() saying what is
// missing and how to get it, where there is no real display to show a window on: a game that
// nobody can see must not run.
bool openDesktop();

// Starts and ends the windowing system for the process; the counterpart of a window class.
// instance is the module handle given to the process entry, where the system has one.
bool registerClass(const char* className, const void* instance);
void unregisterClass(const char* className, const void* instance);

// A box with no owner window; both wait until it is answered. showMessage is false when the box
// could not be shown.
BoxAnswer askYesNo(const char* text, const char* caption);
bool showMessage(const char* text, const char* caption, MessageIcon icon);

// Readies the display for a full-screen window of this size. True only when the display offers
// such a mode; the mode takes effect when the full-screen window is shown.
bool switchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel);
// True when the display now really runs at the size asked of switchDisplayMode.
bool displayModeActive(Window* window, int32_t width, int32_t height);
void restoreDisplayMode();
void showCursor(bool show);

Window* createWindow(const WindowRequest& request);
void showWindow(Window* window);
void destroyWindow(Window* window);
void drawableSize(Window* window, int32_t& width, int32_t& height);

Drawable* acquireDrawable(Window* window);
void releaseDrawable(Window* window, Drawable* drawable);
GlContext* createGlContext(Drawable* drawable);
bool makeCurrent(Drawable* drawable, GlContext* context); // null context: none current
void deleteGlContext(GlContext* context);
// Asks that each swap wait for the display; false where the driver refuses.
bool requestVerticalSync();
// How many times a second the display showing the window refreshes; 0 when it does not say.
int32_t refreshRate(Window* window);
void swapBuffers(Drawable* drawable);

// Takes the next message addressed to the window, if one is waiting; messages for windows that
// no longer exist are dropped on the way.
bool peekMessage(Window* window, WindowMessage& out);
bool postMessage(Window* window, Message message);
// Blocks until some message is waiting.
void waitMessage();
// Returns once every input event the desktop sent before the call can be taken by peekMessage.
// Test builds call it before they let the game's clock move, so that a key another program
// pressed just before is seen by the next tick. Where the desktop's queue is always up to date
// there is nothing to wait for.
void syncInput(Window* window);
// Sleeps for at least this many milliseconds, and no more than about one over.
void sleepFor(uint32_t milliseconds);

uint32_t milliseconds();
// The windowing system's last error text, for standard error.
const char* lastError();

} // namespace platform
