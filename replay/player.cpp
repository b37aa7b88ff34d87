// player.cpp -- driving the rules from a replay's keys, frames and sound answers
#include "player.h"

#include <algorithm>

#include "random.h"

ReplayPlayer::ReplayPlayer(const Replay& replay, SoundCues* device)
    : replay(replay), device(device) {}

void ReplayPlayer::begin() {
    applyStartState(replay.start);
    game.keys = keys;
}

void countGameOverFrame() {
    if (game.phase == GamePhase::GameOver && game.gameOverTicks < GameOverPromptFrames)
        ++game.gameOverTicks;
}

void ReplayPlayer::stepTick() {
    if (finished())
        return;
    prepareTick();
    runTick();
    game.lastTick += 1;
    finishTick();
}

void ReplayPlayer::prepareTick() {
    // A run is left only when the next one is used: a game still being played (watched live)
    // may lengthen its last run after the player has reached its end.
    uint32_t mask = 0;
    if (keyRun < replay.keys.size() && keyRunUsed >= replay.keys[keyRun].run &&
        keyRun + 1 < replay.keys.size()) {
        ++keyRun;
        keyRunUsed = 0;
    }
    if (keyRun < replay.keys.size() && keyRunUsed < replay.keys[keyRun].run) {
        mask = replay.keys[keyRun].value;
        ++keyRunUsed;
    }
    for (uint32_t bit = 0; bit < std::size(ReplayKeys); ++bit)
        keys[ReplayKeys[bit]] = (mask >> bit) & 1;
    game.keys = keys;
    std::fill(std::begin(playsThisTick), std::end(playsThisTick), uint16_t(0));
}

void ReplayPlayer::finishTick() {
    ++ticksRun;
    if (game.phase != GamePhase::GameOver)
        return;
    if (frameRun < replay.overFrames.size() && frameRunUsed >= replay.overFrames[frameRun].run &&
        frameRun + 1 < replay.overFrames.size()) {
        ++frameRun;
        frameRunUsed = 0;
    }
    if (frameRun >= replay.overFrames.size() || frameRunUsed >= replay.overFrames[frameRun].run)
        return;
    uint32_t frames = replay.overFrames[frameRun].value;
    ++frameRunUsed;
    for (uint32_t f = 0; f < frames; ++f)
        countGameOverFrame();
}

void ReplayPlayer::playCue(int32_t id) {
    uint32_t cue = static_cast<uint32_t>(id) & 255u;
    if (device) {
        uint32_t before = randomState();
        device->playCue(id);
        setRandomState(before);
    }
    // Each draw's gap is added once the draw is there: a game watched live gets its draws late.
    auto reachNextDraw = [&] {
        if (gapsAdded == nextDraw && nextDraw < replay.voiceDraws.size()) {
            nextDrawTick += replay.voiceDraws[nextDraw].tickGap;
            ++gapsAdded;
        }
    };
    reachNextDraw();
    while (nextDraw < replay.voiceDraws.size() && nextDrawTick == ticksRun &&
           replay.voiceDraws[nextDraw].cue == cue &&
           replay.voiceDraws[nextDraw].nth == playsThisTick[cue]) {
        nextRandom();
        ++nextDraw;
        reachNextDraw();
    }
    if (playsThisTick[cue] < 0xffff)
        playsThisTick[cue] += 1;
}

void ReplayPlayer::createSoundBank(AppWindow* window) {
    if (device)
        device->createSoundBank(window);
}

void ReplayPlayer::stopCue(int32_t id) {
    if (device)
        device->stopCue(id);
}

bool ReplayPlayer::isCuePlaying(int32_t id) {
    // Other cues: whatever the device says, as only the sound follows from it.
    if (id != CueExtraLife)
        return device != nullptr && device->isCuePlaying(id);
    // Runs alternate false, true, false ...; empty runs are skipped.
    while (answerRun < replay.chimeAnswers.size() &&
           answerRunUsed >= replay.chimeAnswers[answerRun]) {
        ++answerRun;
        answerRunUsed = 0;
    }
    if (answerRun >= replay.chimeAnswers.size()) {
        ranOut = true;
        return false;
    }
    ++answerRunUsed;
    return (answerRun & 1) != 0;
}

namespace {
// The millisecond clock stands still, so that a file whose game goes back to the title plays
// the same on every run.
class StillClocks final : public Clocks {
  public:
    int64_t counterFrequency() override { return 60; }
    int64_t counterValue() override { return 0; }
    uint32_t milliseconds() override { return 0; }
};
} // namespace

VerifyResult verifyReplay(const Replay& replay,
                          const std::function<void(uint32_t tick, uint64_t digest)>& perTick) {
    StillClocks still;
    ReplayPlayer player(replay);
    installClocks(&still);
    installSoundCues(&player);
    player.begin();
    while (!player.finished()) {
        player.stepTick();
        if (perTick)
            perTick(player.ticksDone(), stateDigest());
    }
    installSoundCues(nullptr);
    installClocks(nullptr);
    game.keys = nullptr;

    VerifyResult result;
    result.score = game.score;
    result.level = game.level;
    result.ticks = player.ticksDone();
    result.digest = stateDigest();
    result.outOfStep = player.outOfStep();
    result.matches = result.score == replay.finalScore && result.level == replay.finalLevel &&
                     result.ticks == replay.ticks && result.digest == replay.finalDigest;
    return result;
}
