// particles.h -- the drawing of the explosion particles held in the simulation's pool
#pragma once

// Draws every live particle as one point batch with alpha 1 - fade; leaves the colour opaque
// white. Called once per frame with the model-view matrix at identity.
void drawParticles();
