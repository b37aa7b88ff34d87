// busy_scene.h -- a crowded playing screen for the drawing benchmark and the pixel identity check
#pragma once

#include <cstdint>

// Puts a fresh game on the Playing screen with 40 rocks of every size and outline, five bullets, a
// small saucer, the thrusting ship, all 1000 particles live at every fade, three spare ships and a
// six-digit score, and sets the graphics up for a 640 x 480 view in the current context.
void buildBusyScene(const int32_t* keys);
