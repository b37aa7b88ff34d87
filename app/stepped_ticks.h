// stepped_ticks.h -- the test programs' game clock, moved on a number of ticks at a time by a test
#pragma once

#include "hooks.h"
#include "shell.h"

#include <memory>

#ifdef ROCKBLAST_STEPPED
#include "stepped_clocks.h"

#include <cstdint>
#include <string>

// Built into the test programs only (rockblast_stepped, and its Windows counterpart, compiled
// with ROCKBLAST_STEPPED); the shipped programs get the stand-in at the end, which steps
// nothing. A test that starts such a program with ROCKBLAST_STEPS naming a folder drives the
// game's time through two files in it, each holding one decimal number and each written whole
// (to another name, then renamed):
//   target  written by the test: the tick the game's clock is to stand at;
//   done    written by the program: the last target whose frame has been run and drawn.
// The clock stands at tick 0 until the first target, and the millisecond clock follows the tick
// (1000 ms every 60 ticks), so the title's random start and the blinking follow the test too.
//
// A test presses a key, writes a target and waits for done to reach it: the key is then known
// to have been held for exactly the ticks between the two targets. To make that so, a new target
// is taken in two frames. In the first, the program waits for its desktop to hand over every
// input event sent before the target was read; in the next, after those events have become
// key states, the clock moves and the game runs up to the target.
class SteppedTicks {
  public:
    explicit SteppedTicks(std::string folder);

    Clocks* clocks() { return &steppedClocks; }
    // The shell's look before each frame's update, chained in front of any other.
    ShellOptions wrap(ShellOptions options);

  private:
    void beforeFrame(AppWindow* window);
    int32_t readTarget() const;
    void writeDone(int32_t tick) const;
    void moveTo(int32_t tick);

    std::string folder;
    SteppedClocks steppedClocks;
    int32_t pending = 0;  // taken from the file, waiting for the desktop's events
    int32_t reported = 0; // the last target written to done
};

// A stepped program's clock when ROCKBLAST_STEPS names a folder, else none: the program runs
// on the real clock.
std::unique_ptr<SteppedTicks> steppedTicksFromEnvironment();
#else
// The shipped programs run on the real clocks alone: there is never a stepped clock.
struct SteppedTicks {
    Clocks* clocks() { return nullptr; }
    ShellOptions wrap(ShellOptions options) { return options; }
};
inline std::unique_ptr<SteppedTicks> steppedTicksFromEnvironment() {
    return nullptr;
}
#endif
