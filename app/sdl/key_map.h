// key_map.h -- SDL keys to the Windows virtual-key codes that KeyState is indexed by
#pragma once

#include "platform.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_keyboard.h>

#include <cstdint>

namespace platform {

// The virtual-key code of an SDL key with these modifiers held, or 0 for a key that has none (and
// so changes nothing). Letters and digits follow the keyboard layout, as Windows virtual keys do,
// and the keypad follows Num Lock (KMOD_NUM) as on Windows: digits with it on, arrows without.
int32_t virtualKeyFor(SDL_Keycode key, uint16_t modifiers);

// Keys that Windows delivers as system keys rather than key presses: Alt itself, F10, and any key
// pressed while Alt is held. The game never sees these go down.
bool isSystemKey(SDL_Keycode key, uint16_t modifiers);

// The message a key event becomes: a press or release by virtual-key code, a system key press,
// or for Alt+F4 the close request Windows makes of it. Releases always count, Alt or not, so that
// no key stays down in the game, and a release gives the code its press gave, whatever Num Lock
// or another modifier did in between. Keys without a code give Other.
WindowMessage keyMessage(const SDL_KeyboardEvent& event);

} // namespace platform
