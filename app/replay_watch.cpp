// replay_watch.cpp -- pacing a replay in the window, its watcher's keys, and the frames it counts
#include "replay_watch.h"

#include <algorithm>

#include "motion.h"

ReplayWatch::ReplayWatch(const Replay& replay, SoundCues* device, Clocks* pace)
    : replay(replay), replayPlayer(replay, device), paceClocks(pace ? *pace : realClocks) {}

namespace {

// How far behind the last tick come a live game is watched: a little more than the chunks the
// player sends each quarter of a second, so the watch runs smoothly between them.
constexpr double LiveBehindTicks = 24;
// A live watch this far behind goes back to the moment behind.
constexpr double LiveMostBehindTicks = 60;

} // namespace

void ReplayWatch::followLive(std::function<bool()> grow) {
    growLive = std::move(grow);
}

ShellOptions ReplayWatch::shellOptions() {
    ShellOptions options;
    options.askFullScreen = false;
    options.beforeFrame = [this](AppWindow* window) { beforeFrame(window); };
    return options;
}

void ReplayWatch::beforeFrame(AppWindow* window) {
    const int32_t* keys = window->keys;
    auto pressed = [&](int32_t key) {
        bool down = keys != nullptr && keys[key] == 1;
        bool fresh = down && !held[key];
        held[key] = down;
        return fresh;
    };
    if (pressed(KeyEscape))
        requestQuit(window);
    if (pressed(KeyF1))
        requestDisplayToggle(window);
    if (pressed(13)) // Return
        paused = !paused;
    for (int32_t choice : {1, 2, 4}) {
        if (pressed('0' + choice))
            speed = choice;
    }

    uint32_t now = paceClocks.milliseconds();
    if (firstFrame) {
        firstFrame = false;
        lastFrameMs = now;
    }
    uint32_t elapsed = now - lastFrameMs;
    lastFrameMs = now;
    // A long stall (a hidden window, a slow machine) does not rush the game afterwards.
    if (elapsed > 250)
        elapsed = 250;
    if (!paused)
        position += elapsed * 60.0 / 1000.0 * speed;
    double most = replay.ticks;
    if (growLive) {
        bool complete = growLive();
        double come = replay.ticks;
        most = complete || come == 0 ? come : come - 1;
        if ((!liveBegun && come > 0) || (!paused && position + LiveMostBehindTicks < come)) {
            liveBegun = true;
            position = std::max(0.0, come - LiveBehindTicks);
        }
    }
    if (position > most)
        position = most;
}

void ReplayWatch::beforeTick() {
    shellRequestsOutsideTicks = &shellRequests();
    installShellRequests(&ignoredRequests);
    if (!begun) {
        // The title the program started on gives way to the recorded start; the window and the
        // shell's count of ticks stay the program's own.
        begun = true;
        AppWindow* window = game.window;
        int32_t lastTick = game.lastTick;
        replayPlayer.begin();
        game.window = window;
        game.lastTick = lastTick;
        tickClock.perfFrequency = counterFrequency();
        overTicksAfterTick = game.gameOverTicks;
    }
    // Frames drawn here do not count: the recorded ones were counted after the last tick.
    if (game.phase == GamePhase::GameOver)
        game.gameOverTicks = overTicksAfterTick;
    replayPlayer.prepareTick();
}

void ReplayWatch::afterTick() {
    replayPlayer.finishTick();
    overTicksAfterTick = game.gameOverTicks;
    installShellRequests(shellRequestsOutsideTicks);
}
