// key_sources_test.cpp -- the keyboard and controllers merged into key messages; the pad layout
#include "key_codes.h"
#include "key_sources.h"
#include "pad_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Message;

// Checks the two steps between input devices and the game's key messages. keysHeldBy turns a
// controller reading into the set of keys it holds, and KeySources merges such sets with the
// keyboard's presses, reporting a key only when its first holder takes it or its last one lets go.
// The KeySources tests act on one or more sources and then drain the messages, so each expectation
// covers only what happened since the previous drain.
constexpr int Keyboard = KeySources::Keyboard;
// Source numbers for the controllers; they must differ from each other and from Keyboard, or two
// devices would share one set of held keys.
constexpr int FirstPad = 1;
constexpr int SecondPad = 2;
using namespace key_codes;

// Every message waiting: the key's code for a KeyDown, minus the code for a KeyUp.
std::vector<int> drain(KeySources& sources) {
    std::vector<int> out;
    platform::WindowMessage message;
    while (sources.takeMessage(message)) {
        int key = int(message.wParam);
        // Anything other than a KeyDown comes out negative, so 38 then -38 is Up pressed and
        // released.
        out.push_back(message.message == Message::KeyDown ? key : -key);
    }
    return out;
}

using Messages = std::vector<int>;

TEST(KeySources, AKeyIsDownWhileAnySourceHoldsIt) {
    KeySources sources;
    sources.press(Keyboard, Up);
    EXPECT_EQ(drain(sources), Messages{38});
    // hold takes the full set a controller holds now, not a change to it; keys left out of the
    // next set are let go.
    sources.hold(FirstPad, keys({Up, Space}));
    EXPECT_EQ(drain(sources), Messages{32}) << "Up was down already";
    sources.release(Keyboard, Up);
    EXPECT_EQ(drain(sources), Messages{}) << "the controller still thrusts";
    sources.press(Keyboard, Up); // the keyboard's repeat, or a second press
    // The controller drops both Up and Space, but the keyboard took Up again on the line before,
    // so only Space is reported.
    sources.hold(FirstPad, keys({}));
    EXPECT_EQ(drain(sources), Messages{-32}) << "the keyboard still thrusts";
    sources.release(Keyboard, Up);
    EXPECT_EQ(drain(sources), Messages{-38});
}

TEST(KeySources, TwoControllersHoldKeysSeparately) {
    KeySources sources;
    sources.hold(FirstPad, keys({Left}));
    sources.hold(SecondPad, keys({Left, Shift}));
    sources.hold(FirstPad, keys({}));
    // Left appears once: the second pad joined a key already down, and the first pad's release
    // left it held.
    EXPECT_EQ(drain(sources), (Messages{37, 16}));
    sources.hold(SecondPad, keys({}));
    // Keys let go in one call are reported in rising code order, 16 before 37, not in the order
    // they were pressed.
    EXPECT_EQ(drain(sources), (Messages{-16, -37}));
}

TEST(KeySources, AControllerLetsGoBeforeItPresses) {
    KeySources sources;
    sources.hold(FirstPad, keys({Left}));
    sources.hold(FirstPad, keys({Right}));
    // Left's release comes before Right's press, so the game does not see both turns held at once.
    EXPECT_EQ(drain(sources), (Messages{37, -37, 39}));
}

TEST(KeySources, ResetForgetsEveryHolderSilently) {
    KeySources sources;
    sources.press(Keyboard, Left);
    sources.hold(FirstPad, keys({Space}));
    sources.reset();
    EXPECT_EQ(drain(sources), Messages{}) << "pending messages are dropped with the old window";
    // The key held across the reset counts as released: the next press is a press again.
    sources.press(Keyboard, Left);
    sources.hold(FirstPad, keys({Space}));
    EXPECT_EQ(drain(sources), (Messages{37, 32}));
}

TEST(KeySources, CodesPast255AndUnknownSourcesChangeNothing) {
    KeySources sources;
    // 256 is the first code out of range; MaxSources below is likewise one past the last source
    // number.
    sources.press(Keyboard, 256);
    sources.press(-1, Up);
    sources.press(KeySources::MaxSources, Up);
    sources.hold(KeySources::MaxSources, keys({Up}));
    EXPECT_EQ(drain(sources), Messages{});
    sources.release(Keyboard, 300);
    EXPECT_EQ(drain(sources), Messages{});
}

struct LayoutCase {
    const char* name;
    PadReading pad;
    KeySet held;
};

PadReading buttons(uint32_t bits) {
    PadReading pad;
    pad.buttons = bits;
    return pad;
}

// Negative y is up and negative x is left, as the full-deflection cases show.
PadReading stick(int32_t x, int32_t y) {
    PadReading pad;
    pad.stickX = x;
    pad.stickY = y;
    return pad;
}

PadReading triggers(int32_t left, int32_t right) {
    PadReading pad;
    pad.leftTrigger = left;
    pad.rightTrigger = right;
    return pad;
}

TEST(PadLayout, EachButtonTriggerAndStickDirectionHoldsItsKey) {
    // Down has no key, so down and left together hold only Left. Turning joins thrust somewhere
    // between 20 and 25 degrees off straight up.
    const LayoutCase cases[] = {
        {"nothing", PadReading{}, keys({})},
        {"A fires", buttons(PadA), keys({Space})},
        {"B jumps", buttons(PadB), keys({Shift})},
        {"Start pauses", buttons(PadStart), keys({P})},
        {"Back quits", buttons(PadBack), keys({Esc})},
        {"pad left", buttons(PadLeft), keys({Left})},
        {"pad right", buttons(PadRight), keys({Right})},
        {"pad up thrusts", buttons(PadUp), keys({Up})},
        {"pad down does nothing", buttons(PadDown), keys({})},
        {"pad up-left", buttons(PadUp | PadLeft), keys({Up, Left})},
        {"all of them", buttons(PadA | PadB | PadStart | PadBack), keys({Space, Shift, P, Esc})},
        {"stick full left", stick(-32768, 0), keys({Left})},
        {"stick full right", stick(32767, 0), keys({Right})},
        {"stick full up", stick(0, -32768), keys({Up})},
        {"stick full down", stick(0, 32767), keys({})},
        {"stick up and right", stick(23170, -23170), keys({Up, Right})},
        {"stick down and left", stick(-23170, 23170), keys({Left})},
        // 20 degrees off straight up is still straight up; 25 degrees off holds the turn too.
        {"stick up, a little right", stick(11207, -30792), keys({Up})},
        {"stick up, further right", stick(13848, -29697), keys({Up, Right})},
        {"right trigger thrusts", triggers(0, 32767), keys({Up})},
        {"left trigger jumps", triggers(32767, 0), keys({Shift})},
        {"both triggers", triggers(20000, 20000), keys({Up, Shift})},
        {"trigger and pad up",
         [] {
             // Built by hand because the helpers fill either buttons or triggers, not both; two
             // controls for Up still hold it once.
             PadReading pad = buttons(PadUp);
             pad.rightTrigger = 32767;
             return pad;
         }(),
         keys({Up})},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(keysHeldBy(c.pad), c.held) << c.name;
    }
}

TEST(PadLayout, AStickOrTriggerInsideTheDeadZoneHoldsNothing) {
    // The limits themselves count as inside, so one step more is needed to hold a key. The stick
    // is measured by its distance from the centre: 5500 on both axes is about 7778 away and holds
    // nothing, while 5600 on both is about 7920 and holds two keys. The worn stick at 3000 and
    // 2500 is only about 3905 away. Each trigger is compared with its threshold separately.
    const LayoutCase cases[] = {
        {"stick at the edge, left", stick(-StickDeadZone, 0), keys({})},
        {"stick just past it, left", stick(-StickDeadZone - 1, 0), keys({Left})},
        {"stick at the edge, up", stick(0, -StickDeadZone), keys({})},
        {"stick just past it, up", stick(0, -StickDeadZone - 1), keys({Up})},
        // Each axis alone is inside, together they are out: the dead zone is round.
        {"stick diagonal inside", stick(5500, -5500), keys({})},
        {"stick diagonal outside", stick(5600, -5600), keys({Up, Right})},
        {"a worn stick resting off centre", stick(3000, 2500), keys({})},
        {"trigger resting", triggers(TriggerThreshold, TriggerThreshold), keys({})},
        {"triggers just pulled", triggers(TriggerThreshold + 1, TriggerThreshold + 1),
         keys({Up, Shift})},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(keysHeldBy(c.pad), c.held) << c.name;
    }
}

} // namespace
