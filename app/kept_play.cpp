// kept_play.cpp -- the desktop programs' play: the game in the shell, every game recorded and kept
#include "kept_play.h"

#include <cstdio>
#include <optional>

#include "hooks.h"
#include "recorder.h"
#include "score_keeper.h"
#include "shell.h"
#include "sound_bank.h"

int playKeepingGames(const void* instance, OutputFactory openOutput, const char* version,
                     const char* platform, const ShellOptions& options) {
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
        ReplayRecorder recorder(&soundBank, version, platform, [&](const Replay& replay) {
            if (closing)
                lastGame = replay;
            else
                keeper.keep(replay);
        });
        installSoundCues(&recorder);
        installTickObserver(&recorder);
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
