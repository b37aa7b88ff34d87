// fake_desktop.h -- a scripted platform and game under the shell, recording what the shell does
#pragma once

#include "platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct AppWindow;

// Everything the fake platform, presentation and game do is set and seen through this one
// record; reset() before each run.
struct FakeDesktop {
    // What the desktop answers.
    platform::BoxAnswer answer = platform::BoxAnswer::No;
    bool displayPresent = true; // openDesktop finds a display
    bool boxesShown = true;     // showMessage can put its box on the screen
    bool registerSucceeds = true;
    bool modeOffered = false;    // switchDisplayMode finds the mode
    bool modeTakesEffect = true; // and the display really runs at it once shown
    std::string failingStep;     // "window", "drawable", "context" or "current": fails every time

    // Called after every swap with the frame number (from 1); may queue messages.
    std::function<void(FakeDesktop&, int)> onFrame;
    // Called when the shell waits for a message; must queue one.
    std::function<void(FakeDesktop&)> onWait;
    // Ticks the fake game runs per update; each makes the requests of the keys held.
    int ticksPerUpdate = 1;

    // What the shell did.
    std::vector<std::string> boxes; // "caption: text"
    std::vector<platform::WindowStyle> windowStyles;
    std::vector<uint32_t> elapsedPerUpdate;
    std::vector<std::pair<int32_t, int32_t>> views; // resizeView calls
    int windowsLive = 0;
    int contextsLive = 0;
    int hiddenCursors = 0; // hides minus shows
    int questionsAsked = 0;
    int initGraphicsCalls = 0;
    int initGameCalls = 0;
    int frames = 0;
    int waits = 0;
    const int32_t* keys = nullptr; // as handed to initGraphics
    AppWindow* window = nullptr;   // likewise

    uint32_t now = 1000;
    std::deque<platform::WindowMessage> queue;
    void* currentWindow = nullptr;

    void post(platform::Message message, uint32_t wParam = 0, int32_t width = 0,
              int32_t height = 0) {
        queue.push_back({message, wParam, width, height});
    }
    void reset() { *this = FakeDesktop(); }
};

extern FakeDesktop desktop;
