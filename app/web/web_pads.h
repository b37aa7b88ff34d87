// web_pads.h -- the page's game controllers, read through the browser's Gamepad API
#pragma once

#include "key_sources.h"

namespace platform {

// Reads every controller the page sees and makes each the holder of the keys the layout gives
// its state (pad_layout.h); a controller gone from the page, or every one while the page has no
// focus, holds nothing. Controller n is key source n + 1, the keyboard being source 0.
void readPads(KeySources& keys);

} // namespace platform
