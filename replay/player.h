// player.h -- plays a recorded game back tick by tick, and verifies it against its trailer
#pragma once

#include <functional>

#include "hooks.h"
#include "replay_file.h"

// The number of drawn frames after which the game-over screen lets the fire key through; the
// drawing counts them, and the player counts the recorded ones the same way.
constexpr int32_t GameOverPromptFrames = 120;

// Drives the rules from a replay: before each tick it sets the recorded keys, and it answers the
// rules' sound questions and makes the sound layer's draws as recorded, so the game is the same
// whether or not a sound device plays along. Install it as the sound cues while it plays.
class ReplayPlayer final : public SoundCues {
  public:
    // device, when given, hears the cues (watching with sound); its own draws from the game's
    // generator are undone, as the recorded ones are made instead.
    explicit ReplayPlayer(const Replay& replay, SoundCues* device = nullptr);

    // Puts the simulation at the recorded start and points it at the player's keys.
    void begin();
    bool finished() const { return ticksRun >= replay.ticks; }
    uint32_t ticksDone() const { return ticksRun; }
    // Runs the next tick and counts the game-over frames recorded after it.
    void stepTick();
    // The same in two halves, around a tick that updateGame runs (watching in the program):
    // the keys before it, the frames after it.
    void prepareTick();
    void finishTick();
    // Whether the rules asked about the chime more often than the recording answered: the file
    // does not hold this game.
    bool outOfStep() const { return ranOut; }

    void createSoundBank(AppWindow* window) override;
    void playCue(int32_t id) override;
    void stopCue(int32_t id) override;
    bool isCuePlaying(int32_t id) override;

  private:
    const Replay& replay;
    SoundCues* device;
    int32_t keys[KeyCount] = {};
    uint32_t ticksRun = 0;
    size_t keyRun = 0;
    uint32_t keyRunUsed = 0;
    size_t frameRun = 0;
    uint32_t frameRunUsed = 0;
    size_t answerRun = 0;
    uint32_t answerRunUsed = 0;
    size_t nextDraw = 0;
    uint64_t nextDrawTick = 0; // counted from 0 for the first tick, as ticksRun before it runs
    size_t gapsAdded = 0;      // the draws whose gaps nextDrawTick holds
    uint16_t playsThisTick[256] = {};
    bool ranOut = false;
};

// One game-over frame as the drawing counts it.
void countGameOverFrame();

struct VerifyResult {
    int32_t score = 0;
    int32_t level = 0;
    uint32_t ticks = 0;
    uint64_t digest = 0;
    bool outOfStep = false;
    // Whether score, level, ticks and digest all match the trailer.
    bool matches = false;
};

// Runs the recorded game through the rules alone, without window or sound. perTick, when given,
// is told the digest after every tick.
VerifyResult verifyReplay(const Replay& replay,
                          const std::function<void(uint32_t tick, uint64_t digest)>& perTick = {});
