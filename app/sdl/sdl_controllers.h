// sdl_controllers.h -- game controllers through SDL's game-controller layer, read as keys
#pragma once

#include "key_sources.h"

#include <SDL2/SDL_events.h>

namespace platform {

// Starts SDL's game-controller layer, which recognises controllers by its own built-in mapping
// database. False where it cannot start; the game then has the keyboard alone.
bool openControllers();

// Opens a controller as it is plugged in (SDL announces those present at start the same way) and
// closes one as it is pulled out, when it lets go of every key it held. True for every event
// about controllers; their buttons and sticks are read by pollControllers instead.
bool handleControllerEvent(const SDL_Event& event, KeySources& keys);

// Reads every open controller and reports the keys it holds (see pad_layout.h). Called whenever
// no event is waiting, so each frame sees the controllers as they are. SDL keeps a controller
// from pressing anything while no window of the program has the keyboard.
void pollControllers(KeySources& keys);

} // namespace platform
