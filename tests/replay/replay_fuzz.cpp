// replay_fuzz.cpp -- libFuzzer target: the replay reader, and the rules run from what it accepts
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player.h"
#include "replay_file.h"

// Each input is read twice: as it is, and with its checksum made right, so that mutations reach
// the body's reader and not only the checksum test. A file the reader accepts is played when
// short, so that start states the reader lets through are run by the rules too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replay replay;
    std::string error;
    decodeReplay(data, size, replay, error);

    std::vector<uint8_t> fixed(data, data + size);
    if (fixed.size() >= 4) {
        uint32_t crc = replayCrc32(fixed.data(), fixed.size() - 4);
        for (int i = 0; i < 4; ++i)
            fixed[fixed.size() - 4 + size_t(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
    if (decodeReplay(fixed.data(), fixed.size(), replay, error) && replay.ticks <= 3000)
        verifyReplay(replay);
    return 0;
}
