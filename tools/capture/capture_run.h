// capture_run.h -- drives the real simulation and the real drawing tick by tick from a script
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_session.h"
#include "hooks.h"
#include "image.h"
#include "offscreen_context.h"
#include "stepped_clocks.h"

// A key held down from one tick to another, both included.
struct KeyHold {
    int32_t key = 0;
    int32_t fromTick = 0;
    int32_t toTick = 0;
};

// A frame to keep: the one drawn after the given tick (tick 0: the frame after initGame).
struct Shot {
    int32_t tick = 0;
    std::string file;
};

struct CaptureScript {
    uint32_t milliseconds = 0; // the millisecond clock, fixed for the whole run
    int32_t width = 640;
    int32_t height = 480;
    std::vector<KeyHold> holds;
    std::vector<Shot> shots;
    std::string outputDirectory = ".";
};

// Reads the options of the capture tool (see usageText) into the script. Options may also come
// from a file named by --script, one per line, with # starting a comment.
bool parseCaptureArguments(const std::vector<std::string>& arguments, CaptureScript& script,
                           std::string& error);

const char* usageText();

// One run of the game from a fresh program state into an offscreen context. Construction makes
// the context, initialises the graphics and the game and draws the frame of tick 0; every
// advance runs one tick per step and draws one frame after each, as the program's loop would.
class CaptureRun {
  public:
    explicit CaptureRun(const CaptureScript& script);
    ~CaptureRun();
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    bool ok() const { return offscreen.ok(); }
    const std::string& error() const { return offscreen.error(); }

    int32_t tick() const { return scriptClocks.tick; }
    void advanceTo(int32_t tick);
    Image frame() const { return offscreen.readPixels(); }

  private:
    void setKeys(int32_t tick);

    CaptureScript script;
    OffscreenContext offscreen;
    SteppedClocks scriptClocks;
    int32_t keys[KeyCount] = {};
};

// Runs the script to its last shot and writes every shot as a PNG into the output directory.
bool runCapture(const CaptureScript& script, std::string& error);
