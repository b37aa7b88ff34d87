// recorder.h -- records every game as it is played: its start, its keys, its frames and its sound
#pragma once

#include <functional>

#include "hooks.h"
#include "replay_file.h"

// Installed as the tick observer and, in front of the real sound layer, as the sound cues. Before
// each title tick it notes the state a game would start from; when a tick leaves the title, the
// game has begun and its ticks are kept until the game returns to the title or finish() is
// called. The game-over screen counts drawn frames, and only the drawing moves that count: what
// it moved between two ticks is the number of frames that counted. Nothing is allocated per tick in play: the streams grow only when a key or a sound
// answer changes, and their room is reserved when the game starts.
class ReplayRecorder final : public TickObserver, public SoundCues {
  public:
    using GameRecorded = std::function<void(const Replay&)>;

    // device is the sound layer the game plays through, or nullptr for none. onRecorded is told
    // of each finished game, on the tick that leaves its game-over screen or in finish().
    ReplayRecorder(SoundCues* device, std::string programVersion, std::string platform,
                   GameRecorded onRecorded);

    // Ends a game in progress (the program is closing) and hands it over.
    void finish();
    bool recording() const { return inGame; }
    // The game recorded so far, read between ticks to send it while it is played. Its streams
    // only grow until the game is handed over; the game-over frames of the last tick join them
    // before the next tick.
    const Replay& soFar() const { return replay; }

    void beforeTick() override;
    void afterTick() override;

    void createSoundBank(AppWindow* window) override;
    void playCue(int32_t id) override;
    void stopCue(int32_t id) override;
    bool isCuePlaying(int32_t id) override;

  private:
    void beginStreams();
    void closeFrames();
    void hand(uint64_t digest, int32_t score, int32_t level);

    SoundCues* device;
    GameRecorded onRecorded;
    Replay replay;
    bool inGame = false;
    bool lastTickEndedOver = false;
    uint32_t tickMask = 0;
    int32_t overTicksAfterTick = 0;
    uint64_t digestBeforeTick = 0;
    int32_t scoreBeforeTick = 0;
    int32_t levelBeforeTick = 0;
    // The play calls of each cue in this tick, and the tick of the last draw.
    uint16_t playsThisTick[256] = {};
    uint32_t lastDrawTick = 0;
    // Where the sound streams stood before this tick, to take back a tick that leaves the game.
    bool answer = false;
    bool answerBeforeTick = false;
    size_t answersBeforeTick = 0;
    uint32_t lastAnswerRunBeforeTick = 0;
    size_t drawsBeforeTick = 0;
    uint32_t lastDrawTickBeforeTick = 0;
};

// The keys held on this tick as a mask over ReplayKeys.
uint32_t heldKeyMask(const int32_t* keys);
