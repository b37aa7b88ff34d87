// scripted_game.h -- long, varied games played by a scripted player and recorded as replays
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "recorder.h"
#include "replay_file.h"

struct ScriptedGame {
    Replay replay;
    // What the game went through, to show that the set of games is varied.
    int32_t maxLevel = 0;
    int32_t bigSaucers = 0;
    int32_t smallSaucers = 0;
    int32_t hyperspaceJumps = 0;
    int32_t extraShips = 0;
    int32_t catchUpFrames = 0; // frames that carried more than one tick
    int32_t voiceDraws = 0;
};

// Plays from the program's start through the title (a clock-dependent title, a press of fire)
// to the end of one game and past its game-over screen, with frames that now and then carry
// several ticks, and a sound layer whose voices are sometimes all busy. skill 0..100 makes the
// player aim and dodge more.
ScriptedGame playScriptedGame(uint32_t seed, int32_t skill, uint32_t maxTicks);
// The same, showing the recorder to eachFrame after every frame (between ticks) while it records.
ScriptedGame playScriptedGame(uint32_t seed, int32_t skill, uint32_t maxTicks,
                              const std::function<void(const ReplayRecorder&)>& eachFrame);
