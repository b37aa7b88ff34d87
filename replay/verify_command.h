// verify_command.h -- the --verify command shared by the game and the console verifier
#pragma once

#include <cstdio>

// Reads the replay at path, runs it through the rules and prints its score, level and ticks to
// out; with trace, first one line per tick: the tick and the state digest in hex. Returns 0 when
// all match the file's trailer, otherwise 1 after one plain line on err saying why.
int verifyCommand(const char* path, bool trace, std::FILE* out, std::FILE* err);
