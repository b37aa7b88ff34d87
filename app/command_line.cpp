// command_line.cpp -- reading the program's few options
#include "command_line.h"

const char* const usageText =
    "usage: rockblast                      play\n"
    "       rockblast --live [--name NAME] [--board URL]\n"
    "                                      play, each game watched on the world board as it goes\n"
    "       rockblast --replay FILE|URL    watch a recorded game, kept or on a board\n"
    "       rockblast --verify FILE        check a recorded game against the rules "
    "(--trace: the state digest after every tick)\n"
    "       rockblast --scores             list the ten best games\n"
    "       rockblast --submit FILE|--best [--name NAME] [--board URL]\n"
    "                                      put a game on the world board\n"
    "       rockblast --world [--board URL]  list the world board\n"
    "       rockblast --version            print the program's version\n";

// The mode starts as Play and is set at most once; from then on only that mode's own options are
// accepted.
CommandLine parseCommandLine(int argc, const char* const* argv) {
    using Mode = CommandLine::Mode;
    CommandLine c;
    // Starts again from an empty CommandLine, so nothing read before the mistake reaches the
    // caller beside the problem.
    auto wrong = [&](const std::string& why) {
        c = CommandLine{};
        c.mode = Mode::Wrong;
        c.problem = why;
        return c;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Worked out anew for each argument, since it depends on those before it: --name is
        // accepted after --live but is an unknown option ahead of it.
        bool boardCommand =
            c.mode == Mode::Submit || c.mode == Mode::World || (c.mode == Mode::Play && c.live);
        if (c.mode == Mode::Verify && arg == "--trace") {
            c.trace = true;
        } else if (boardCommand &&
                   (arg == "--board" || (c.mode != Mode::World && arg == "--name"))) {
            if (i + 1 >= argc)
                return wrong(arg + " needs a value");
            (arg == "--board" ? c.board : c.name) = argv[++i];
        } else if (c.mode == Mode::Play && !c.live && arg == "--live") {
            c.live = true;
        } else if (c.mode != Mode::Play || c.live) {
            // Catches a second command and a repeated --live: "--scores --world" ends with
            // "unexpected argument: --world".
            return wrong("unexpected argument: " + arg);
        } else if (arg == "--verify" || arg == "--replay") {
            if (i + 1 >= argc)
                return wrong(arg + " needs a file");
            c.mode = arg == "--verify" ? Mode::Verify : Mode::Replay;
            c.path = argv[++i];
        } else if (arg == "--submit") {
            if (i + 1 >= argc)
                return wrong("--submit needs a file or --best");
            c.mode = Mode::Submit;
            c.path = argv[++i];
            // --best stands where the file would. The path is cleared because gameToSend finds the
            // file itself when best is set.
            if (c.path == "--best") {
                c.best = true;
                c.path.clear();
            } else if (c.path.rfind("--", 0) == 0) {
                // Without this, "--submit --name X" would take "--name" for the file.
                return wrong("--submit needs a file or --best before " + c.path);
            }
        } else if (arg == "--world") {
            c.mode = Mode::World;
        } else if (arg == "--scores") {
            c.mode = Mode::Scores;
        } else if (arg == "--version") {
            c.mode = Mode::Version;
        } else if (arg == "--help" || arg == "-h") {
            c.mode = Mode::Help;
        } else {
            return wrong("unknown option: " + arg);
        }
    }
    return c;
}
