// random.cpp -- the linear congruential generator behind every random draw of the game
#include "random.h"

namespace {
uint32_t state = 1;
}

int32_t nextRandom() {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 32767u);
}

uint32_t randomState() {
    return state;
}

void setRandomState(uint32_t newState) {
    state = newState;
}
