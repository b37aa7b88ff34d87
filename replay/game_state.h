// game_state.h -- the digest of the whole game state, and the state a recorded game starts from
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_session.h"
#include "../sim/particles.h" // beside render/particles.h on some include paths

// A 64-bit FNV-1a hash of everything the rules carry from one tick to the next: the session,
// the registry with every entity's fields, the particles, the generator and the tick clock.
// Each value is hashed as its little-endian bytes (floats by their bits), so every build that
// computes the same game computes the same digest. Free particle slots count by their marker
// alone: the rest of a free slot is overwritten whole before it is read again.
uint64_t stateDigest();

// What a game carries over from the title screen: everything startGame and startLevel do not set
// afresh. The title's rocks are not kept: the tick that starts a game removes them all and
// leaves the registry empty, so a game begun from an empty registry plays the same.
struct StartState {
    GameSession session; // window and keys are not kept
    ParticlePool particles;
    uint32_t randomState = 1;
    int64_t counterFrequency = 0;
};

// Takes the current state; called before every title tick, so it never allocates.
void captureStartState(StartState& into);

// Puts the simulation into the title phase of the start state, with an empty registry, ready
// for the tick that starts the game.
void applyStartState(const StartState& state);

// The byte form kept in a replay file. The reader checks every value against the range the rules
// can produce and returns false with a reason otherwise.
void writeStartState(const StartState& state, std::vector<uint8_t>& out);
bool readStartState(const uint8_t* data, size_t size, StartState& state, std::string& error);
