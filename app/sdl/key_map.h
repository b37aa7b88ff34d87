// key_map.h -- SDL keys to the Windows virtual-key codes that KeyState is indexed by
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

namespace platform {

// The virtual-key code of an SDL key, or 0 for a key that has none (and so changes nothing).
// Letters and digits follow the keyboard layout, as Windows virtual keys do.
int32_t virtualKeyFor(SDL_Keycode key);

// Keys that Windows delivers as system keys rather than key presses: Alt itself, F10, and any key
// pressed while Alt is held. The game never sees these go down.
bool isSystemKey(SDL_Keycode key, uint16_t modifiers);

} // namespace platform
