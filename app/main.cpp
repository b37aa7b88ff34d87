// main.cpp -- the process entry of rockblast: the options, then play, a replay watched or a command
#include "shell.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "board_client.h"
#include "board_commands.h"
#include "command_line.h"
#include "end_signals.h"
#include "hooks.h"
#include "kept_play.h"
#include "live_follow.h"
#include "live_sender.h"
#include "replay_file.h"
#include "replay_watch.h"
#include "score_keeper.h"
#include "sdl_output.h"
#include "sound_bank.h"
#include "stepped_ticks.h"
#include "verify_command.h"


namespace {

// The replay in the window, with its sound; `grow`, when given, adds to a game still played.
int showReplay(const Replay& replay, SteppedTicks* steps, std::function<bool()> grow = {}) {
    SoundBank soundBank(SdlOutput::open);
    ReplayWatch watch(replay, &soundBank, steps ? steps->clocks() : nullptr);
    if (grow)
        watch.followLive(std::move(grow));
    installClocks(&watch);
    installTickObserver(&watch);
    installSoundCues(&watch.player());
    ShellOptions options = steps ? steps->wrap(watch.shellOptions()) : watch.shellOptions();
    int status = runApplication(
        nullptr, [&](AppWindow* window) { soundBank.followWindow(window); }, options);
    installSoundCues(nullptr);
    installTickObserver(nullptr);
    installClocks(nullptr);
    return status;
}

// A board's game still being played, followed from its stream: the window opens once its start
// and everything so far have come, and the board's entry is printed when the game ends.
int watchLive(const std::string& link, const std::string& stream, SteppedTicks* steps) {
    LiveGameFeed feed(link, stream, makeBoardClient(), stdout, stderr);
    if (int status = feed.start(); status != 0)
        return status;
    return showReplay(feed.replay(), steps, [&] { return feed.grow(); });
}

// A replay file, or a replay on a board (its /watch/ID link or its own address), fetched whole
// before the window opens; a live game's link follows the game as it is played.
int watchReplay(const std::string& path, SteppedTicks* steps) {
    Replay replay;
    if (std::string stream = liveStreamAddress(path); !stream.empty()) {
        // A live game that has ended is the entry it became, watched from its start.
        std::unique_ptr<BoardClient> client = makeBoardClient();
        if (!entryReplay(path, *client, replay))
            return watchLive(path, stream, steps);
    } else if (isWebAddress(path)) {
        std::unique_ptr<BoardClient> client = makeBoardClient();
        if (int status = fetchReplay(path, *client, replay, stderr); status != 0)
            return status;
    } else if (std::string error; !loadReplayFile(path, replay, error)) {
        std::fprintf(stderr, "rockblast: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return showReplay(replay, steps);
}

// The one place the Linux program's sound is chosen: SDL has no window to bind it to, so
// following the shell's windows changes nothing.
int play(SteppedTicks* steps, LiveGames* live) {
    if (steps == nullptr)
        return playKeepingGames(nullptr, SdlOutput::open, ROCKBLAST_VERSION, "linux", {}, live);
    installClocks(steps->clocks());
    int status = playKeepingGames(nullptr, SdlOutput::open, ROCKBLAST_VERSION, "linux",
                                  steps->wrap({}), live);
    installClocks(nullptr);
    return status;
}

// Games played live go to the board from the sender's thread; a board that cannot be found is
// one line, and the games are played and kept as ever.
std::unique_ptr<LiveSender> liveSender(const CommandLine& options) {
    if (!chooseLive(options.live, settingsText()))
        return nullptr;
    BoardPlayer player;
    if (findBoardPlayer(options, "--live", player, stderr) != 0)
        return nullptr;
    return std::make_unique<LiveSender>(std::move(player), makeBoardClient(), stdout, stderr);
}

} // namespace

int main(int argc, char** argv) {
    CommandLine options = parseCommandLine(argc, argv);
    std::unique_ptr<SteppedTicks> steps = steppedTicksFromEnvironment();
    switch (options.mode) {
    case CommandLine::Mode::Verify:
        return verifyCommand(options.path.c_str(), options.trace, stdout, stderr);
    case CommandLine::Mode::Scores:
        return printScores(stdout, stderr);
    case CommandLine::Mode::Replay: {
        int status = watchReplay(options.path, steps.get());
        platform::signals::endByPendingSignal();
        return status;
    }
    case CommandLine::Mode::Submit:
    case CommandLine::Mode::World: {
        std::unique_ptr<BoardClient> client = makeBoardClient();
        return options.mode == CommandLine::Mode::Submit
                   ? submitCommand(options, *client, stdout, stderr)
                   : worldCommand(options, *client, stdout, stderr);
    }
    case CommandLine::Mode::Version:
        std::printf("rockblast %s\n", ROCKBLAST_VERSION);
        return 0;
    case CommandLine::Mode::Help:
        std::fputs(usageText, stdout);
        return 0;
    case CommandLine::Mode::Wrong:
        std::fprintf(stderr, "rockblast: %s\n%s", options.problem.c_str(), usageText);
        return 2;
    case CommandLine::Mode::Play:
        break;
    }
    std::unique_ptr<LiveSender> live = liveSender(options);
    int status = play(steps.get(), live.get());
    // What the board has not had yet is sent before the program ends, within a ceiling.
    live.reset();
    // Ended by SIGINT, SIGTERM or SIGHUP: everything is released and kept, and the process ends
    // by that signal.
    platform::signals::endByPendingSignal();
    return status;
}
