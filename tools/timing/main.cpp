// main.cpp -- rockblast_timing: the real program under Xvfb, timed at start-up and while it plays
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using MillisD = std::chrono::duration<double, std::milli>;

const char* const usage =
    "usage: rockblast_timing startup [RUNS]   process start -> question, answer -> first frame\n"
    "       rockblast_timing pacing [SECONDS] [RUNS]   CPU share and ticks per frame in play\n"
    "Runs the rockblast of this build under a private Xvfb; ROCKBLAST_PROGRAM names another.\n";

std::string programPath() {
    const char* chosen = std::getenv("ROCKBLAST_PROGRAM");
    return chosen != nullptr ? chosen : ROCKBLAST_PROGRAM;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// A second connection of the tool's own, for the quick polls that XSession does not offer.
class Probe {
  public:
    // Watches the screen for top-level windows being shown from here on.
    explicit Probe(const std::string& display) : connection(XOpenDisplay(display.c_str())) {
        if (connection != nullptr) {
            XSelectInput(connection, DefaultRootWindow(connection), SubstructureNotifyMask);
            XSync(connection, False);
        }
    }
    ~Probe() {
        if (connection != nullptr) {
            XCloseDisplay(connection);
        }
    }
    bool ok() const { return connection != nullptr; }

    // Waits for a top-level window with this title to be shown: the window, and when. The
    // session reads the titles.
    std::optional<std::pair<XWindowId, Clock::time_point>>
    waitShown(XSession& x, const std::string& title, Millis timeout) {
        auto deadline = Clock::now() + timeout;
        pollfd connectionReady{ConnectionNumber(connection), POLLIN, 0};
        while (Clock::now() < deadline) {
            while (XPending(connection) > 0) {
                XEvent event;
                XNextEvent(connection, &event);
                if (event.type != MapNotify) {
                    continue;
                }
                auto when = Clock::now();
                if (x.findWindow(title, 0ms) == event.xmap.window) {
                    return std::make_pair(XWindowId(event.xmap.window), when);
                }
            }
            poll(&connectionReady, 1, 5);
        }
        return std::nullopt;
    }

    // Whether any pixel of the window's rectangle is lit.
    bool anyLit(XWindowId window, int x, int y, int width, int height) {
        XImage* image = XGetImage(connection, window, x, y, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        bool lit = false;
        for (int row = 0; row < height && !lit; ++row) {
            for (int column = 0; column < width && !lit; ++column) {
                lit = (XGetPixel(image, column, row) & 0x808080) != 0;
            }
        }
        XDestroyImage(image);
        return lit;
    }

    // A key pressed and let go on the window, delivered at once: a box answers on the release.
    void tapKey(XWindowId window, KeySym key) {
        XEvent event{};
        event.xkey.display = connection;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(connection);
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(connection, key);
        event.xkey.time = CurrentTime;
        event.type = KeyPress;
        XSendEvent(connection, window, True, KeyPressMask, &event);
        event.type = KeyRelease;
        XSendEvent(connection, window, True, KeyReleaseMask, &event);
        XSync(connection, False);
    }

  private:
    Display* connection;
};

// Polls a condition every millisecond; the time it first held, or nothing on timeout.
std::optional<Clock::time_point> whenHolds(const std::function<bool()>& holds, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (holds()) {
            return Clock::now();
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

struct StartupRun {
    double toQuestion = 0.0;
    double answerToFrame = 0.0;
};

// One start: the question's box showing, the answer No given, the score's "0" in the game window.
std::optional<StartupRun> timeStartup() {
    XSession x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return std::nullopt;
    }
    Probe probe(x.display());
    auto started = Clock::now();
    ChildProcess program({programPath()}, x.display(), "/dev/null");
    auto asked = probe.waitShown(x, "Start FullScreen?", 10s);
    if (!asked) {
        std::fprintf(stderr, "no question\n");
        return std::nullopt;
    }
    // Nobody answers a question before reading it: a second passes before the answer.
    std::this_thread::sleep_for(1s);
    auto answered = Clock::now();
    probe.tapKey(asked->first, XK_Escape);
    auto shown = probe.waitShown(x, "ROCKBLAST", 10s);
    if (!shown) {
        std::fprintf(stderr, "no game window\n");
        return std::nullopt;
    }
    // The score "0" stands at the top-left corner in every phase.
    auto drawn = whenHolds([&] { return probe.anyLit(shown->first, 8, 3, 24, 32); }, 10s);
    if (!drawn) {
        std::fprintf(stderr, "no first frame\n");
        return std::nullopt;
    }
    return StartupRun{MillisD(asked->second - started).count(), MillisD(*drawn - answered).count()};
}

int startup(int runs) {
    std::vector<double> toQuestion;
    std::vector<double> toFrame;
    for (int run = 0; run < runs; ++run) {
        std::optional<StartupRun> timed = timeStartup();
        if (!timed) {
            return 1;
        }
        std::printf("run %d: start -> question %.1f ms, answer -> first frame %.1f ms\n", run + 1,
                    timed->toQuestion, timed->answerToFrame);
        toQuestion.push_back(timed->toQuestion);
        toFrame.push_back(timed->answerToFrame);
    }
    std::printf("median of %d: start -> question %.1f ms, answer -> first frame %.1f ms\n", runs,
                median(toQuestion), median(toFrame));
    return 0;
}

struct PacingRun {
    double programShare = 0.0; // per cent of one core
    double serverShare = 0.0;
    double framesPerSecond = 0.0;
    std::map<int64_t, int64_t> framesByTicks; // ticks a frame carried -> frames
};

// One run: answered No, a game started, SECONDS of play measured, then Esc.
// The shipped program reads its keys once a tick on the real clock: a key is held long enough for
// a frame to see it.
void holdKey(XSession& x, const std::string& key) {
    x.keyDown(key);
    std::this_thread::sleep_for(250ms);
    x.keyUp(key);
}

std::optional<PacingRun> timePacing(int seconds) {
    XSession x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return std::nullopt;
    }
    std::string log = "/tmp/rockblast_frames_" + std::to_string(getpid());
    setenv("LD_PRELOAD", ROCKBLAST_FRAME_LOG_LIBRARY, 1);
    setenv("ROCKBLAST_FRAME_LOG", log.c_str(), 1);
    ChildProcess program({programPath()}, x.display(), "/dev/null");
    unsetenv("LD_PRELOAD");
    unsetenv("ROCKBLAST_FRAME_LOG");

    XWindowId box = x.findWindow("Start FullScreen?");
    if (box == 0) {
        std::fprintf(stderr, "no question\n");
        return std::nullopt;
    }
    x.focus(box);
    x.pressKey("Escape");
    XWindowId window = x.findWindow("ROCKBLAST");
    if (window == 0) {
        std::fprintf(stderr, "no game window\n");
        return std::nullopt;
    }
    x.focus(window);
    holdKey(x, "space"); // the game starts; the ship stands and the rocks drift
    std::this_thread::sleep_for(1s);

    auto from = Clock::now();
    Millis programFrom = program.cpuTime();
    Millis serverFrom = x.serverCpuTime();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto to = Clock::now();
    Millis programUsed = program.cpuTime() - programFrom;
    Millis serverUsed = x.serverCpuTime() - serverFrom;

    holdKey(x, "Escape");
    std::optional<int> status = program.waitExit(10s);
    if (status != 0) {
        std::fprintf(stderr, "the program did not end with status 0 on Esc (%d)\n",
                     status.value_or(-1));
        return std::nullopt;
    }
    PacingRun run;
    double wall = MillisD(to - from).count();
    run.programShare = 100.0 * double(programUsed.count()) / wall;
    run.serverShare = 100.0 * double(serverUsed.count()) / wall;

    std::ifstream notes(log);
    int64_t nanoseconds = 0;
    int64_t tick = 0;
    int64_t previousTick = -1;
    int64_t frames = 0;
    auto fromNs = std::chrono::duration_cast<std::chrono::nanoseconds>(from.time_since_epoch());
    auto toNs = std::chrono::duration_cast<std::chrono::nanoseconds>(to.time_since_epoch());
    while (notes >> nanoseconds >> tick) {
        if (nanoseconds >= fromNs.count() && nanoseconds < toNs.count() && previousTick >= 0) {
            ++run.framesByTicks[tick - previousTick];
            ++frames;
        }
        previousTick = tick;
    }
    std::remove(log.c_str());
    run.framesPerSecond = double(frames) * 1000.0 / wall;
    return run;
}

int pacing(int seconds, int runs) {
    std::vector<double> programShares;
    std::vector<double> serverShares;
    for (int run = 0; run < runs; ++run) {
        std::optional<PacingRun> timed = timePacing(seconds);
        if (!timed) {
            return 1;
        }
        std::printf("run %d: rockblast %.1f %% of a core, Xvfb %.1f %%, %.1f frames/s; frames by "
                    "ticks carried:",
                    run + 1, timed->programShare, timed->serverShare, timed->framesPerSecond);
        for (const auto& [ticks, frames] : timed->framesByTicks) {
            std::printf(" %lld:%lld", static_cast<long long>(ticks),
                        static_cast<long long>(frames));
        }
        std::printf("\n");
        programShares.push_back(timed->programShare);
        serverShares.push_back(timed->serverShare);
    }
    std::printf("median of %d: rockblast %.1f %% of a core, Xvfb %.1f %%\n", runs,
                median(programShares), median(serverShares));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "startup") {
        return startup(args.size() > 1 ? std::atoi(args[1].c_str()) : 7);
    }
    if (!args.empty() && args[0] == "pacing") {
        return pacing(args.size() > 1 ? std::atoi(args[1].c_str()) : 10,
                      args.size() > 2 ? std::atoi(args[2].c_str()) : 3);
    }
    std::fputs(usage, stderr);
    return 2;
}
