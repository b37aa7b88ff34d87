// win32_platform.cpp -- the windowing layer on Win32 USER/GDI and WGL, and the window procedure
#include "../platform.h"
#include "../shell.h"
#include "win32_window.h"
#include "xinput_pads.h"

#include <windows.h>

#include <mmsystem.h>

namespace platform {

struct Drawable {
    HDC hdc = nullptr;
    BYTE colourBits = 16;
    BYTE depthBits = 16;
};

struct Window {
    HWND hwnd = nullptr;
    Drawable drawable;
};

namespace {

// The class registered by registerClass; every window of the run is of this class.
const char* registeredClass = nullptr;
HINSTANCE registeredInstance = nullptr;

// Whether sleepFor has raised the system timer to one millisecond; the default step of about
// 15.6 ms would oversleep a whole tick.
bool fineTimer = false;

// The private message that asks the shell to switch between window and full screen.
constexpr UINT ToggleMessage = WM_USER + 1;

// The keyboard and the controllers, merged into the key messages the shell is handed.
KeySources keySources;
XInputPads pads;

WindowMessage messageOf(Message kind, WPARAM wParam = 0, int32_t width = 0, int32_t height = 0) {
    WindowMessage out;
    out.message = kind;
    out.wParam = static_cast<uint32_t>(wParam);
    out.width = width;
    out.height = height;
    return out;
}

// The class's window procedure. The desktop calls it both for the messages the inner loop
// dispatches and directly (creation, showing, sizing, closing), so it hands each message it
// knows straight on to the shell's appWindowProc, which acts on it; what it returns is the Win32
// side of the same table: 0 for what was handled, default processing for the rest.
LRESULT CALLBACK appWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* appWindow = reinterpret_cast<AppWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_CREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return 0;
    }
    // Messages that come before WM_CREATE (the non-client ones) find no record yet.
    if (appWindow == nullptr) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    switch (message) {
    case WM_SIZE:
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED || wParam == SIZE_MINIMIZED) {
            ::appWindowProc(appWindow,
                            messageOf(Message::Size, wParam, LOWORD(lParam), HIWORD(lParam)));
            return 0;
        }
        break;
    case WM_CLOSE:
        ::appWindowProc(appWindow, messageOf(Message::Close));
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        // The keyboard is one key source among the controllers; what that makes of the key
        // reaches the shell through peekMessage, right after this dispatch.
        if (wParam <= 255) {
            if (message == WM_KEYDOWN) {
                keySources.press(KeySources::Keyboard, uint32_t(wParam));
            } else {
                keySources.release(KeySources::Keyboard, uint32_t(wParam));
            }
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // The screen saver and the monitor's power-down are refused while the game runs.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
            return 0;
        }
        break;
    case ToggleMessage:
        ::appWindowProc(appWindow, messageOf(Message::ToggleDisplay));
        break; // and default processing, as the toggle has always had
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct WindowShape {
    DWORD style = WS_OVERLAPPEDWINDOW;
    DWORD exStyle = WS_EX_APPWINDOW;
    RECT rect{};
};

WindowShape shapeFor(const WindowRequest& request) {
    WindowShape shape;
    shape.rect = RECT{0, 0, request.width, request.height};
    switch (request.style) {
    case WindowStyle::Windowed:
        // Grown by the frame and caption, so that the client area is the size asked for.
        AdjustWindowRectEx(&shape.rect, shape.style, FALSE, shape.exStyle);
        break;
    case WindowStyle::WindowedOuter:
        break;
    case WindowStyle::FullScreen:
        shape.style = WS_POPUP;
        shape.exStyle = WS_EX_APPWINDOW | WS_EX_TOPMOST;
        break;
    }
    return shape;
}

} // namespace

void useXInput(XInputGetStateEntry getState) {
    pads = XInputPads(getState);
}

void* nativeWindowHandle(Window* window) {
    return window != nullptr ? window->hwnd : nullptr;
}

// A Windows session always has its desktop.
bool openDesktop() {
    return true;
}

bool registerClass(const char* className, const void* instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = appWindowProc;
    windowClass.hInstance = static_cast<HINSTANCE>(const_cast<void*>(instance));
    // No predefined icon has this name, so the class has none and the window shows the
    // system's default; the program file's own icon is for the desktop's file views.
    windowClass.hIcon = LoadIconA(nullptr, "IDI_ICON1");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(12));
    windowClass.lpszClassName = className;
    if (RegisterClassExA(&windowClass) == 0) {
        return false;
    }
    registeredClass = className;
    registeredInstance = windowClass.hInstance;
    // Without XInput the game is still played on the keyboard.
    useXInput(loadXInput());
    return true;
}

void unregisterClass(const char* className, const void* instance) {
    UnregisterClassA(className, static_cast<HINSTANCE>(const_cast<void*>(instance)));
    registeredClass = nullptr;
    if (fineTimer) {
        timeEndPeriod(1);
        fineTimer = false;
    }
}

BoxAnswer askYesNo(const char* text, const char* caption) {
    switch (MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION)) {
    case IDYES:
        return BoxAnswer::Yes;
    case IDNO:
        return BoxAnswer::No;
    case 0:
        return BoxAnswer::NotShown;
    default:
        return BoxAnswer::Other;
    }
}

bool showMessage(const char* text, const char* caption, MessageIcon icon) {
    UINT iconFlag = icon == MessageIcon::Warning ? MB_ICONWARNING : MB_ICONQUESTION;
    return MessageBoxA(nullptr, text, caption, MB_OK | iconFlag) != 0;
}

bool switchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    // Everything not named stays zero, so no refresh rate is asked for.
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = static_cast<DWORD>(bitsPerPixel);
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

bool displayModeActive(Window* /*window*/, int32_t width, int32_t height) {
    // The mode is in force as soon as ChangeDisplaySettings reports success; this only confirms
    // it, for the shell that is written for systems where the mode follows the window.
    DEVMODEA current{};
    current.dmSize = sizeof current;
    return EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current) != 0 &&
           current.dmPelsWidth == static_cast<DWORD>(width) &&
           current.dmPelsHeight == static_cast<DWORD>(height);
}

void restoreDisplayMode() {
    ChangeDisplaySettingsA(nullptr, 0);
}

void showCursor(bool show) {
    ShowCursor(show ? TRUE : FALSE);
}

Window* createWindow(const WindowRequest& request) {
    WindowShape shape = shapeFor(request);
    HWND hwnd = CreateWindowExA(shape.exStyle, registeredClass, request.title, shape.style,
                                request.x, request.y, shape.rect.right - shape.rect.left,
                                shape.rect.bottom - shape.rect.top, nullptr, nullptr,
                                registeredInstance, request.creationParameter);
    if (hwnd == nullptr) {
        return nullptr;
    }
    auto* window = new Window;
    window->hwnd = hwnd;
    window->drawable.colourBits = static_cast<BYTE>(request.colourBits);
    window->drawable.depthBits = static_cast<BYTE>(request.depthBits);
    // The shell clears the key state with every new window; the sources forget with it, and the
    // controllers say again what they hold at the next poll.
    keySources.reset();
    return window;
}

void showWindow(Window* window) {
    ShowWindow(window->hwnd, SW_SHOWNORMAL);
}

void destroyWindow(Window* window) {
    // Posted messages outlive the window they were posted to. Toggles taken in pairs leave a
    // second quit behind, which would otherwise end the next box's own message loop at once (the
    // mode-switch warning of the next window) and never reach a window again.
    MSG leftover{};
    while (PeekMessageA(&leftover, window->hwnd, 0, 0, PM_REMOVE)) {
    }
    DestroyWindow(window->hwnd);
    delete window;
}

void drawableSize(Window* window, int32_t& width, int32_t& height) {
    RECT client{};
    GetClientRect(window->hwnd, &client);
    width = client.right - client.left;
    height = client.bottom - client.top;
}

Drawable* acquireDrawable(Window* window) {
    window->drawable.hdc = GetDC(window->hwnd);
    return window->drawable.hdc != nullptr ? &window->drawable : nullptr;
}

void releaseDrawable(Window* window, Drawable* drawable) {
    ReleaseDC(window->hwnd, drawable->hdc);
    drawable->hdc = nullptr;
}

GlContext* createGlContext(Drawable* drawable) {
    // A double-buffered RGBA format; every count and shift not named here is zero.
    PIXELFORMATDESCRIPTOR request{};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = drawable->colourBits;
    request.cDepthBits = drawable->depthBits;
    request.iLayerType = PFD_MAIN_PLANE;
    int format = ChoosePixelFormat(drawable->hdc, &request);
    if (format == 0 || !SetPixelFormat(drawable->hdc, format, &request)) {
        return nullptr;
    }
    return reinterpret_cast<GlContext*>(wglCreateContext(drawable->hdc));
}

bool makeCurrent(Drawable* drawable, GlContext* context) {
    return wglMakeCurrent(drawable->hdc, reinterpret_cast<HGLRC>(context)) != FALSE;
}

void deleteGlContext(GlContext* context) {
    wglDeleteContext(reinterpret_cast<HGLRC>(context));
}

bool requestVerticalSync() {
    using SwapInterval = BOOL(WINAPI*)(int);
    PROC found = wglGetProcAddress("wglSwapIntervalEXT");
    if (found == nullptr) {
        return false;
    }
    // Through the one function type that converts to any other without a warning.
    auto swapInterval = reinterpret_cast<SwapInterval>(reinterpret_cast<void (*)()>(found));
    return swapInterval(1) != FALSE;
}

int32_t refreshRate(Window* /*window*/) {
    DEVMODEA current{};
    current.dmSize = sizeof current;
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current) == 0) {
        return 0;
    }
    // 0 and 1 stand for the hardware's default rate, which the system does not name.
    return current.dmDisplayFrequency > 1 ? static_cast<int32_t>(current.dmDisplayFrequency) : 0;
}

void swapBuffers(Drawable* drawable) {
    SwapBuffers(drawable->hdc);
}

bool peekMessage(Window* window, WindowMessage& out) {
    if (keySources.takeMessage(out)) {
        return true;
    }
    MSG message{};
    if (!PeekMessageA(&message, window->hwnd, 0, 0, PM_REMOVE)) {
        // Controllers speak to the active window only, as the keyboard does.
        pads.poll(GetTickCount(), GetForegroundWindow() == window->hwnd, keySources);
        return keySources.takeMessage(out);
    }
    if (message.message == WM_QUIT) {
        out = messageOf(Message::Quit);
        return true;
    }
    // No key translation step. The window procedure passes the message on to the shell as it
    // is dispatched; only a key, which may be held by a controller already, comes back here.
    DispatchMessageA(&message);
    if (!keySources.takeMessage(out)) {
        out = messageOf(Message::Other);
    }
    return true;
}

bool postMessage(Window* window, Message message) {
    // Both go to the window itself, not to the thread, because the inner loop takes only the
    // window's messages.
    switch (message) {
    case Message::Quit:
        return PostMessageA(window->hwnd, WM_QUIT, 0, 0) != FALSE;
    case Message::ToggleDisplay:
        return PostMessageA(window->hwnd, ToggleMessage, 0, 0) != FALSE;
    default:
        return false;
    }
}

void waitMessage() {
    WaitMessage();
}

// On Windows the thread's queue already holds every input message sent to it. Under Wine a key
// reaches the queue only once Wine has read it from its X connection, which it does whenever the
// queue is looked at: this look takes every event the X server has sent so far.
void syncInput(Window* /*window*/) {
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void sleepFor(uint32_t milliseconds) {
    if (!fineTimer) {
        fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    Sleep(milliseconds);
}

uint32_t milliseconds() {
    return GetTickCount();
}

const char* lastError() {
    static char text[256];
    DWORD code = GetLastError();
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) {
        text[--length] = '\0';
    }
    if (length == 0) {
        wsprintfA(text, "error %lu", code);
    }
    return text;
}

} // namespace platform
