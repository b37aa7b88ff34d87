// games.h -- the replays the board tests send: scripted games, and forged or damaged copies
#pragma once

#include <string>

#include "replay_file.h"

// The scripted player's game with this seed, at most maxTicks long, as the file's bytes; made
// once per test program and kept.
const Replay& scriptedGame(uint32_t seed, uint32_t maxTicks = 1500);
std::string replayBytes(const Replay& replay);

// The same game claiming 1000 more points, its checksum made right again.
std::string forgedScore(const Replay& replay);
// The same game as another build would send it: another platform string.
std::string fromPlatform(const Replay& replay, const std::string& platform);
// The same game with another program version.
std::string fromVersion(const Replay& replay, const std::string& version);
// A short game of its own for each n (two to three seconds of play), made anew each time and not
// kept: for the tests that send hundreds of distinct games.
std::string distinctGame(uint32_t n);
