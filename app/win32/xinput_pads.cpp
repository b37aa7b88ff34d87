// xinput_pads.cpp -- loading XInput, and the controllers' buttons, stick and triggers as keys
#include "xinput_pads.h"

namespace platform {
namespace {

// Finds XInputGetState at run time and turns what it reports into held keys. A poll asks the slots
// through that entry point, readingOf brings a connected pad onto the common scale, and the keys
// keysHeldBy derives from it go to KeySources. The connected_ flags carry over from one poll to
// the next and decide which slots are asked between searches.
struct ButtonBit {
    WORD button;
    PadButton bit;
};

constexpr std::array buttonBits{
    ButtonBit{XINPUT_GAMEPAD_A, PadA},
    ButtonBit{XINPUT_GAMEPAD_B, PadB},
    ButtonBit{XINPUT_GAMEPAD_BACK, PadBack},
    ButtonBit{XINPUT_GAMEPAD_START, PadStart},
    ButtonBit{XINPUT_GAMEPAD_DPAD_UP, PadUp},
    ButtonBit{XINPUT_GAMEPAD_DPAD_DOWN, PadDown},
    ButtonBit{XINPUT_GAMEPAD_DPAD_LEFT, PadLeft},
    ButtonBit{XINPUT_GAMEPAD_DPAD_RIGHT, PadRight},
};

constexpr const char* xinputLibraries[] = {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"};

} // namespace

XInputGetStateEntry loadXInput() {
    for (const char* name : xinputLibraries) {
        HMODULE library = LoadLibraryA(name);
        if (library == nullptr) {
            continue;
        }
        FARPROC found = GetProcAddress(library, "XInputGetState");
        if (found != nullptr) {
            // Through the one function type that converts to any other without a warning.
            return reinterpret_cast<XInputGetStateEntry>(reinterpret_cast<void (*)()>(found));
        }
        FreeLibrary(library);
    }
    return nullptr;
}

PadReading readingOf(const XINPUT_GAMEPAD& pad) {
    PadReading reading;
    for (const ButtonBit& entry : buttonBits) {
        if ((pad.wButtons & entry.button) != 0) {
            reading.buttons |= entry.bit;
        }
    }
    reading.stickX = pad.sThumbLX;
    // Negated as a 32-bit value, since -32768 becomes 32768, which 16 bits cannot hold.
    reading.stickY = -int32_t(pad.sThumbLY);
    // Multiplying first keeps the precision: 128 gives 4194176 / 255 = 16447, and 255 gives
    // exactly 32767.
    reading.leftTrigger = int32_t(pad.bLeftTrigger) * 32767 / 255;
    reading.rightTrigger = int32_t(pad.bRightTrigger) * 32767 / 255;
    return reading;
}

void XInputPads::poll(uint32_t nowMs, bool active, KeySources& keys) {
    if (getState_ == nullptr) {
        return;
    }
    // The unsigned difference survives a wrap of the clock: from 4294967000 to 704 is 1000 ms, so
    // a search is due.
    bool search = !searched_ || nowMs - lastSearchMs_ >= SearchIntervalMs;
    if (search) {
        searched_ = true;
        lastSearchMs_ = nowMs;
    }
    for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot) {
        // A slot skipped here reported an empty set in the poll that found it empty, so no key
        // stays held.
        if (!connected_[slot] && !search) {
            continue;
        }
        XINPUT_STATE state{};
        connected_[slot] = getState_(slot, &state) == ERROR_SUCCESS;
        KeySet held;
        if (connected_[slot] && active) {
            held = keysHeldBy(readingOf(state.Gamepad));
        }
        keys.hold(int(slot) + 1, held);
    }
}

} // namespace platform
