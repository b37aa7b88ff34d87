// kept_play.cpp -- the desktop programs' play: the game in the shell, every game recorded and kept
#include "kept_play.h"

#include <cstdio>
#include <optional>

#include "hooks.h"
#include "live_chunk.h"
#include "recorder.h"
#include "score_keeper.h"
#include "shell.h"
#include "sound_bank.h"

namespace {

// A quarter of a second of play: a watcher follows a few chunks behind, and the board sees the
// game's pace well within its slack.
constexpr int CutEveryTicks = 15;
// While this many chunks wait for the board, the next cut waits too and takes in more ticks: a
// long cut makes a few large chunks rather than many small ones.
constexpr size_t MaxChunksWaiting = 2;

// Stands between the tick loop and the recorder while games are played live: it cuts the game
// the recorder holds so far into chunks and hands them to the sender.
class LiveCutting final : public TickObserver {
  public:
    LiveCutting(ReplayRecorder& recorder, LiveGames& sender) : recorder(recorder), sender(sender) {}

    // Between two ticks, after the last frame was drawn: what the recorder holds is the game so
    // far. The first tick after a game began opens it on the board.
    void beforeTick() override {
        if (recorder.recording()) {
            const Replay& soFar = recorder.soFar();
            if (!inGame) {
                inGame = true;
                cutter = LiveCutter{};
                ticksSinceCut = 0;
                sender.begin(LiveCutter::opening(soFar));
            } else if (++ticksSinceCut >= CutEveryTicks &&
                       sender.unacknowledged() < MaxChunksWaiting && cutter.hasNewTicks(soFar)) {
                ticksSinceCut = 0;
                sender.send(cutter.cut(soFar));
            }
        }
        recorder.beforeTick();
    }
    void afterTick() override { recorder.afterTick(); }

    // The recorder hands the finished game over, on its last tick or as the program closes.
    void gameRecorded(const Replay& game) {
        if (!inGame)
            return;
        inGame = false;
        sender.end(cutter.cutLast(game), encodeReplay(game));
    }

  private:
    ReplayRecorder& recorder;
    LiveGames& sender;
    LiveCutter cutter;
    bool inGame = false;
    int ticksSinceCut = 0;
};

} // namespace

int playKeepingGames(const void* instance, OutputFactory openOutput, const char* version,
                     const char* platform, const ShellOptions& options, LiveGames* live) {
    ScoreKeeper keeper(stderr);
    // A game still going when the program closes is kept once the sound is closed, so that
    // writing it never holds the sound device open.
    std::optional<Replay> lastGame;
    int status = 0;
    {
        // The bank opens its device when the game first starts and follows every window the
        // shell creates; it lives until the shell has released the desktop.
        SoundBank soundBank(std::move(openOutput));
        // Every game is recorded in front of the bank and kept when it ends.
        bool closing = false;
        std::optional<LiveCutting> cutting;
        ReplayRecorder recorder(&soundBank, version, platform, [&](const Replay& replay) {
            if (cutting)
                cutting->gameRecorded(replay);
            if (closing)
                lastGame = replay;
            else
                keeper.keep(replay);
        });
        installSoundCues(&recorder);
        if (live != nullptr) {
            cutting.emplace(recorder, *live);
            installTickObserver(&*cutting);
        } else {
            installTickObserver(&recorder);
        }
        status = runApplication(
            instance, [&](AppWindow* window) { soundBank.followWindow(window); }, options);
        closing = true;
        recorder.finish();
        installTickObserver(nullptr);
        installSoundCues(nullptr);
    }
    if (lastGame)
        keeper.keep(*lastGame);
    return status;
}
