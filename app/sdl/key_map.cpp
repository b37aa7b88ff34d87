// key_map.cpp -- the constant table from SDL keys to Windows virtual-key codes
#include "key_map.h"

#include <array>

namespace platform {
namespace {

struct KeyMapping {
    SDL_Keycode key;
    uint8_t virtualKey;
};

// Both Shift keys read as 16 and both Control keys as 17, as in Windows key messages; keypad
// Enter is Return.
constexpr std::array keyTable{
    KeyMapping{SDLK_BACKSPACE, 8},
    KeyMapping{SDLK_TAB, 9},
    KeyMapping{SDLK_CLEAR, 12},
    KeyMapping{SDLK_RETURN, 13},
    KeyMapping{SDLK_KP_ENTER, 13},
    KeyMapping{SDLK_LSHIFT, 16},
    KeyMapping{SDLK_RSHIFT, 16},
    KeyMapping{SDLK_LCTRL, 17},
    KeyMapping{SDLK_RCTRL, 17},
    KeyMapping{SDLK_LALT, 18},
    KeyMapping{SDLK_RALT, 18},
    KeyMapping{SDLK_PAUSE, 19},
    KeyMapping{SDLK_CAPSLOCK, 20},
    KeyMapping{SDLK_ESCAPE, 27},
    KeyMapping{SDLK_SPACE, 32},
    KeyMapping{SDLK_PAGEUP, 33},
    KeyMapping{SDLK_PAGEDOWN, 34},
    KeyMapping{SDLK_END, 35},
    KeyMapping{SDLK_HOME, 36},
    KeyMapping{SDLK_LEFT, 37},
    KeyMapping{SDLK_UP, 38},
    KeyMapping{SDLK_RIGHT, 39},
    KeyMapping{SDLK_DOWN, 40},
    KeyMapping{SDLK_SELECT, 41},
    KeyMapping{SDLK_EXECUTE, 43},
    KeyMapping{SDLK_PRINTSCREEN, 44},
    KeyMapping{SDLK_INSERT, 45},
    KeyMapping{SDLK_DELETE, 46},
    KeyMapping{SDLK_HELP, 47},
    KeyMapping{SDLK_0, 48},
    KeyMapping{SDLK_1, 49},
    KeyMapping{SDLK_2, 50},
    KeyMapping{SDLK_3, 51},
    KeyMapping{SDLK_4, 52},
    KeyMapping{SDLK_5, 53},
    KeyMapping{SDLK_6, 54},
    KeyMapping{SDLK_7, 55},
    KeyMapping{SDLK_8, 56},
    KeyMapping{SDLK_9, 57},
    KeyMapping{SDLK_a, 65},
    KeyMapping{SDLK_b, 66},
    KeyMapping{SDLK_c, 67},
    KeyMapping{SDLK_d, 68},
    KeyMapping{SDLK_e, 69},
    KeyMapping{SDLK_f, 70},
    KeyMapping{SDLK_g, 71},
    KeyMapping{SDLK_h, 72},
    KeyMapping{SDLK_i, 73},
    KeyMapping{SDLK_j, 74},
    KeyMapping{SDLK_k, 75},
    KeyMapping{SDLK_l, 76},
    KeyMapping{SDLK_m, 77},
    KeyMapping{SDLK_n, 78},
    KeyMapping{SDLK_o, 79},
    KeyMapping{SDLK_p, 80},
    KeyMapping{SDLK_q, 81},
    KeyMapping{SDLK_r, 82},
    KeyMapping{SDLK_s, 83},
    KeyMapping{SDLK_t, 84},
    KeyMapping{SDLK_u, 85},
    KeyMapping{SDLK_v, 86},
    KeyMapping{SDLK_w, 87},
    KeyMapping{SDLK_x, 88},
    KeyMapping{SDLK_y, 89},
    KeyMapping{SDLK_z, 90},
    KeyMapping{SDLK_LGUI, 91},
    KeyMapping{SDLK_RGUI, 92},
    KeyMapping{SDLK_APPLICATION, 93},
    KeyMapping{SDLK_SLEEP, 95},
    KeyMapping{SDLK_KP_MULTIPLY, 106},
    KeyMapping{SDLK_KP_PLUS, 107},
    KeyMapping{SDLK_KP_COMMA, 108},
    KeyMapping{SDLK_KP_MINUS, 109},
    KeyMapping{SDLK_KP_DIVIDE, 111},
    KeyMapping{SDLK_F1, 112},
    KeyMapping{SDLK_F2, 113},
    KeyMapping{SDLK_F3, 114},
    KeyMapping{SDLK_F4, 115},
    KeyMapping{SDLK_F5, 116},
    KeyMapping{SDLK_F6, 117},
    KeyMapping{SDLK_F7, 118},
    KeyMapping{SDLK_F8, 119},
    KeyMapping{SDLK_F9, 120},
    KeyMapping{SDLK_F10, 121},
    KeyMapping{SDLK_F11, 122},
    KeyMapping{SDLK_F12, 123},
    KeyMapping{SDLK_F13, 124},
    KeyMapping{SDLK_F14, 125},
    KeyMapping{SDLK_F15, 126},
    KeyMapping{SDLK_F16, 127},
    KeyMapping{SDLK_F17, 128},
    KeyMapping{SDLK_F18, 129},
    KeyMapping{SDLK_F19, 130},
    KeyMapping{SDLK_F20, 131},
    KeyMapping{SDLK_F21, 132},
    KeyMapping{SDLK_F22, 133},
    KeyMapping{SDLK_F23, 134},
    KeyMapping{SDLK_F24, 135},
    KeyMapping{SDLK_NUMLOCKCLEAR, 144},
    KeyMapping{SDLK_SCROLLLOCK, 145},
    KeyMapping{SDLK_SEMICOLON, 186},
    KeyMapping{SDLK_EQUALS, 187},
    KeyMapping{SDLK_COMMA, 188},
    KeyMapping{SDLK_MINUS, 189},
    KeyMapping{SDLK_PERIOD, 190},
    KeyMapping{SDLK_SLASH, 191},
    KeyMapping{SDLK_BACKQUOTE, 192},
    KeyMapping{SDLK_LEFTBRACKET, 219},
    KeyMapping{SDLK_BACKSLASH, 220},
    KeyMapping{SDLK_RIGHTBRACKET, 221},
    KeyMapping{SDLK_QUOTE, 222},
};

struct KeypadMapping {
    SDL_Keycode key;
    uint8_t numLockOn;
    uint8_t numLockOff;
};

// The keypad keys that Windows reads by the Num Lock state: its digits and point with Num Lock
// on, the arrows and the navigation keys printed beside them with it off. SDL names them by
// their digits either way.
constexpr std::array keypadTable{
    KeypadMapping{SDLK_KP_0, 96, 45},       // Insert
    KeypadMapping{SDLK_KP_1, 97, 35},       // End
    KeypadMapping{SDLK_KP_2, 98, 40},       // Down
    KeypadMapping{SDLK_KP_3, 99, 34},       // Page Down
    KeypadMapping{SDLK_KP_4, 100, 37},      // Left
    KeypadMapping{SDLK_KP_5, 101, 12},      // Clear
    KeypadMapping{SDLK_KP_6, 102, 39},      // Right
    KeypadMapping{SDLK_KP_7, 103, 36},      // Home
    KeypadMapping{SDLK_KP_8, 104, 38},      // Up
    KeypadMapping{SDLK_KP_9, 105, 33},      // Page Up
    KeypadMapping{SDLK_KP_PERIOD, 110, 46}, // Delete
};

} // namespace

int32_t virtualKeyFor(SDL_Keycode key, uint16_t modifiers) {
    for (const KeypadMapping& entry : keypadTable) {
        if (entry.key == key) {
            return (modifiers & KMOD_NUM) != 0 ? entry.numLockOn : entry.numLockOff;
        }
    }
    for (const KeyMapping& entry : keyTable) {
        if (entry.key == key) {
            return entry.virtualKey;
        }
    }
    return 0;
}

namespace {

// The code each physical key was pressed as, by scancode. A release reads the code its press gave:
// a modifier changed while the key is held (Num Lock on the keypad) would otherwise map the
// release to another code, and the pressed key would stay down in the game.
std::array<uint8_t, SDL_NUM_SCANCODES> pressedAs{};

size_t physicalKey(const SDL_Keysym& keysym) {
    SDL_Scancode scancode = keysym.scancode;
    if (scancode == SDL_SCANCODE_UNKNOWN) {
        // Keys without a character (the keypad's among them) carry their scancode in their code.
        scancode = (keysym.sym & SDLK_SCANCODE_MASK) != 0
                       ? static_cast<SDL_Scancode>(keysym.sym & ~SDLK_SCANCODE_MASK)
                       : SDL_GetScancodeFromKey(keysym.sym);
    }
    return static_cast<size_t>(scancode) < pressedAs.size() ? static_cast<size_t>(scancode) : 0;
}

} // namespace

WindowMessage keyMessage(const SDL_KeyboardEvent& event) {
    SDL_Keycode key = event.keysym.sym;
    int32_t virtualKey = virtualKeyFor(key, event.keysym.mod);
    size_t physical = physicalKey(event.keysym);
    if (event.type == SDL_KEYUP) {
        if (physical != 0 && pressedAs[physical] != 0) {
            virtualKey = pressedAs[physical];
            pressedAs[physical] = 0;
        }
        if (virtualKey == 0) {
            return {};
        }
        return {Message::KeyUp, static_cast<uint32_t>(virtualKey), 0, 0};
    }
    if (key == SDLK_F4 && (event.keysym.mod & KMOD_ALT) != 0) {
        return {Message::Close, 0, 0, 0};
    }
    if (virtualKey == 0) {
        return {};
    }
    if (physical != 0) {
        pressedAs[physical] = static_cast<uint8_t>(virtualKey);
    }
    Message kind = isSystemKey(key, event.keysym.mod) ? Message::SystemKeyDown : Message::KeyDown;
    return {kind, static_cast<uint32_t>(virtualKey), 0, 0};
}

bool isSystemKey(SDL_Keycode key, uint16_t modifiers) {
    return key == SDLK_LALT || key == SDLK_RALT || key == SDLK_F10 || (modifiers & KMOD_ALT) != 0;
}

} // namespace platform
