// secrets.h -- player keys and the moderator's token: made at random, kept only as hashes
#pragma once

#include <string>
#include <string_view>

#include "replay_file.h"

// 256 random bits from OpenSSL's generator, as 64 hex digits; shown to the player once.
std::string newPlayerKey();

// SHA-256 of a secret, as hex: what the board stores and compares instead of the secret.
std::string hashSecret(std::string_view secret);

// Compares two hashes in time that does not depend on where they differ.
bool sameHash(std::string_view a, std::string_view b);

// What makes two files "the same game": SHA-256 over the recorded game (start state, keys, sound
// answers and draws, frames, trailer) with the program version and platform left out, so the
// same game sent from another build or under another name is still one game.
std::string gameIdentity(const Replay& replay);
