// fake_desktop.cpp -- the platform functions, the presentation and the game entry points, faked
#include "fake_desktop.h"

#include "frame.h"
#include "game_session.h"
#include "hooks.h"

// Lets the shell run with no real display, window system or game behind it. The functions take
// their answers from the shared desktop record and write into it what the shell asked for, so a
// test scripts a run beforehand and reads the result afterwards. Time is desktop.micros, which
// swapBuffers, sleepFor and drawFrame push forward. Messages wait in desktop.queue until
// peekMessage takes them, and Close messages posted here keep a stuck run from going on for good.
FakeDesktop desktop;

namespace {

class MicrosecondClocks final : public Clocks {
  public:
    // One count is one microsecond, so counterValue can hand out desktop.micros unscaled.
    int64_t counterFrequency() override { return 1'000'000; }
    int64_t counterValue() override { return desktop.micros; }
    uint32_t milliseconds() override { return platform::milliseconds(); }
};

MicrosecondClocks microsecondClocks;

} // namespace

DesktopClocks::DesktopClocks() {
    installClocks(&microsecondClocks);
}
DesktopClocks::~DesktopClocks() {
    installClocks(nullptr);
}

namespace platform {

struct Window {
    // Kept because displayModeActive reports a mode as active for a full-screen window only.
    WindowStyle style;
};
struct Drawable {};
struct GlContext {};

namespace {
// Single static objects are enough, since callers only pass the pointers back; deleteGlContext
// therefore counts and frees nothing.
Drawable theDrawable;
GlContext theContext;
} // namespace

bool openDesktop() {
    return desktop.displayPresent;
}

bool registerClass(const char*, const void*) {
    return desktop.registerSucceeds;
}
void unregisterClass(const char*, const void*) {}

BoxAnswer askYesNo(const char*, const char*) {
    ++desktop.questionsAsked;
    return desktop.answer;
}

bool showMessage(const char* text, const char* caption, MessageIcon) {
    // A box that could not be shown is not recorded, so desktop.boxes lists only those the player
    // would have seen.
    if (!desktop.boxesShown) {
        return false;
    }
    desktop.boxes.push_back(std::string(caption) + ": " + text);
    return true;
}

bool switchDisplayMode(int32_t, int32_t, int32_t) {
    return desktop.modeOffered;
}
bool displayModeActive(Window* window, int32_t, int32_t) {
    return window->style == WindowStyle::FullScreen && desktop.modeTakesEffect;
}
void restoreDisplayMode() {}
void showCursor(bool show) {
    desktop.hiddenCursors += show ? -1 : 1;
}

Window* createWindow(const WindowRequest& request) {
    // Fails before anything is counted, so windowsLive stays balanced with destroyWindow.
    if (desktop.failingStep == "window") {
        return nullptr;
    }
    desktop.windowStyles.push_back(request.style);
    ++desktop.windowsLive;
    auto* window = new Window{request.style};
    desktop.currentWindow = window;
    desktop.queue.clear(); // messages for the old window die with it
    return window;
}
void showWindow(Window*) {
    // Posted here because createWindow has just emptied the queue; a size queued earlier would be
    // lost.
    desktop.post(Message::Size, 0, 640, 480);
}
void destroyWindow(Window* window) {
    --desktop.windowsLive;
    delete window;
}
void drawableSize(Window*, int32_t& width, int32_t& height) {
    width = 640;
    height = 480;
}

Drawable* acquireDrawable(Window*) {
    return desktop.failingStep == "drawable" ? nullptr : &theDrawable;
}
void releaseDrawable(Window*, Drawable*) {}
GlContext* createGlContext(Drawable*) {
    if (desktop.failingStep == "context") {
        return nullptr;
    }
    ++desktop.contextsLive;
    return &theContext;
}
bool makeCurrent(Drawable*, GlContext* context) {
    // Letting go of the context with null succeeds even when the "current" step is set to fail.
    return context == nullptr || desktop.failingStep != "current";
}
void deleteGlContext(GlContext*) {
    --desktop.contextsLive;
}
bool requestVerticalSync() {
    return desktop.verticalSync;
}

int32_t refreshRate(Window*) {
    return desktop.refreshHz;
}

void swapBuffers(Drawable*) {
    if (desktop.refreshMicros > 0) {
        int64_t sinceFirst = desktop.micros - desktop.refreshPhaseMicros;
        // Moves the clock to the next refresh. With 16667 us per refresh, phase 0 and micros at
        // 1,000,000, the remainder is 16,647, so 20 is added. A swap exactly on a refresh waits a
        // whole period.
        desktop.micros += desktop.refreshMicros - sinceFirst % desktop.refreshMicros;
    } else {
        desktop.micros += 100;
    }
    ++desktop.frames;
    if (desktop.onFrame) {
        desktop.onFrame(desktop, desktop.frames);
    }
    if (desktop.frames > 1000) { // a stuck run ends instead of hanging the test
        desktop.post(Message::Close);
    }
}

bool peekMessage(Window*, WindowMessage& out) {
    if (desktop.queue.empty()) {
        return false;
    }
    out = desktop.queue.front();
    desktop.queue.pop_front();
    return true;
}
bool postMessage(Window*, Message message) {
    desktop.post(message);
    return true;
}
void waitMessage() {
    ++desktop.waits;
    if (desktop.onWait) {
        desktop.onWait(desktop);
    }
    // If onWait queued nothing, Close ends the run.
    if (desktop.queue.empty()) {
        desktop.post(Message::Close);
    }
}

void syncInput(Window*) {}

void sleepFor(uint32_t milliseconds) {
    desktop.sleeps.push_back(milliseconds);
    // The cast comes first so that the product is 64-bit. A 5 ms sleep with 300 us of oversleep
    // adds 5300.
    desktop.micros += int64_t(milliseconds) * 1000 + desktop.oversleepMicros;
}

uint32_t milliseconds() {
    return static_cast<uint32_t>(desktop.micros / 1000);
}
const char* lastError() {
    return desktop.displayPresent ? "fake" : "no display: set DISPLAY or run it on a desktop";
}

} // namespace platform

// The presentation and the game, reduced to what the shell can see of them.

bool initGraphics(AppWindow* window, const int32_t* keys) {
    ++desktop.initGraphicsCalls;
    // The pointer is kept, not a copy, so updateGame sees later key changes; this call must come
    // before it.
    desktop.keys = keys;
    desktop.window = window;
    return true;
}
void resizeView(int32_t width, int32_t height) {
    desktop.views.emplace_back(width, height);
}
void drawFrame() {
    desktop.micros += desktop.drawMicros;
}

void initGame() {
    ++desktop.initGameCalls;
}

// Like the real tick: while F1 or Esc is held, each tick makes its request.
void updateGame(uint32_t elapsedMs) {
    desktop.elapsedPerUpdate.push_back(elapsedMs);
    // Number of the 60 Hz tick the clock has reached: 1,000,000 us gives 60, and 1,016,667 gives
    // 61.
    int64_t tick = desktop.micros * 60 / 1'000'000;
    // The first update has no earlier tick to measure from, so ticksDuePerUpdate ends up one entry
    // shorter than elapsedPerUpdate.
    if (desktop.lastTickSeen >= 0) {
        desktop.ticksDuePerUpdate.push_back(tick - desktop.lastTickSeen);
    }
    desktop.lastTickSeen = tick;
    for (int tick = 0; tick < desktop.ticksPerUpdate; ++tick) {
        if (desktop.keys[KeyF1] == 1) {
            shellRequests().requestDisplayToggle(desktop.window);
        }
        if (desktop.keys[KeyEscape] == 1) {
            shellRequests().requestQuit(desktop.window);
        }
    }
}
