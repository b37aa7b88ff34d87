// frame.h -- the OpenGL state, the view mapping and the composition of every frame
#pragma once

#include <cstdint>

struct AppWindow;

// Stores the window and the key array in the session and sets the fixed OpenGL state.
// Called after every creation of a window and its context; always returns true.
bool initGraphics(AppWindow* window, const int32_t* keys);

// Maps the 640 x 480 playfield over a client area of the given size in pixels.
void resizeView(int32_t width, int32_t height);

// Draws one complete frame into the back buffer; the caller swaps.
void drawFrame();
