// shell.cpp -- the process entry's body, window creation and teardown, window procedure and loops
#include "shell.h"

#include "frame.h"
#include "frame_pacer.h"
#include "game_session.h"
#include "hooks.h"

#include <cstdio>

int32_t keepRunning = 0;
int32_t fullscreenRequest = 0;

namespace {

AppWindow appWindow;
ShellOptions shellOptions;
FramePacer framePacer;

constexpr const char* ErrorCaption = "Error";
constexpr const char* QuestionText = "Would You Like To Run In Fullscreen Mode?";
constexpr const char* QuestionCaption = "Start FullScreen?";

// Every failure is shown in a box and also written to standard error, caption and text, so that
// it reaches the user where a box cannot be shown or seen (a broken desktop, a script). The
// windowing system's own reason goes to standard error only.
void reportFailure(const char* text, bool withReason = true) {
    if (withReason) {
        std::fprintf(stderr, "rockblast: %s: %s (%s)\n", ErrorCaption, text, platform::lastError());
    } else {
        std::fprintf(stderr, "rockblast: %s: %s\n", ErrorCaption, text);
    }
    platform::showMessage(text, ErrorCaption, platform::MessageIcon::Warning);
}

// Only a plain Yes, or a box closed without an answer, means full screen. A question that could
// not be shown was never answered: it goes to standard error and the game starts in a window,
// rather than switching the display for somebody who never agreed to it.
bool answeredFullScreen() {
    switch (platform::askYesNo(QuestionText, QuestionCaption)) {
    case platform::BoxAnswer::No:
        return false;
    case platform::BoxAnswer::NotShown:
        std::fprintf(stderr, "rockblast: %s: %s (no box could be shown: starting in a window)\n",
                     QuestionCaption, QuestionText);
        return false;
    default:
        return true;
    }
}

class DesktopRequests final : public ShellRequests {
  public:
    bool requestQuit(AppWindow* window) override { return ::requestQuit(window); }
    bool requestDisplayToggle(AppWindow* window) override { return ::requestDisplayToggle(window); }
};

DesktopRequests desktopRequests;

void chooseWindowedAfterFailedSwitch(AppWindow* window, platform::WindowRequest& request) {
    reportFailure("Mode Switch Failed.\nRunning In Windowed Mode.", false);
    window->fullscreen = 0;
    request.style = platform::WindowStyle::WindowedOuter;
}

// Releases what openWindow made, newest first; safe on a half-built window.
void releaseWindow(AppWindow* window) {
    if (window->hwnd == nullptr) {
        return;
    }
    if (window->hdc != nullptr) {
        platform::makeCurrent(window->hdc, nullptr);
        if (window->glContext != nullptr) {
            platform::deleteGlContext(window->glContext);
            window->glContext = nullptr;
        }
        platform::releaseDrawable(window->hwnd, window->hdc);
        window->hdc = nullptr;
    }
    platform::destroyWindow(window->hwnd);
    window->hwnd = nullptr;
}

// Window, drawable and current context, then the window shown; all or nothing.
bool openWindow(AppWindow* window, const platform::WindowRequest& request) {
    window->hwnd = platform::createWindow(request);
    if (window->hwnd == nullptr) {
        return false;
    }
    window->hdc = platform::acquireDrawable(window->hwnd);
    if (window->hdc != nullptr) {
        window->glContext = platform::createGlContext(window->hdc);
    }
    if (window->glContext == nullptr || !platform::makeCurrent(window->hdc, window->glContext)) {
        releaseWindow(window);
        return false;
    }
    // Where the driver refuses, the swap returns at once and the pacer holds the loop instead.
    framePacer.start(platform::requestVerticalSync(), platform::refreshRate(window->hwnd));
    platform::showWindow(window->hwnd);
    return true;
}

void runInnerLoop(AppWindow& window) {
    platform::WindowMessage message;
    for (;;) {
        if (platform::peekMessage(window.hwnd, message)) {
            if (message.message == platform::Message::Quit) {
                return;
            }
            appWindowProc(&window, message);
            continue;
        }
        if (window.visible == 1) {
            uint32_t now = platform::milliseconds();
            framePacer.beforeUpdate();
            if (shellOptions.beforeFrame) {
                shellOptions.beforeFrame(&window);
            }
            updateGame(now - window.lastTickCount);
            window.lastTickCount = now;
            drawFrame();
            platform::swapBuffers(window.hdc);
            framePacer.afterSwap();
        } else {
            platform::waitMessage();
        }
    }
}

} // namespace

bool registerWindowClass(WindowClassInfo* classInfo) {
    if (!platform::registerClass(classInfo->className, classInfo->instance)) {
        reportFailure("RegisterClassEx Failed!");
        return false;
    }
    return true;
}

bool switchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    return platform::switchDisplayMode(width, height, bitsPerPixel);
}

bool createAppWindow(AppWindow* window) {
    platform::WindowRequest request;
    request.title = window->title;
    request.width = window->width;
    request.height = window->height;
    request.colourBits = window->bitsPerPixel & 0xFF;
    request.depthBits = 16;
    request.creationParameter = window;

    bool switched = false;
    if (window->fullscreen == 1) {
        if (switchDisplayMode(window->width, window->height, window->bitsPerPixel)) {
            platform::showCursor(false);
            request.style = platform::WindowStyle::FullScreen;
            switched = true;
        } else {
            chooseWindowedAfterFailedSwitch(window, request);
        }
    } else {
        request.style = platform::WindowStyle::Windowed;
    }

    if (!openWindow(window, request)) {
        return false;
    }
    // The mode takes effect only as the full-screen window appears; a display that then does
    // not run at 640 x 480 counts as a failed switch, exactly as if the mode had been refused.
    if (switched && !platform::displayModeActive(window->hwnd, window->width, window->height)) {
        releaseWindow(window);
        platform::restoreDisplayMode();
        platform::showCursor(true);
        chooseWindowedAfterFailedSwitch(window, request);
        if (!openWindow(window, request)) {
            return false;
        }
    }

    window->visible = 1;
    // The drawable, not the window, is measured: on high-density screens it has more pixels.
    int32_t width = 0;
    int32_t height = 0;
    platform::drawableSize(window->hwnd, width, height);
    resizeView(width, height);
    for (int32_t i = 0; i < KeyStateSize; ++i) {
        window->keys[i] = 0;
    }
    window->lastTickCount = platform::milliseconds();
    return true;
}

bool destroyAppWindow(AppWindow* window) {
    releaseWindow(window);
    if (window->fullscreen != 0) {
        platform::restoreDisplayMode();
        platform::showCursor(true);
    }
    return true;
}

void appWindowProc(AppWindow* window, const platform::WindowMessage& message) {
    using platform::Message;
    using platform::SizeKind;
    switch (message.message) {
    case Message::Size:
        if (message.wParam == uint32_t(SizeKind::Restored) ||
            message.wParam == uint32_t(SizeKind::Maximized)) {
            window->visible = 1;
            resizeView(message.width, message.height);
        } else if (message.wParam == uint32_t(SizeKind::Minimized)) {
            window->visible = 0;
        }
        break;
    case Message::Close:
        requestQuit(window);
        break;
    case Message::KeyDown:
        if (message.wParam < uint32_t(KeyStateSize)) {
            window->keys[message.wParam] = 1;
        }
        break;
    case Message::KeyUp:
        if (message.wParam < uint32_t(KeyStateSize)) {
            window->keys[message.wParam] = 0;
        }
        break;
    case Message::ToggleDisplay:
        // Each toggle flips the request once, so toggles taken before the re-creation cancel
        // in pairs; the window is rebuilt once, at the first Quit taken.
        fullscreenRequest = fullscreenRequest != 1 ? 1 : 0;
        platform::postMessage(window->hwnd, Message::Quit);
        break;
    default: // system keys and everything else: nothing to do
        break;
    }
}

bool requestQuit(AppWindow* window) {
    bool posted = platform::postMessage(window->hwnd, platform::Message::Quit);
    keepRunning = 0;
    return posted;
}

bool requestDisplayToggle(AppWindow* window) {
    return platform::postMessage(window->hwnd, platform::Message::ToggleDisplay);
}

int runApplication(const void* instance, const WindowCreated& windowCreated,
                   const ShellOptions& options) {
    shellOptions = options;
    // Without a display there is nobody to ask and nothing to show: say why and stop at once,
    // rather than run a game that nobody can see.
    if (!platform::openDesktop()) {
        std::fprintf(stderr, "rockblast: %s\n", platform::lastError());
        return -1;
    }

    int32_t keyState[KeyStateSize] = {};
    WindowClassInfo classInfo;
    classInfo.instance = instance;
    classInfo.className = "OpenGL";

    AppWindow& window = appWindow;
    window.keys = keyState;
    window.classInfo = &classInfo;
    window.title = "ROCKBLAST";
    window.width = 640;
    window.height = 480;
    window.bitsPerPixel = 16;
    window.fullscreen = 1;

    window.fullscreen = (options.askFullScreen && answeredFullScreen()) ? 1 : 0;

    if (!registerWindowClass(&classInfo)) {
        reportFailure("Error Registering Window Class!");
        return -1;
    }

    keepRunning = 1;
    fullscreenRequest = window.fullscreen;
    installShellRequests(&desktopRequests);
    int status = 0;
    for (;;) {
        window.fullscreen = fullscreenRequest;
        if (!createAppWindow(&window)) {
            reportFailure("Error Creating OpenGL Window");
            keepRunning = 0;
            // The game never ran, or could not go on: whoever started it must not read success.
            status = 1;
            break;
        }
        if (windowCreated) {
            windowCreated(&window);
        }
        if (initGraphics(&window, keyState)) {
            initGame();
            runInnerLoop(window);
        } else {
            requestQuit(&window);
        }
        destroyAppWindow(&window);
        if (keepRunning == 0) {
            break;
        }
    }
    installShellRequests(nullptr);
    platform::unregisterClass(classInfo.className, classInfo.instance);
    return status;
}
