// win_main.cpp -- the process entry of rockblast.exe: the options, then the game
#include "windows_program.h"

#include <windows.h>

#include <cstdlib>

#include "command_line.h"
#include "score_keeper.h"
#include "verify_command.h"
#include "win32_console.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
    // The C runtime's split of the command line, in the ANSI code page fopen reads.
    CommandLine options = parseCommandLine(__argc, __argv);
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
    case CommandLine::Mode::Wrong:
        return runTextCommand([&](std::FILE*, std::FILE* err) {
            std::fprintf(err, "rockblast: %s\n%s", options.problem.c_str(), usageText);
            return 2;
        });
    case CommandLine::Mode::Replay:
        return runWindowsReplay(instance, options.path.c_str());
    case CommandLine::Mode::Play:
        break;
    }
    return runWindowsProgram(instance);
}
