// recorder.cpp -- keeping a game's start state, keys, game-over frames and sound answers as it plays
#include "recorder.h"

#include <algorithm>

#include "random.h"

uint32_t heldKeyMask(const int32_t* keys) {
    uint32_t mask = 0;
    if (keys == nullptr)
        return 0;
    for (uint32_t bit = 0; bit < std::size(ReplayKeys); ++bit) {
        if (keys[ReplayKeys[bit]] == 1)
            mask |= 1u << bit;
    }
    return mask;
}

namespace {

void appendRun(std::vector<Run>& runs, uint32_t value) {
    if (!runs.empty() && runs.back().value == value)
        runs.back().run += 1;
    else
        runs.push_back(Run{value, 1});
}

// How many draws of the generator lead from one state to the other; the sound layer makes at
// most one per play call.
uint32_t drawsBetween(uint32_t before, uint32_t after) {
    uint32_t state = before;
    for (uint32_t n = 0; n < 4; ++n) {
        if (state == after)
            return n;
        state = state * 214013u + 2531011u;
    }
    return 0;
}

} // namespace

ReplayRecorder::ReplayRecorder(SoundCues* device, std::string programVersion,
                               std::string platform, GameRecorded onRecorded)
    : device(device), onRecorded(std::move(onRecorded)) {
    replay.programVersion = std::move(programVersion);
    replay.platform = std::move(platform);
    replay.keys.reserve(1 << 14);
    replay.chimeAnswers.reserve(1 << 10);
    replay.voiceDraws.reserve(1 << 12);
    replay.overFrames.reserve(1 << 8);
}

void ReplayRecorder::beginStreams() {
    replay.keys.clear();
    replay.chimeAnswers.clear();
    replay.voiceDraws.clear();
    replay.overFrames.clear();
    replay.ticks = 0;
    answer = false;
    lastDrawTick = 0;
    lastTickEndedOver = false;
}

void ReplayRecorder::beforeTick() {
    if (!inGame && game.phase == GamePhase::Title) {
        // This tick may start a game: keep where it starts from, and record its sound afresh.
        captureStartState(replay.start);
        beginStreams();
    }
    if (inGame) {
        closeFrames();
        if (game.phase == GamePhase::GameOver) {
            digestBeforeTick = stateDigest();
            scoreBeforeTick = game.score;
            levelBeforeTick = game.level;
        }
    }
    tickMask = heldKeyMask(game.keys);
    answerBeforeTick = answer;
    answersBeforeTick = replay.chimeAnswers.size();
    lastAnswerRunBeforeTick = replay.chimeAnswers.empty() ? 0 : replay.chimeAnswers.back();
    drawsBeforeTick = replay.voiceDraws.size();
    lastDrawTickBeforeTick = lastDrawTick;
    std::fill(std::begin(playsThisTick), std::end(playsThisTick), uint16_t(0));
}

void ReplayRecorder::afterTick() {
    if (!inGame) {
        if (game.phase == GamePhase::Title)
            return;
        inGame = true;
    } else if (game.phase == GamePhase::Title) {
        // The fire key left the game-over screen: that tick belongs to the next title, so its
        // sound is taken back and the game ends as it stood before it.
        answer = answerBeforeTick;
        replay.chimeAnswers.resize(answersBeforeTick);
        if (!replay.chimeAnswers.empty())
            replay.chimeAnswers.back() = lastAnswerRunBeforeTick;
        replay.voiceDraws.resize(drawsBeforeTick);
        lastDrawTick = lastDrawTickBeforeTick;
        hand(digestBeforeTick, scoreBeforeTick, levelBeforeTick);
        return;
    }
    appendRun(replay.keys, tickMask);
    replay.ticks += 1;
    lastTickEndedOver = game.phase == GamePhase::GameOver;
    overTicksAfterTick = game.gameOverTicks;
}

void ReplayRecorder::closeFrames() {
    if (lastTickEndedOver)
        appendRun(replay.overFrames, static_cast<uint32_t>(game.gameOverTicks - overTicksAfterTick));
    lastTickEndedOver = false;
}

void ReplayRecorder::finish() {
    if (!inGame)
        return;
    closeFrames();
    // The tick clock's count moves on after each tick; a game ended between ticks stands there.
    hand(stateDigest(), game.score, game.level);
}

void ReplayRecorder::hand(uint64_t digest, int32_t score, int32_t level) {
    inGame = false;
    replay.finalScore = score;
    replay.finalLevel = level;
    replay.finalDigest = digest;
    if (onRecorded)
        onRecorded(replay);
    beginStreams();
}

void ReplayRecorder::createSoundBank(AppWindow* window) {
    if (device)
        device->createSoundBank(window);
}

void ReplayRecorder::playCue(int32_t id) {
    uint32_t cue = static_cast<uint32_t>(id) & 255u;
    if (device) {
        uint32_t before = randomState();
        device->playCue(id);
        for (uint32_t n = drawsBetween(before, randomState()); n > 0; --n) {
            replay.voiceDraws.push_back(VoiceDraw{replay.ticks - lastDrawTick, cue, playsThisTick[cue]});
            lastDrawTick = replay.ticks;
        }
    }
    if (playsThisTick[cue] < 0xffff)
        playsThisTick[cue] += 1;
}

void ReplayRecorder::stopCue(int32_t id) {
    if (device)
        device->stopCue(id);
}

bool ReplayRecorder::isCuePlaying(int32_t id) {
    bool playing = device != nullptr && device->isCuePlaying(id);
    // The other cues' answers only decide whether a sound is started or stopped; the replay
    // finds those calls again by their cue and place in the tick.
    if (id != CueExtraLife)
        return playing;
    std::vector<uint32_t>& runs = replay.chimeAnswers;
    if (runs.empty() || playing != answer) {
        if (runs.empty() && playing)
            runs.push_back(0);
        runs.push_back(1);
    } else {
        runs.back() += 1;
    }
    answer = playing;
    return playing;
}
