// frame_pacer.cpp -- the sleep after each swap that holds an unsynchronised loop to the tick
#include "frame_pacer.h"

#include "hooks.h"
#include "platform.h"

#include <cmath>

namespace {

constexpr double TicksPerSecond = 60.0;
// Swaps are measured over this many frames. Frames that come more than twice as fast as the
// display refreshes were not held by it; a display that does not give its rate counts as 240 Hz.
constexpr int32_t MeasuredFrames = 30;
constexpr double FastestFrameRatio = 2.0;
constexpr int32_t AssumedRefreshRate = 240;

// The game's tick clock, with the fraction of the tick in progress kept.
double ticksNow() {
    Clocks& clock = clocks();
    return double(clock.counterValue()) / double(clock.counterFrequency()) * TicksPerSecond;
}

} // namespace

void FramePacer::start(bool verticalSync, int32_t refreshRate) {
    pacing_ = !verticalSync;
    shortestFrameSeconds_ =
        1.0 / (FastestFrameRatio * (refreshRate > 0 ? refreshRate : AssumedRefreshRate));
    framesMeasured_ = 0;
    measureStart_ = ticksNow();
}

void FramePacer::beforeUpdate() {
    updateTick_ = static_cast<int64_t>(std::floor(ticksNow()));
}

void FramePacer::afterSwap() {
    double now = ticksNow();
    if (!pacing_) {
        if (++framesMeasured_ == MeasuredFrames) {
            double seconds = (now - measureStart_) / TicksPerSecond;
            pacing_ = seconds < MeasuredFrames * shortestFrameSeconds_;
            framesMeasured_ = 0;
            measureStart_ = now;
        }
        return;
    }
    // The sleep ends a little after the next tick falls due: the rest of the millisecond in
    // progress, then one more. A swap that itself waited past that tick needs no sleep at all.
    double remaining = double(updateTick_ + 1) - now;
    if (remaining > 0.0) {
        double milliseconds = remaining * 1000.0 / TicksPerSecond;
        platform::sleepFor(static_cast<uint32_t>(milliseconds) + 1);
    }
}
