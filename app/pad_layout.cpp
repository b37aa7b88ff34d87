// pad_layout.cpp -- the controller layout: buttons, triggers and stick to virtual-key codes
#include "pad_layout.h"

#include <array>
#include <cmath>

namespace {

constexpr uint32_t KeyLeft = 37;
constexpr uint32_t KeyUp = 38;
constexpr uint32_t KeyRight = 39;
constexpr uint32_t KeySpace = 32;
constexpr uint32_t KeyShift = 16;
constexpr uint32_t KeyP = 80;
constexpr uint32_t KeyEscape = 27;

struct ButtonKey {
    PadButton button;
    uint32_t key;
};

constexpr std::array buttonTable{
    ButtonKey{PadLeft, KeyLeft},   ButtonKey{PadRight, KeyRight}, ButtonKey{PadUp, KeyUp},
    ButtonKey{PadA, KeySpace},     ButtonKey{PadB, KeyShift},     ButtonKey{PadStart, KeyP},
    ButtonKey{PadBack, KeyEscape},
};

// cos 67.5 degrees: a direction is held while the stick points within 67.5 degrees of it, which
// cuts the circle into eight equal parts, four of them holding two directions at once.
constexpr double DirectionShare = 0.38268343236508984;

} // namespace

KeySet keysHeldBy(const PadReading& pad) {
    KeySet keys;
    for (const ButtonKey& entry : buttonTable) {
        if ((pad.buttons & entry.button) != 0) {
            keys.set(entry.key);
        }
    }
    double x = pad.stickX;
    double y = pad.stickY;
    double reach = std::sqrt(x * x + y * y);
    if (reach > StickDeadZone) {
        double share = reach * DirectionShare;
        if (x <= -share) {
            keys.set(KeyLeft);
        }
        if (x >= share) {
            keys.set(KeyRight);
        }
        if (-y >= share) {
            keys.set(KeyUp);
        }
    }
    if (pad.rightTrigger > TriggerThreshold) {
        keys.set(KeyUp);
    }
    if (pad.leftTrigger > TriggerThreshold) {
        keys.set(KeyShift);
    }
    return keys;
}
