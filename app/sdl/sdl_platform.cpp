// sdl_platform.cpp -- the windowing layer over SDL2: boxes, window, GL context, event translation
#include "../platform.h"
#include "end_signals.h"
#include "gl_warmup.h"
#include "key_map.h"
#include "key_sources.h"
#include "sdl_controllers.h"
#include "x11_errors.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace platform {

struct Drawable {
    SDL_Window* sdl = nullptr;
};

struct Window {
    Drawable drawable; // SDL draws GL straight into the window
    uint32_t id = 0;
    WindowStyle style = WindowStyle::Windowed;
    int32_t width = 0;
    int32_t height = 0;
};

namespace {

// The two messages the shell posts to itself travel as SDL user events.
uint32_t firstShellEvent = 0;
constexpr uint32_t QuitOffset = 0;
constexpr uint32_t ToggleOffset = 1;

SDL_DisplayMode fullScreenMode{};

// The GL driver, loaded while the start-up question waits. The box is on the screen within some
// tens of milliseconds of being asked for, and nobody has read the question by the time the
// loading starts.
GlWarmup glWarmup;
constexpr std::chrono::milliseconds WarmupDelay{200};

// Started once the question's box has its own process, so no thread of ours runs at the fork.
void startWarmup() {
    glWarmup.start(WarmupDelay);
}

// An end signal is handed to the shell once, as the close request it amounts to.
bool endSignalReported = false;

// The keyboard and the controllers, merged into the key messages the shell is handed.
KeySources keySources;

GlContext* toHandle(SDL_GLContext context) {
    return static_cast<GlContext*>(context);
}
SDL_GLContext fromHandle(GlContext* context) {
    return static_cast<SDL_GLContext>(context);
}

uint32_t targetWindowId(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    default:
        if (event.type >= SDL_USEREVENT) {
            return event.user.windowID;
        }
        return 0;
    }
}

WindowMessage sizeMessage(Window* window, SizeKind kind) {
    WindowMessage out;
    out.message = Message::Size;
    out.wParam = static_cast<uint32_t>(kind);
    if (kind != SizeKind::Minimized) {
        drawableSize(window, out.width, out.height);
    }
    return out;
}

WindowMessage windowEventMessage(Window* window, const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        return {Message::Close, 0, 0, 0};
    // An unmapped window is as invisible as a minimised one, and window managers minimise by
    // unmapping, so both stop the drawing.
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        return sizeMessage(window, SizeKind::Minimized);
    case SDL_WINDOWEVENT_MAXIMIZED:
        return sizeMessage(window, SizeKind::Maximized);
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
        return sizeMessage(window, SizeKind::Restored);
    // The screen saver waits while the game has the keyboard, and only then.
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SDL_DisableScreenSaver();
        return {};
    case SDL_WINDOWEVENT_FOCUS_LOST:
        SDL_EnableScreenSaver();
        return {};
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        uint32_t flags = SDL_GetWindowFlags(window->drawable.sdl);
        if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0) {
            return {};
        }
        return sizeMessage(window, (flags & SDL_WINDOW_MAXIMIZED) != 0 ? SizeKind::Maximized
                                                                       : SizeKind::Restored);
    }
    default:
        return {};
    }
}

// The keyboard's press or release, as one key source beside the controllers: the message the
// game sees, which is Other for a key a controller holds already or for the keyboard's repeats.
WindowMessage fromKeyboard(const WindowMessage& message) {
    if (message.message == Message::KeyDown) {
        keySources.press(KeySources::Keyboard, message.wParam);
    } else if (message.message == Message::KeyUp) {
        keySources.release(KeySources::Keyboard, message.wParam);
    } else {
        return message;
    }
    WindowMessage merged;
    keySources.takeMessage(merged);
    return merged;
}

WindowMessage translate(Window* window, const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: // the session or a signal asks the program to end
        return {Message::Close, 0, 0, 0};
    case SDL_WINDOWEVENT:
        return windowEventMessage(window, event.window);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return fromKeyboard(keyMessage(event.key));
    default:
        if (event.type == firstShellEvent + QuitOffset) {
            return {Message::Quit, 0, 0, 0};
        }
        if (event.type == firstShellEvent + ToggleOffset) {
            return {Message::ToggleDisplay, 0, 0, 0};
        }
        return {};
    }
}

} // namespace

bool openDesktop() {
    // The shell asks and answers close requests itself. The screen saver is refused only while
    // the game's window has the keyboard (see windowEventMessage), not by SDL for the whole run.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL's own handlers would turn SIGINT and SIGTERM into a quit event that nothing reads
    // while a box waits; ours end the program at any moment (end_signals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    signals::install();
    // Where no desktop answers, SDL falls back to drivers that draw into memory; a game there
    // would run unseen, so those count as no display at all.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
            std::strcmp(driver, "dummy") != 0) {
            x11::guardConnection();
            return true;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_SetError("no display: set DISPLAY or run it on a desktop");
    return false;
}

bool registerClass(const char* /*className*/, const void* /*instance*/) {
    firstShellEvent = SDL_RegisterEvents(2);
    if (firstShellEvent == static_cast<uint32_t>(-1)) {
        return false;
    }
    // Without controllers the game is still played on the keyboard.
    openControllers();
    return true;
}

// By now every window is gone and the desktop mode is back; the connection to the desktop closes
// with the process. Closing it here would unload the GL driver before the process ends, and a
// leak checker could then no longer tell the driver's own leftovers from ours.
void unregisterClass(const char* /*className*/, const void* /*instance*/) {}

BoxAnswer askYesNo(const char* text, const char* caption) {
    enum : int { NoButton = 0, YesButton = 1 };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, YesButton, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, NoButton, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = caption;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int pressed = -1;
    int shown = 0;
    {
        signals::BoxScope scope(startWarmup);
        shown = SDL_ShowMessageBox(&box, &pressed);
    }
    glWarmup.finish();
    if (shown != 0) {
        return BoxAnswer::NotShown;
    }
    if (pressed == YesButton) {
        return BoxAnswer::Yes;
    }
    return pressed == NoButton ? BoxAnswer::No : BoxAnswer::Other;
}

bool showMessage(const char* text, const char* caption, MessageIcon icon) {
    uint32_t flags =
        icon == MessageIcon::Warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    signals::BoxScope scope;
    return SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0;
}

bool switchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    int count = SDL_GetNumDisplayModes(0);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w != width || mode.h != height) {
            continue;
        }
        // Today's displays rarely list 16-bit modes; any depth at the right size will do.
        if (!found || int32_t(SDL_BITSPERPIXEL(mode.format)) == bitsPerPixel) {
            fullScreenMode = mode;
            found = true;
        }
    }
    return found;
}

bool displayModeActive(Window* window, int32_t width, int32_t height) {
    SDL_Window* sdl = window->drawable.sdl;
    if ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) == 0) {
        return false;
    }
    SDL_DisplayMode current{};
    int display = SDL_GetWindowDisplayIndex(sdl);
    return display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0 &&
           current.w == width && current.h == height;
}

// SDL puts the desktop mode back by itself when the full-screen window goes.
void restoreDisplayMode() {}

void showCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

Window* createWindow(const WindowRequest& request) {
    // The pixel format is chosen with the window on this system, so it is asked for here.
    int channelBits = request.colourBits >= 24 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depthBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    x11::ErrorTrap trap;
    if (request.style == WindowStyle::FullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
    } else {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    SDL_Window* sdl =
        SDL_CreateWindow(request.title, request.x, request.y, request.width, request.height, flags);
    if (sdl == nullptr) {
        return nullptr;
    }
    if ((request.style == WindowStyle::FullScreen &&
         SDL_SetWindowDisplayMode(sdl, &fullScreenMode) != 0) ||
        trap.failed(sdl)) {
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    auto* window = new Window;
    window->drawable.sdl = sdl;
    window->id = SDL_GetWindowID(sdl);
    window->style = request.style;
    window->width = request.width;
    window->height = request.height;
    // The shell clears the key state with every new window; the sources forget with it, and the
    // controllers say again what they hold at the next poll.
    keySources.reset();
    return window;
}

void showWindow(Window* window) {
    SDL_Window* sdl = window->drawable.sdl;
    // Where no window manager runs, SDL gives the window the keyboard itself once it is mapped.
    // A desktop that hides the window again before the X server gets to that request refuses it
    // with an error, which would otherwise end the program; the window simply stays without the
    // keyboard, as it would had the desktop kept it.
    x11::ErrorTrap trap;
    SDL_ShowWindow(sdl);
    SDL_RaiseWindow(sdl);
    trap.failed(sdl);
    if (window->style == WindowStyle::WindowedOuter) {
        // The frame is known only once the window manager has framed the shown window.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) == 0 &&
            top + left + bottom + right > 0) {
            SDL_SetWindowSize(sdl, window->width - left - right, window->height - top - bottom);
        }
    }
}

void destroyWindow(Window* window) {
    // Its focus-lost notice would be dropped with the rest of a gone window's events.
    SDL_EnableScreenSaver();
    SDL_DestroyWindow(window->drawable.sdl);
    delete window;
}

void drawableSize(Window* window, int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window->drawable.sdl, &w, &h);
    width = w;
    height = h;
}

Drawable* acquireDrawable(Window* window) {
    return &window->drawable;
}

void releaseDrawable(Window* /*window*/, Drawable* /*drawable*/) {}

GlContext* createGlContext(Drawable* drawable) {
    x11::ErrorTrap trap;
    SDL_GLContext context = SDL_GL_CreateContext(drawable->sdl);
    if (context != nullptr && trap.failed(drawable->sdl)) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return toHandle(context);
}

bool makeCurrent(Drawable* drawable, GlContext* context) {
    x11::ErrorTrap trap;
    return SDL_GL_MakeCurrent(drawable->sdl, fromHandle(context)) == 0 &&
           !trap.failed(drawable->sdl);
}

void deleteGlContext(GlContext* context) {
    SDL_GL_DeleteContext(fromHandle(context));
}

bool requestVerticalSync() {
    return SDL_GL_SetSwapInterval(1) == 0;
}

int32_t refreshRate(Window* window) {
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(window->drawable.sdl, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate;
}

void swapBuffers(Drawable* drawable) {
    SDL_GL_SwapWindow(drawable->sdl);
}

// The X server's events for this client arrive before its answer to the round trip.
void syncInput(Window* window) {
    x11::syncWithServer(SDL_GetWindowFromID(window->id));
}

bool peekMessage(Window* window, WindowMessage& out) {
    if (signals::pending() != 0 && !endSignalReported) {
        endSignalReported = true;
        out = {Message::Close, 0, 0, 0};
        return true;
    }
    if (keySources.takeMessage(out)) {
        return true;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        uint32_t target = targetWindowId(event);
        if (target != 0 && target != window->id) {
            continue; // for a window already torn down
        }
        if (handleControllerEvent(event, keySources)) {
            if (keySources.takeMessage(out)) {
                return true;
            }
            continue;
        }
        out = translate(window, event);
        return true;
    }
    pollControllers(keySources);
    return keySources.takeMessage(out);
}

bool postMessage(Window* window, Message message) {
    SDL_Event event{};
    event.type = firstShellEvent + (message == Message::Quit ? QuitOffset : ToggleOffset);
    event.user.windowID = window->id;
    return SDL_PushEvent(&event) == 1;
}

// Wakes now and then to see whether an end signal has come, which posts no event.
void waitMessage() {
    constexpr int SignalCheckMs = 100;
    while (SDL_WaitEventTimeout(nullptr, SignalCheckMs) == 0) {
        if (signals::pending() != 0) {
            return;
        }
    }
}

void sleepFor(uint32_t milliseconds) {
    SDL_Delay(milliseconds);
}

uint32_t milliseconds() {
    return SDL_GetTicks();
}

const char* lastError() {
    return SDL_GetError();
}

} // namespace platform
