// replay_file.h -- a recorded game in memory, and its versioned binary file form
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game_state.h"

// The keys the rules read, one bit each, in this order.
constexpr int32_t ReplayKeys[] = {KeyLeft, KeyRight, KeyUp, KeySpace, KeyShift, KeyP, KeyEscape, KeyF1};

// One value that holds for `run` ticks (or answers, or frames) in a row.
struct Run {
    uint32_t value = 0;
    uint32_t run = 0;
};

// A draw made by the play call that was the `nth` (from 0) of cue `cue` in its tick, `tickGap`
// ticks after the tick of the previous draw (or after the first tick).
struct VoiceDraw {
    uint32_t tickGap = 0;
    uint32_t cue = 0;
    uint32_t nth = 0;
};

struct Replay {
    std::string programVersion;
    std::string platform;
    StartState start;
    // The keys held on each tick, as a bit mask over ReplayKeys.
    std::vector<Run> keys;
    // The sound layer's answers to "is the extra-ship chime playing?", the one answer about
    // sound the rules keep (the chimes wait for each other): runs of false and true
    // alternating, false first (a run may be empty).
    std::vector<uint32_t> chimeAnswers;
    // The play calls on which the sound layer drew from the game's generator because every
    // voice of the cue was busy.
    std::vector<VoiceDraw> voiceDraws;
    // For each tick that ends on the game-over screen, the frames drawn after it while the
    // screen still counted them.
    std::vector<Run> overFrames;
    // The trailer: how the game ended.
    int32_t finalScore = 0;
    int32_t finalLevel = 0;
    uint32_t ticks = 0;
    uint64_t finalDigest = 0;
};

constexpr uint32_t ReplayFormatVersion = 1;
constexpr size_t ReplayMaxFileSize = 4u << 20;
// Fifteen days of play at 60 ticks a second: more than any file of ReplayMaxFileSize can hold
// with keys that change, and a bound that keeps a verify run finite.
constexpr uint32_t ReplayMaxTicks = 1u << 26;

std::vector<uint8_t> encodeReplay(const Replay& replay);

// What a file holds before its keys: magic, versions, platform and start state. A live game
// opens with these bytes; its keys follow in chunks (live_chunk.h).
constexpr size_t ReplayMaxOpeningSize = 8 + 2 + 2 * 33 + 4 + 64 * 1024;
std::vector<uint8_t> encodeReplayOpening(const Replay& replay);
// Reads an opening as decodeReplay reads a file's first part, and leaves the streams empty.
bool decodeReplayOpening(const uint8_t* data, size_t size, Replay& replay, std::string& error);

// Reads a file's bytes. On failure returns false and sets error to one line saying why (truncated,
// corrupt, not a replay, another version, too large). Nothing is allocated beyond what the
// bytes themselves bound.
bool decodeReplay(const uint8_t* data, size_t size, Replay& replay, std::string& error);

// The same without the checksum test, for the fuzzer to reach the body.
bool decodeReplayUnchecked(const uint8_t* data, size_t size, Replay& replay, std::string& error);

// CRC-32 as zlib computes it; tableCrc32 is the same sum without zlib.
uint32_t replayCrc32(const uint8_t* data, size_t size);
uint32_t tableCrc32(const uint8_t* data, size_t size);

// Reads a whole file (at most ReplayMaxFileSize bytes) and decodes it.
bool loadReplayFile(const std::string& path, Replay& replay, std::string& error);
