// win_main.cpp -- the process entry of rockblast.exe: the options, then the game
#include "windows_program.h"

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "board_client.h"
#include "board_commands.h"
#include "command_line.h"
#include "live_sender.h"
#include "score_keeper.h"
#include "stepped_ticks.h"
#include "verify_command.h"
#include "win32_console.h"
#include "win32_text.h"

namespace {

// The test program's time when ROCKBLAST_STEPS names a folder; none otherwise.
SteppedTime steppedTime(SteppedTicks* steps) {
    if (steps == nullptr) {
        return {};
    }
    return {steps->clocks(),
            [steps](ShellOptions options) { return steps->wrap(std::move(options)); }};
}

// Text of the ANSI code page as UTF-8, which the files' names are opened in and the board reads
// names in.
std::string utf8FromAnsi(const std::string& text) {
    return utf8Text(wideText(text, CP_ACP));
}

CommandLine inUtf8(CommandLine options) {
    options.path = utf8FromAnsi(options.path);
    options.name = utf8FromAnsi(options.name);
    options.board = utf8FromAnsi(options.board);
    return options;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
    // The C runtime's split of the command line, in the ANSI code page fopen reads.
    CommandLine options = parseCommandLine(__argc, __argv);
    std::unique_ptr<SteppedTicks> steps = steppedTicksFromEnvironment();
    switch (options.mode) {
    case CommandLine::Mode::Verify:
        return runTextCommand([&](std::FILE* out, std::FILE* err) {
            return verifyCommand(options.path.c_str(), options.trace, out, err);
        });
    case CommandLine::Mode::Scores:
        return runTextCommand([](std::FILE* out, std::FILE* err) { return printScores(out, err); });
    case CommandLine::Mode::Help:
        return runTextCommand([](std::FILE* out, std::FILE*) {
            std::fputs(usageText, out);
            return 0;
        });
    case CommandLine::Mode::Version:
        return runTextCommand([](std::FILE* out, std::FILE*) {
            std::fprintf(out, "rockblast %s\n", ROCKBLAST_VERSION);
            return 0;
        });
    case CommandLine::Mode::Submit:
    case CommandLine::Mode::World:
        return runTextCommand([&](std::FILE* out, std::FILE* err) {
            CommandLine board = inUtf8(options);
            std::unique_ptr<BoardClient> client = makeBoardClient();
            return options.mode == CommandLine::Mode::Submit
                       ? submitCommand(board, *client, out, err)
                       : worldCommand(board, *client, out, err);
        });
    case CommandLine::Mode::Wrong:
        return runTextCommand([&](std::FILE*, std::FILE* err) {
            std::fprintf(err, "rockblast: %s\n%s", options.problem.c_str(), usageText);
            return 2;
        });
    case CommandLine::Mode::Replay:
        return runWindowsReplay(instance, options.path.c_str(), steppedTime(steps.get()));
    case CommandLine::Mode::Play:
        break;
    }
    // Games played live go to the board from the sender's thread; its lines go to the standard
    // output and error the program was given, and a board that cannot be found is one line
    // there while the games are played and kept as ever.
    std::unique_ptr<LiveSender> live;
    if (chooseLive(options.live, settingsText())) {
        BoardPlayer player;
        if (findBoardPlayer(inUtf8(options), "--live", player, stderr) == 0)
            live = std::make_unique<LiveSender>(std::move(player), makeBoardClient(), stdout,
                                                stderr);
    }
    int status = runWindowsProgram(instance, DsoundOutput::openDefaultDevice,
                                   steppedTime(steps.get()), live.get());
    // What the board has not had yet is sent before the program ends, within a ceiling.
    live.reset();
    return status;
}
