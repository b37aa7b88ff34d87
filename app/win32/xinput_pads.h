// xinput_pads.h -- up to four XInput controllers, found at run time and polled, read as keys
#pragma once

#include "key_sources.h"
#include "pad_layout.h"

#include <windows.h>

#include <xinput.h>

#include <array>
#include <cstdint>

namespace platform {

// The signature of XInputGetState, through which the controllers are read; tests hand in their
// own in its place.
using XInputGetStateEntry = DWORD(WINAPI*)(DWORD userIndex, XINPUT_STATE* state);

// XInputGetState from the first of the system's XInput libraries there is: xinput1_4.dll
// (Windows 8 on), xinput1_3.dll (the DirectX runtime), xinput9_1_0.dll (Vista on). Null where
// there is none, and the game then has the keyboard alone. The library stays loaded for the run.
XInputGetStateEntry loadXInput();

// One XInput controller on the common scale: its stick's y grows upward and its triggers run to
// 255, both turned round and stretched here.
PadReading readingOf(const XINPUT_GAMEPAD& pad);

// Makes the platform layer read its controllers through this entry point from now on; null reads
// none. registerClass installs the one loadXInput finds; tests install their own after it.
void useXInput(XInputGetStateEntry getState);

// The four controller slots of XInput, polled: slot i is key source i + 1.
class XInputPads {
  public:
    // Empty slots are asked again only this often, as XInput can take long to answer for a
    // controller that is not there.
    static constexpr uint32_t SearchIntervalMs = 1000;

    explicit XInputPads(XInputGetStateEntry getState = nullptr) : getState_(getState) {}

    // Reads every connected controller, and the empty slots when their time has come, and
    // reports the keys each holds. A controller pulled out, or any controller while the game's
    // window is not the active one, holds nothing.
    void poll(uint32_t nowMs, bool active, KeySources& keys);

  private:
    XInputGetStateEntry getState_;
    std::array<bool, XUSER_MAX_COUNT> connected_{};
    bool searched_ = false;
    uint32_t lastSearchMs_ = 0;
};

} // namespace platform
