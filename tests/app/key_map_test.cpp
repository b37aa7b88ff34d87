// key_map_test.cpp -- SDL keys read as the virtual-key codes the game polls
#include "key_map.h"

#include <gtest/gtest.h>

namespace {

// Checks how SDL keys turn into the virtual-key codes and window messages the game works with.
// Tables of cases go through virtualKeyFor and keyMessage, while isSystemKey is checked call by
// call. The lookups depend only on the key and modifiers given, but keyMessage also remembers
// which code a press produced, so the cases of the event test form one sequence and their order
// matters.
struct KeyCase {
    SDL_Keycode key;
    int32_t virtualKey;
};

TEST(KeyMap, GivesTheWindowsCodeOfEveryKeyTheGameAndThePlayerUse) {
    const KeyCase cases[] = {
        {SDLK_LEFT, 37},     {SDLK_UP, 38},         {SDLK_RIGHT, 39},    {SDLK_DOWN, 40},
        {SDLK_SPACE, 32},    {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16},   {SDLK_ESCAPE, 27},
        {SDLK_F1, 112},      {SDLK_p, 80},          {SDLK_a, 65},        {SDLK_h, 72},
        {SDLK_z, 90},        {SDLK_0, 48},          {SDLK_9, 57},        {SDLK_RETURN, 13},
        {SDLK_KP_ENTER, 13}, {SDLK_TAB, 9},         {SDLK_BACKSPACE, 8}, {SDLK_LCTRL, 17},
        {SDLK_RCTRL, 17},    {SDLK_F12, 123},       {SDLK_KP_0, 96},     {SDLK_KP_DIVIDE, 111},
        {SDLK_DELETE, 46},   {SDLK_HOME, 36},       {SDLK_PAGEDOWN, 34}, {SDLK_SEMICOLON, 186},
        {SDLK_QUOTE, 222},   {SDLK_BACKQUOTE, 192},
    };
    for (const KeyCase& c : cases) {
        // Num Lock is on for the whole table because the keypad digits need it: keypad 0 reads 96
        // here but 45 without it.
        EXPECT_EQ(platform::virtualKeyFor(c.key, KMOD_NUM), c.virtualKey) << SDL_GetKeyName(c.key);
    }
}

// One keypad key with the code expected in each Num Lock state; the operator keys and Enter carry
// the same number twice.
struct KeypadCase {
    SDL_Keycode key;
    int32_t numLockOn;
    int32_t numLockOff;
};

// As on Windows: the keypad's digits with Num Lock on, its arrows and navigation keys with it
// off, so that 4, 6 and 8 steer and thrust; the operator keys read the same either way.
TEST(KeyMap, TheKeypadFollowsNumLockAsOnWindows) {
    const KeypadCase cases[] = {
        {SDLK_KP_0, 96, 45},      {SDLK_KP_1, 97, 35},       {SDLK_KP_2, 98, 40},
        {SDLK_KP_3, 99, 34},      {SDLK_KP_4, 100, 37},      {SDLK_KP_5, 101, 12},
        {SDLK_KP_6, 102, 39},     {SDLK_KP_7, 103, 36},      {SDLK_KP_8, 104, 38},
        {SDLK_KP_9, 105, 33},     {SDLK_KP_PERIOD, 110, 46}, {SDLK_KP_MULTIPLY, 106, 106},
        {SDLK_KP_PLUS, 107, 107}, {SDLK_KP_MINUS, 109, 109}, {SDLK_KP_DIVIDE, 111, 111},
        {SDLK_KP_ENTER, 13, 13},
    };
    for (const KeypadCase& c : cases) {
        EXPECT_EQ(platform::virtualKeyFor(c.key, KMOD_NUM), c.numLockOn) << SDL_GetKeyName(c.key);
        EXPECT_EQ(platform::virtualKeyFor(c.key, KMOD_NONE), c.numLockOff) << SDL_GetKeyName(c.key);
        // Other modifiers do not count as Num Lock.
        EXPECT_EQ(platform::virtualKeyFor(c.key, KMOD_CAPS | KMOD_LSHIFT), c.numLockOff);
    }
}

TEST(KeyMap, KeysWithoutACodeGiveZero) {
    // SDL names letter keys by their lower-case character, so 'A' is no key even though 65 is the
    // code expected for SDLK_a. The last value has the form of a scancode-based key but lies
    // beyond SDL's scancodes.
    const SDL_Keycode keys[] = {SDLK_UNKNOWN,           SDLK_AUDIOPLAY,  SDLK_MODE,
                                SDLK_AC_BACK,           SDLK_CALCULATOR, SDL_Keycode('A'),
                                SDL_Keycode(0x40000FFF)};
    for (SDL_Keycode key : keys) {
        EXPECT_EQ(platform::virtualKeyFor(key, KMOD_NUM), 0) << key;
    }
}

TEST(KeyMap, AltF10AndKeysHeldWithAltAreSystemKeys) {
    // Alt counts by itself, even when the modifiers do not yet show it as held, and so does F10.
    EXPECT_TRUE(platform::isSystemKey(SDLK_LALT, KMOD_NONE));
    EXPECT_TRUE(platform::isSystemKey(SDLK_RALT, KMOD_NONE));
    EXPECT_TRUE(platform::isSystemKey(SDLK_F10, KMOD_NONE));
    EXPECT_TRUE(platform::isSystemKey(SDLK_SPACE, KMOD_LALT));
    EXPECT_TRUE(platform::isSystemKey(SDLK_LEFT, KMOD_RALT));
    // Only Alt among the modifiers makes another key a system key; Shift and Ctrl leave it
    // ordinary.
    EXPECT_FALSE(platform::isSystemKey(SDLK_SPACE, KMOD_LSHIFT));
    EXPECT_FALSE(platform::isSystemKey(SDLK_F1, KMOD_LCTRL));
    EXPECT_FALSE(platform::isSystemKey(SDLK_LSHIFT, KMOD_NONE));
}

} // namespace

namespace {

// The event starts zeroed and only type, key and modifiers are filled in. The scancode is 0 in
// every event, so a release can be matched to its press by the key symbol but not by scancode.
SDL_KeyboardEvent keyEvent(uint32_t type, SDL_Keycode key, uint16_t modifiers = KMOD_NONE) {
    SDL_KeyboardEvent event{};
    event.type = type;
    event.keysym.sym = key;
    event.keysym.mod = modifiers;
    return event;
}

struct EventCase {
    const char* name;
    SDL_KeyboardEvent event;
    platform::Message message;
    uint32_t virtualKey;
};

TEST(KeyEvents, BecomeTheMessagesOfTheWindowProcedure) {
    using platform::Message;
    // Keep these in order, since a release reports the code its press gave. Keypad 8 pressed with
    // Num Lock on gives 104, and its release gives 104 even with Num Lock off by then. Keypad 4
    // goes down and up as 37, which uses up the remembered press, so the second release falls back
    // on the current Num Lock state and gives 100. With Alt held a press becomes a system message,
    // but a release stays a plain KeyUp.
    const EventCase cases[] = {
        {"space down", keyEvent(SDL_KEYDOWN, SDLK_SPACE), Message::KeyDown, 32},
        {"space up", keyEvent(SDL_KEYUP, SDLK_SPACE), Message::KeyUp, 32},
        {"shift down", keyEvent(SDL_KEYDOWN, SDLK_RSHIFT, KMOD_RSHIFT), Message::KeyDown, 16},
        {"alt down", keyEvent(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT), Message::SystemKeyDown, 18},
        {"alt+space down", keyEvent(SDL_KEYDOWN, SDLK_SPACE, KMOD_LALT), Message::SystemKeyDown,
         32},
        {"left up with alt held", keyEvent(SDL_KEYUP, SDLK_LEFT, KMOD_LALT), Message::KeyUp, 37},
        {"alt+F4", keyEvent(SDL_KEYDOWN, SDLK_F4, KMOD_RALT), Message::Close, 0},
        {"keypad 8, Num Lock off", keyEvent(SDL_KEYDOWN, SDLK_KP_8), Message::KeyDown, 38},
        {"its release", keyEvent(SDL_KEYUP, SDLK_KP_8), Message::KeyUp, 38},
        {"keypad 8, Num Lock on", keyEvent(SDL_KEYDOWN, SDLK_KP_8, KMOD_NUM), Message::KeyDown,
         104},
        {"its release after Num Lock went off", keyEvent(SDL_KEYUP, SDLK_KP_8), Message::KeyUp,
         104},
        {"keypad 4, Num Lock off", keyEvent(SDL_KEYDOWN, SDLK_KP_4), Message::KeyDown, 37},
        {"its release after Num Lock went on", keyEvent(SDL_KEYUP, SDLK_KP_4, KMOD_NUM),
         Message::KeyUp, 37},
        {"a release with no press seen", keyEvent(SDL_KEYUP, SDLK_KP_4, KMOD_NUM),
         Message::KeyUp, 100},
        {"F4 alone", keyEvent(SDL_KEYDOWN, SDLK_F4), Message::KeyDown, 115},
        {"key without code", keyEvent(SDL_KEYDOWN, SDLK_AUDIOPLAY), Message::Other, 0},
        {"its release", keyEvent(SDL_KEYUP, SDLK_AUDIOPLAY), Message::Other, 0},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Called once per case, because a second call for the same release would no longer find
        // the remembered press.
        platform::WindowMessage message = platform::keyMessage(c.event);
        EXPECT_EQ(message.message, c.message);
        // Close and Other carry no key, so their cases expect 0.
        EXPECT_EQ(message.wParam, c.virtualKey);
    }
}

} // namespace
