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
    bool verticalSync = true;    // the driver takes the swap interval
    // Each swap waits for the display's next refresh, which comes every refreshMicros from
    // refreshPhaseMicros on; with refreshMicros 0 it returns at once (after 100 us).
    int64_t refreshMicros = 16667;
    int64_t refreshPhaseMicros = 0;
    int32_t refreshHz = 60;        // what the display says its rate is; 0: it does not say
    int64_t drawMicros = 0;        // how long each drawFrame takes
    int64_t oversleepMicros = 300; // how much later than asked each sleep ends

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
    std::vector<int64_t> ticksDuePerUpdate; // whole 60 Hz ticks fallen due since the last update
    std::vector<uint32_t> sleeps;           // milliseconds asked of each sleep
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

    // The one clock of the desktop, in microseconds: the millisecond clock and the game's
    // counter both read it.
    int64_t micros = 1'000'000;
    int64_t lastTickSeen = -1;
    std::deque<platform::WindowMessage> queue;
    void* currentWindow = nullptr;

    void post(platform::Message message, uint32_t wParam = 0, int32_t width = 0,
              int32_t height = 0) {
        queue.push_back({message, wParam, width, height});
    }
    void reset() { *this = FakeDesktop(); }
};

extern FakeDesktop desktop;

// Installs the desktop's clock as the game's clocks for the life of the object.
class DesktopClocks {
  public:
    DesktopClocks();
    ~DesktopClocks();
};
