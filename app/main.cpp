// main.cpp -- the process entry of rockblast: the options, the sound bank, the recorder, the shell
#include "shell.h"

#include <cstdio>
#include <optional>

#include "command_line.h"
#include "end_signals.h"
#include "hooks.h"
#include "recorder.h"
#include "replay_file.h"
#include "replay_watch.h"
#include "score_keeper.h"
#include "sdl_output.h"
#include "sound_bank.h"
#include "verify_command.h"

namespace {

int watchReplay(const char* path) {
    Replay replay;
    std::string error;
    if (!loadReplayFile(path, replay, error)) {
        std::fprintf(stderr, "rockblast: %s: %s\n", path, error.c_str());
        return 1;
    }
    SoundBank soundBank(SdlOutput::open);
    ReplayWatch watch(replay, &soundBank);
    installClocks(&watch);
    installTickObserver(&watch);
    installSoundCues(&watch.player());
    int status = runApplication(
        nullptr, [&](AppWindow* window) { soundBank.followWindow(window); }, watch.shellOptions());
    installSoundCues(nullptr);
    installTickObserver(nullptr);
    installClocks(nullptr);
    return status;
}

int play() {
    ScoreKeeper keeper(stderr);
    // A game still going when the program closes is kept once the sound is closed, so that
    // writing it never holds the sound device open.
    std::optional<Replay> lastGame;
    int status = 0;
    {
        // The one place the game's sound is chosen. The bank opens its device when the game
        // first starts, follows every window the shell creates (SDL has nothing to bind, so that
        // changes nothing here), and lives until the shell has released the desktop.
        SoundBank soundBank(SdlOutput::open);
        // Every game is recorded in front of the bank and kept when it ends.
        bool closing = false;
        ReplayRecorder recorder(&soundBank, ROCKBLAST_VERSION, "linux", [&](const Replay& replay) {
            if (closing)
                lastGame = replay;
            else
                keeper.keep(replay);
        });
        installSoundCues(&recorder);
        installTickObserver(&recorder);
        status =
            runApplication(nullptr, [&](AppWindow* window) { soundBank.followWindow(window); });
        closing = true;
        recorder.finish();
        installTickObserver(nullptr);
        installSoundCues(nullptr);
    }
    if (lastGame)
        keeper.keep(*lastGame);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    CommandLine options = parseCommandLine(argc, argv);
    switch (options.mode) {
    case CommandLine::Mode::Verify:
        return verifyCommand(options.path.c_str(), options.trace, stdout, stderr);
    case CommandLine::Mode::Scores:
        return printScores(stdout, stderr);
    case CommandLine::Mode::Replay: {
        int status = watchReplay(options.path.c_str());
        platform::signals::endByPendingSignal();
        return status;
    }
    case CommandLine::Mode::Help:
        std::fputs(usageText, stdout);
        return 0;
    case CommandLine::Mode::Wrong:
        std::fprintf(stderr, "rockblast: %s\n%s", options.problem.c_str(), usageText);
        return 2;
    case CommandLine::Mode::Play:
        break;
    }
    int status = play();
    // Ended by SIGINT, SIGTERM or SIGHUP: everything is released and kept, and the process ends
    // by that signal.
    platform::signals::endByPendingSignal();
    return status;
}
