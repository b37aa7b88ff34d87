// replay_codec.h -- the key stream's run coding, shared by the replay file and the live chunks
#pragma once

#include <cstdint>
#include <vector>

#include "byte_io.h"
#include "replay_file.h"

// One key run written against the keys held before it: a single key pressed or released takes a
// byte (or a marker and a varint for a long run), any other change the whole mask.
void putKeyRun(std::vector<uint8_t>& out, uint32_t held, const Run& r);
// Reads one run; false for an unknown marker or a run of 0 or over ReplayMaxTicks ticks.
bool readKeyRun(ByteReader& in, uint32_t held, Run& r);
