// random.h -- the game's one pseudo-random generator, shared by every rule that draws a number
#pragma once

#include <cstdint>

// Returns the next integer in 0..32767. The state starts at 1 and is never seeded; the only
// variation between runs comes from resetToTitle discarding a clock-dependent count of results.
int32_t nextRandom();

// nextRandom() taken modulo n: what the rules call "random n".
inline int32_t randomBelow(int32_t n) {
    return nextRandom() % n;
}

// The raw generator state, for tests and tools that need to reproduce a sequence.
uint32_t randomState();
void setRandomState(uint32_t state);
