// replay_watch.h -- a recorded game shown in the program's window, with its pictures and sound
#pragma once

#include <cstdint>
#include <functional>

#include "hooks.h"
#include "player.h"
#include "shell.h"

// Installed as the clocks and the tick observer while the shell runs, and hands the shell a look
// at the keyboard before each frame. The tick clock runs at the recorded pace (or paused, or 2x,
// 4x); before each tick the player sets the recorded keys, and the recorded game-over frames
// stand in for the ones drawn here. The keyboard never reaches the rules: Esc ends, F1 switches
// window and full screen, Return pauses, and 1, 2 and 4 set the speed. The recorded Esc and F1
// ask nothing of the shell.
class ReplayWatch final : public Clocks, public TickObserver {
  public:
    // The replay's pace follows `pace`'s millisecond clock: the real one unless a test steps it.
    ReplayWatch(const Replay& replay, SoundCues* device, Clocks* pace = nullptr);

    ReplayPlayer& player() { return replayPlayer; }
    ShellOptions shellOptions();

    // Watches a game still being played: before each frame `grow` adds to the replay what has
    // come of it, and says whether that was the game's end. Until then the watch stays a tick
    // short of the last tick come, whose game-over frames come with the next one. The first frame with ticks starts a moment behind the last tick come, every
    // tick before it run at once, and the watch then follows at the recorded pace that moment
    // behind; one that falls a second behind (the player's connection stalled, then caught up)
    // goes back to the moment behind.
    void followLive(std::function<bool()> grow);

    int64_t counterFrequency() override { return 60; }
    int64_t counterValue() override { return static_cast<int64_t>(position); }
    uint32_t milliseconds() override { return paceClocks.milliseconds(); }

    void beforeTick() override;
    void afterTick() override;

  private:
    void beforeFrame(AppWindow* window);

    const Replay& replay;
    ReplayPlayer replayPlayer;
    Clocks realClocks;
    Clocks& paceClocks;
    ShellRequests ignoredRequests;
    ShellRequests* shellRequestsOutsideTicks = nullptr;
    bool begun = false;
    double position = 0.0; // ticks of the replay due so far
    uint32_t lastFrameMs = 0;
    bool firstFrame = true;
    bool paused = false;
    int32_t speed = 1;
    int32_t overTicksAfterTick = 0;
    bool held[KeyCount] = {};
    std::function<bool()> growLive;
    bool liveBegun = false;
};
