// pad_layout.h -- what a game controller's buttons, triggers and stick stand for, as keys
#pragma once

#include "key_sources.h"

#include <cstdint>

// The buttons of the usual two-handed controller that the layout uses, under the names of its
// Xbox-style labels; each platform reads its device into these.
enum PadButton : uint32_t {
    PadA = 1u << 0,
    PadB = 1u << 1,
    PadBack = 1u << 2, // also labelled Select, View or Share
    PadStart = 1u << 3,
    PadUp = 1u << 4, // the directional pad
    PadDown = 1u << 5,
    PadLeft = 1u << 6,
    PadRight = 1u << 7,
};

// One controller's state at one moment, on one scale for every platform.
struct PadReading {
    uint32_t buttons = 0;    // PadButton bits
    int32_t stickX = 0;      // the left stick: -32768 full left .. 32767 full right
    int32_t stickY = 0;      // -32768 full up .. 32767 full down
    int32_t leftTrigger = 0; // 0 released .. 32767 pulled fully
    int32_t rightTrigger = 0;
};

// A stick nearer the centre than this, or a trigger pulled less than this, holds nothing: a
// stick at rest seldom reads exactly zero. They are the thresholds XInput suggests for the left
// stick (7849 of 32767) and for the triggers (30 of 255), on the common scale.
constexpr int32_t StickDeadZone = 7849;
constexpr int32_t TriggerThreshold = 30 * 32767 / 255;

// The keys a controller holds in this state:
//   stick or pad left / right  -> Left 37 / Right 39 (turn)
//   stick or pad up, or RT     -> Up 38 (thrust)
//   A                          -> Space 32 (fire; start a game)
//   B, or LT                   -> Shift 16 (hyperspace)
//   Start                      -> P 80 (pause)
//   Back                       -> Esc 27 (quit)
// A stick out of the dead zone holds the direction, or the two directions, of the eighth of the
// circle it points into, so a push up and a little aside thrusts without turning.
KeySet keysHeldBy(const PadReading& pad);
