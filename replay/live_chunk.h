// live_chunk.h -- a game sent while it is played: its opening, then numbered chunks of its ticks
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "replay_file.h"

// No honest chunk comes near this: half a second of play is a few bytes, and a client that could
// not send for a minute sends about a kilobyte. Whoever keeps chunks may set a smaller limit.
constexpr size_t LiveChunkMaxBytes = 64 * 1024;

// Cuts a game into chunks on the player's side. Fed the recorder's game so far between two ticks
// (ReplayRecorder::soFar), it returns the bytes of everything recorded since the previous cut that
// can no longer change; what may still grow (the run of the keys held, the chime's last answer
// run, the game-over frames of the last tick) goes out as a continuation in a later chunk.
class LiveCutter {
  public:
    // The opening of the game the recorder is recording: the file's bytes before its keys.
    static std::vector<uint8_t> opening(const Replay& soFar);
    // The next chunk. It may carry no tick (a frame that ran none); such a chunk need not be sent.
    std::vector<uint8_t> cut(const Replay& soFar);
    // The last chunk, from the game as the recorder hands it over at its end: the rest of its
    // streams and the trailer.
    std::vector<uint8_t> cutLast(const Replay& finished);
    // Whether the game so far has ticks that no chunk has carried yet.
    bool hasNewTicks(const Replay& soFar) const { return soFar.ticks != ticksCut; }
    uint32_t ticks() const { return ticksCut; }

  private:
    std::vector<uint8_t> encode(const Replay& r, bool last);

    size_t keyRuns = 0;
    uint32_t lastKeyRun = 0;
    size_t answerRuns = 0;
    uint32_t lastAnswerRun = 0;
    size_t draws = 0;
    size_t frameRuns = 0;
    uint32_t lastFrameRun = 0;
    uint32_t ticksCut = 0;
};

// Puts a game back together from its opening and its chunks, on the board and in a watcher. Every
// chunk is hostile input: it is read whole and checked (its size, its tick counts, the value
// ranges the replay reader allows) before it changes anything, and allocation stays within what
// the bytes received bound. The game assembled from an honest player's chunks encodes to exactly
// the file the player keeps.
class LiveAssembler {
  public:
    // False with one line in error for an opening the replay reader would refuse.
    bool open(const uint8_t* data, size_t size, std::string& error);
    // Appends the next chunk, or leaves the game as it was and says why in one line.
    bool append(const uint8_t* data, size_t size, std::string& error);

    bool opened() const { return isOpen; }
    // The last chunk, with the trailer, has come.
    bool finished() const { return isFinished; }
    const Replay& replay() const { return game; }
    uint32_t ticks() const { return game.ticks; }
    uint32_t chunks() const { return chunkCount; }

  private:
    Replay game;
    bool isOpen = false;
    bool isFinished = false;
    uint32_t chunkCount = 0;
    size_t bytesIn = 0;
    uint64_t drawTick = 0;
    uint64_t frameTicks = 0;
};
