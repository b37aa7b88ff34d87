// command_line.h -- the program's options: play, verify a replay, list the best scores, watch a
// replay, and the world board's commands
#pragma once

#include <string>

struct CommandLine {
    enum class Mode {
        Play,    // no options: the game as always; --live [--name NAME] [--board URL]: each game
                 // sent to the board while it is played
        Verify,  // --verify FILE [--trace]
        Scores,  // --scores
        Replay,  // --replay FILE or URL
        Submit,  // --submit FILE|--best [--name NAME] [--board URL]
        World,   // --world [--board URL]
        Version, // --version
        Help,    // --help
        Wrong,   // anything else: the usage goes to standard error
    };
    Mode mode = Mode::Play;
    std::string path; // --verify, --replay, --submit: the file or address
    bool trace = false;
    bool best = false;   // --submit --best: the table's best game instead of a file
    bool live = false;   // --live
    std::string name;    // --name
    std::string board;   // --board
    std::string problem; // for Wrong: what was not understood
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// The options, one line each, for --help and after a wrong option.
extern const char* const usageText;
