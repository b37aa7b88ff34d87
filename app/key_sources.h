// key_sources.h -- which devices hold which keys, and the key messages the game sees of them
#pragma once

#include "platform.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>

// A set of virtual-key codes, one bit per KeyState entry.
using KeySet = std::bitset<256>;

// The keyboard and every game controller are sources of the same virtual keys. A key is down for
// the game while any source holds it, so a controller letting go of Up does not stop the thrust
// the keyboard still holds. Each platform layer owns one of these: it reports what each device
// holds, and hands the shell the KeyDown and KeyUp messages that come out, exactly as if one
// keyboard had pressed and released the keys. The shell and the game never learn of sources.
class KeySources {
  public:
    static constexpr int Keyboard = 0;
    // The keyboard and up to 31 controllers.
    static constexpr int MaxSources = 32;

    // One key of one source, as a key press or release arrives; keys past 255 are ignored, as
    // the shell ignores them.
    void press(int source, uint32_t key);
    void release(int source, uint32_t key);
    // Makes the source hold exactly these keys, as a polled device reports them; an empty set
    // lets go of everything it held, as when a controller is pulled out.
    void hold(int source, const KeySet& keys);
    // Every source holds nothing, and no message is made: the game's key state has just been
    // cleared with a new window, and devices announce again what they still hold.
    void reset();

    // The next message for the shell, oldest first: KeyDown when a key goes down for the game,
    // KeyUp when its last holder lets go. False when none is waiting.
    bool takeMessage(platform::WindowMessage& out);

  private:
    bool heldByAny(uint32_t key) const;
    void change(int source, uint32_t key, bool down);

    std::array<KeySet, MaxSources> held_{};
    std::deque<platform::WindowMessage> pending_;
};
