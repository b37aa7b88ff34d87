// shell.h -- the application shell: the window record, the key state, the loops and the requests
#pragma once

#include "platform.h"

#include <cstdint>
#include <functional>

constexpr int32_t KeyStateSize = 256;

struct WindowClassInfo {
    const void* instance = nullptr;
    const char* className = nullptr;
};

// The one record of the window for the whole run. hdc is what the context draws into.
struct AppWindow {
    int32_t* keys = nullptr;
    platform::Window* hwnd = nullptr;
    platform::Drawable* hdc = nullptr;
    platform::GlContext* glContext = nullptr;
    WindowClassInfo* classInfo = nullptr;
    const char* title = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t fullscreen = 0;
    int32_t visible = 0;
    uint32_t lastTickCount = 0;
};

// The outer loop builds a window again after each teardown while this is non-zero.
extern int32_t keepRunning;
// The mode the next window is to have: 1 full screen, 0 windowed.
extern int32_t fullscreenRequest;

// Told of every window the outer loop has created, before the game is set up on it: the first
// one and each one built again by a display toggle. The program entry passes it whatever outside
// the shell belongs to the window, the sound device on DirectSound.
using WindowCreated = std::function<void(AppWindow* window)>;

// What differs when the shell shows a recorded game: no start-up question (the window opens
// windowed), and a look at the keys before each frame's update.
struct ShellOptions {
    bool askFullScreen = true;
    std::function<void(AppWindow* window)> beforeFrame;
};

// The process entry: asks the question, then runs the outer and inner loops. Returns -1 when
// there is no display or the windowing system cannot be started, 1 when a window with its
// OpenGL context could not be made, otherwise 0.
int runApplication(const void* instance, const WindowCreated& windowCreated = {},
                   const ShellOptions& options = {});

bool registerWindowClass(WindowClassInfo* classInfo);
bool switchDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel);
bool createAppWindow(AppWindow* window);
bool destroyAppWindow(AppWindow* window);
// The window procedure: called for every message the inner loop takes for the window.
void appWindowProc(AppWindow* window, const platform::WindowMessage& message);

// The game's two requests to the desktop; also installed as the simulation's ShellRequests.
bool requestQuit(AppWindow* window);
bool requestDisplayToggle(AppWindow* window);
