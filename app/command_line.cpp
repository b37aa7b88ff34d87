// command_line.cpp -- reading the program's few options
#include "command_line.h"

const char* const usageText =
    "usage: rockblast                      play\n"
    "       rockblast --replay FILE        watch a recorded game\n"
    "       rockblast --verify FILE        check a recorded game against the rules "
    "(--trace: the state digest after every tick)\n"
    "       rockblast --scores             list the ten best games\n";

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    auto wrong = [&](const std::string& why) {
        c = CommandLine{};
        c.mode = CommandLine::Mode::Wrong;
        c.problem = why;
        return c;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (c.mode == CommandLine::Mode::Verify && arg == "--trace") {
            c.trace = true;
        } else if (c.mode != CommandLine::Mode::Play) {
            return wrong("unexpected argument: " + arg);
        } else if (arg == "--verify" || arg == "--replay") {
            if (i + 1 >= argc)
                return wrong(arg + " needs a file");
            c.mode = arg == "--verify" ? CommandLine::Mode::Verify : CommandLine::Mode::Replay;
            c.path = argv[++i];
        } else if (arg == "--scores") {
            c.mode = CommandLine::Mode::Scores;
        } else if (arg == "--help" || arg == "-h") {
            c.mode = CommandLine::Mode::Help;
        } else {
            return wrong("unknown option: " + arg);
        }
    }
    return c;
}
