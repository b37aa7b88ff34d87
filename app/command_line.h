// command_line.h -- the program's options: play, verify a replay, list the best scores, watch a replay
#pragma once

#include <string>

struct CommandLine {
    enum class Mode {
        Play,   // no options: the game as always
        Verify, // --verify FILE [--trace]
        Scores, // --scores
        Replay, // --replay FILE
        Help,   // --help
        Wrong,  // anything else: the usage goes to standard error
    };
    Mode mode = Mode::Play;
    std::string path;
    bool trace = false;
    std::string problem; // for Wrong: what was not understood
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// The options, one line each, for --help and after a wrong option.
extern const char* const usageText;
