// main.cpp -- rockblast_capture: plays a scripted game offscreen and writes chosen frames as PNG
#include <cstdio>
#include <string>
#include <vector>

#include "capture_run.h"

// Parses the arguments into a script, refuses one without shots before any context is created,
// then runs it. Exit code 2 means unusable arguments and 1 a failed run. Asking for --help prints
// the usage to stdout and returns 0, while giving no arguments prints it to stderr and returns 2.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help") {
        std::fputs(usageText(), arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    CaptureScript script;
    std::string error;
    if (!parseCaptureArguments(arguments, script, error)) {
        std::fprintf(stderr, "rockblast_capture: %s\n%s", error.c_str(), usageText());
        return 2;
    }
    if (script.shots.empty()) {
        std::fprintf(stderr, "rockblast_capture: nothing to write; add --shot\n");
        return 2;
    }
    if (!runCapture(script, error)) {
        std::fprintf(stderr, "rockblast_capture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
