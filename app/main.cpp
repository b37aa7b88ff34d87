// main.cpp -- the process entry of rockblast: the options, then play, a replay watched or a command
#include "shell.h"

#include <cstdio>

#include "command_line.h"
#include "end_signals.h"
#include "hooks.h"
#include "kept_play.h"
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

// The one place the Linux program's sound is chosen: SDL has no window to bind it to, so
// following the shell's windows changes nothing.
int play() {
    return playKeepingGames(nullptr, SdlOutput::open, ROCKBLAST_VERSION, "linux");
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
