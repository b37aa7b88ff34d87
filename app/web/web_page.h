// web_page.h -- what the page's events become for the shell: key, size and full-screen messages
#pragma once

#include "../platform.h"

#include <cstdint>

namespace platform {

// The keyboard's press or release by virtual-key code. It holds keys beside the controllers
// (web_pads.h): the shell's window procedure sees a key go down when the first of them holds it
// and up when the last lets go. Presses with Alt held, Alt itself and F10 are system keys, as on
// the desktop. Codes outside 1..255 are dropped.
void postKey(int32_t virtualKey, bool down, bool altHeld);

// The page's touch controls hold exactly these keys: bit i of the mask for the i-th of Left,
// Right, Up, Space, Shift, P and Esc. They hold keys beside the keyboard and the controllers.
void postTouchKeys(uint32_t mask);

// Called while the start-up question waits, once it is on the screen: the program makes ready
// here what it needs after the answer (the page's layer makes its WebGL context there itself).
void setQuestionWarmUp(void (*warmUp)());

// The canvas was shown at a new size in pixels (Restored), or the page was hidden (Minimized).
void postSize(SizeKind kind, int32_t width, int32_t height);

// The browser left full screen by itself (the player's own gesture): the shell switches back to
// the page as if F1 had been pressed.
void postLeftFullscreen();

} // namespace platform
