// capture_run.cpp -- the scripted run of game and drawing, and the options that describe it
#include "capture_run.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "frame.h"

namespace {

// Turns command-line words into a CaptureScript, then plays that script and saves the requested
// frames. The parse helpers report success as a bool and fill an output argument, while
// parseCaptureArguments adds the error text. runCapture builds a CaptureRun, sorts the shots by
// tick and alternates advanceTo with writePng. Within a run, the tick in scriptClocks and the keys
// array are the shared state: each step moves the tick, rewrites the keys, updates the game and
// draws, in that order.
struct NamedKey {
    const char* name;
    int32_t code;
};

constexpr NamedKey namedKeys[] = {
    {"left", KeyLeft},   {"right", KeyRight}, {"up", KeyUp},      {"space", KeySpace},
    {"shift", KeyShift}, {"p", KeyP},         {"esc", KeyEscape}, {"f1", KeyF1},
};

// The whole text must be one decimal number: from_chars skips no spaces and the end check rejects
// trailing characters, so "12a" and "" both fail. A minus sign is accepted, which leaves range
// checks to the callers.
bool parseInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    auto [rest, problem] = std::from_chars(text.data(), end, value);
    return problem == std::errc() && rest == end;
}

bool parseKey(const std::string& text, int32_t& code) {
    for (const NamedKey& key : namedKeys) {
        if (text == key.name) {
            code = key.code;
            return true;
        }
    }
    // A number serves as a raw key code. The range check matters because setKeys uses the code as
    // an index into an array of KeyCount entries.
    return parseInt(text, code) && code >= 0 && code < KeyCount;
}

// KEY:FROM-TO or KEY:TICK
bool parseHold(const std::string& text, KeyHold& hold) {
    // "space:3-10" splits at the colon into key "space" and range "3-10", then at the dash into 3
    // and 10. A range that starts with a minus leaves an empty first number and is refused.
    size_t colon = text.find(':');
    if (colon == std::string::npos || !parseKey(text.substr(0, colon), hold.key))
        return false;
    std::string range = text.substr(colon + 1);
    size_t dash = range.find('-');
    if (dash == std::string::npos) {
        if (!parseInt(range, hold.fromTick))
            return false;
        hold.toTick = hold.fromTick;
    } else if (!parseInt(range.substr(0, dash), hold.fromTick) ||
               !parseInt(range.substr(dash + 1), hold.toTick)) {
        return false;
    }
    // Ticks start at 1 because tick 0 is the frame drawn before any update, when no key is read
    // from the script.
    return hold.fromTick >= 1 && hold.toTick >= hold.fromTick;
}

// TICK:FILE
bool parseShot(const std::string& text, Shot& shot) {
    // Only the first colon splits, so the file name may contain more of them.
    size_t colon = text.find(':');
    if (colon == std::string::npos || !parseInt(text.substr(0, colon), shot.tick))
        return false;
    shot.file = text.substr(colon + 1);
    return shot.tick >= 0 && !shot.file.empty();
}

// WxH
bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
    size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x), width) &&
           parseInt(text.substr(x + 1), height) && width > 0 && height > 0 && width <= 4096 &&
           height <= 4096;
}

bool readScriptFile(const std::string& path, std::vector<std::string>& arguments,
                    std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read script " + path;
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            arguments.push_back(word);
    }
    return true;
}

} // namespace

const char* usageText() {
    return "usage: rockblast_capture [options]\n"
           "  --ms N             the millisecond clock, fixed for the run (default 0)\n"
           "  --size WxH         the client area in pixels (default 640x480)\n"
           "  --hold KEY:A-B     hold KEY down from tick A to tick B, both included (A >= 1);\n"
           "                     KEY is left, right, up, space, shift, p, esc, f1 or a code\n"
           "  --hold KEY:A       hold KEY down during tick A only\n"
           "  --shot T:FILE.png  write the frame drawn after tick T (0: before any tick)\n"
           "  --out DIR          directory the shots are written to (default .)\n"
           "  --script FILE      read more options from FILE, # starts a comment\n";
}

bool parseCaptureArguments(const std::vector<std::string>& arguments, CaptureScript& script,
                           std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Each option takes exactly one value, so this check covers them all before the name is
        // looked at.
        if (i + 1 >= arguments.size()) {
            error = "missing value after " + option;
            return false;
        }
        const std::string& value = arguments[++i];
        bool good = true;
        if (option == "--ms") {
            int32_t ms = 0;
            good = parseInt(value, ms) && ms >= 0;
            script.milliseconds = static_cast<uint32_t>(ms);
        } else if (option == "--size") {
            good = parseSize(value, script.width, script.height);
        } else if (option == "--hold") {
            KeyHold hold;
            good = parseHold(value, hold);
            // A hold that failed to parse is still appended, but the check after the chain then
            // returns false and main drops the script.
            script.holds.push_back(hold);
        } else if (option == "--shot") {
            Shot shot;
            good = parseShot(value, shot);
            script.shots.push_back(shot);
        } else if (option == "--out") {
            script.outputDirectory = value;
        } else if (option == "--script") {
            std::vector<std::string> more;
            // The file's options are applied to the same script at this point, so a later --size
            // or --ms on the command line overrides them. The error text is already set by the
            // failing call, hence the direct return.
            if (!readScriptFile(value, more, error) || !parseCaptureArguments(more, script, error))
                return false;
        } else {
            error = "unknown option " + option;
            return false;
        }
        if (!good) {
            error = "bad value for " + option + ": " + value;
            return false;
        }
    }
    return true;
}

// The offscreen member is built before the body runs, so its context is current when initGraphics
// is called. The clocks are installed before initGame, so the game starts on scripted time. On
// failure the body stops early and ok() stays false.
CaptureRun::CaptureRun(const CaptureScript& captureScript)
    : script(captureScript), offscreen(captureScript.width, captureScript.height) {
    if (!offscreen.ok())
        return;
    resetSimulation();
    scriptClocks.fixedMilliseconds = script.milliseconds;
    installClocks(&scriptClocks);
    initGraphics(nullptr, keys);
    resizeView(script.width, script.height);
    initGame();
    drawFrame();
}

// The body runs before the members are destroyed, so the clocks are uninstalled while scriptClocks
// still exists.
CaptureRun::~CaptureRun() {
    installClocks(nullptr);
}

void CaptureRun::setKeys(int32_t tick) {
    // Clearing first releases every key whose hold has ended; overlapping holds of one key simply
    // set it twice.
    std::fill(std::begin(keys), std::end(keys), 0);
    for (const KeyHold& hold : script.holds) {
        if (tick >= hold.fromTick && tick <= hold.toTick)
            keys[hold.key] = 1;
    }
}

// Only moves forward: a target at or below the current tick does nothing.
void CaptureRun::advanceTo(int32_t target) {
    while (scriptClocks.tick < target) {
        ++scriptClocks.tick;
        setKeys(scriptClocks.tick);
        // Integer division makes this 16 on every tick.
        updateGame(1000 / 60);
        drawFrame();
    }
}

bool runCapture(const CaptureScript& script, std::string& error) {
    CaptureRun run(script);
    if (!run.ok()) {
        error = run.error();
        return false;
    }
    std::vector<Shot> shots = script.shots;
    // Sorting is needed because a run cannot go back. Shots at 30, 0, 30 become 0, 30, 30, and the
    // last one saves the same frame again without a step.
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Shot& a, const Shot& b) { return a.tick < b.tick; });
    for (const Shot& shot : shots) {
        run.advanceTo(shot.tick);
        if (!writePng(script.outputDirectory + "/" + shot.file, run.frame(), error))
            return false;
    }
    return true;
}
