// frame_pacer.h -- holds the main loop to one frame per 60 Hz tick where the swap does not wait
#pragma once

#include <cstdint>

// Where the buffer swap waits for the display, the loop is held to the display's rate and this
// does nothing. Where the driver refuses the swap interval, or the swaps come back far faster than
// any display refreshes, the loop would draw hundreds of frames that carry no new tick; then the
// pacer sleeps after each swap until just after the next tick is due, so every frame carries one.
// It reads the game's own tick clock (the installed Clocks), so its ticks are the game's ticks.
class FramePacer {
  public:
    // For every new window and context: whether the driver took the request to wait for the
    // display at each swap, and the display's refresh rate in hertz (0 when unknown).
    void start(bool verticalSync, int32_t refreshRate);
    // Right before the game's update.
    void beforeUpdate();
    // Right after the swap: measures the swaps, and sleeps while pacing and the tick after the
    // one just run is not yet due.
    void afterSwap();
    bool pacing() const { return pacing_; }

  private:
    bool pacing_ = false;
    int64_t updateTick_ = 0; // the whole tick due at the last update
    double shortestFrameSeconds_ =
        0.0; // frames shorter than this on average: the swap did not wait
    int32_t framesMeasured_ = 0;
    double measureStart_ = 0.0; // in ticks
};
