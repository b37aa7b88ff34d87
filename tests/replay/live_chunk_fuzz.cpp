// live_chunk_fuzz.cpp -- libFuzzer target: the live chunk assembler fed hostile chunks after a true opening
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "live_chunk.h"
#include "scripted_game.h"

// Each input is a run of chunks, each behind a two-byte length, after the opening of a short
// recorded game. A chunk refused must leave the game as it was: the next one is still tried, and
// whatever the assembler accepts must encode to a file the replay reader takes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> opening = LiveCutter::opening(playScriptedGame(1, 0, 200).replay);
    LiveAssembler a;
    std::string error;
    if (!a.open(opening.data(), opening.size(), error))
        __builtin_trap();
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        a.append(data + at, n, error);
        at += n;
    }
    if (a.finished()) {
        std::vector<uint8_t> file = encodeReplay(a.replay());
        Replay back;
        if (file.size() <= ReplayMaxFileSize && !decodeReplay(file.data(), file.size(), back, error))
            __builtin_trap();
    }
    return 0;
}
