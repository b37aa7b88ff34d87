// verify_worker.cpp -- the worker process: re-runs games sent by the board through the rules
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "player.h"
#include "replay_file.h"
#include "verify_pool.h"

namespace {
// A stream socket may hand over fewer bytes than asked for, so the loop moves p on until size
// reaches 0. End of input and a read error both give false; a size of 0 succeeds without reading.
bool readAll(int fd, void* data, size_t size) {
    auto p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The same lines as the --verify command gives, without a file's path.
std::string refusal(const Replay& replay, const VerifyResult& result) {
    if (result.outOfStep)
        return "the game does not follow its recording (the rules asked the sound layer more than "
               "it recorded)";
    char line[256];
    // snprintf cuts the text to 255 characters, well under the 4096 bytes beyond which
    // VerifyPool::ask rejects an answer.
    std::snprintf(line, sizeof line,
                  "the game played back differs from the recorded one (recorded score %" PRId32
                  " level %" PRId32 " ticks %" PRIu32 " digest %016" PRIx64
                  ", played digest %016" PRIx64 ")",
                  replay.finalScore, replay.finalLevel, replay.ticks, replay.finalDigest,
                  result.digest);
    return line;
}
} // namespace

int runVerifyWorker() {
    std::vector<uint8_t> bytes;
    for (;;) {
        uint32_t size;
        // The length is checked before it sizes the buffer. Leaving here ends the answers, which
        // ask reports as a failed verdict rather than a refused game.
        if (!readAll(0, &size, sizeof size) || size > ReplayMaxFileSize)
            return 0;
        bytes.resize(size);
        if (!readAll(0, bytes.data(), size))
            return 0;
        // Made afresh for each game: line must start empty, because an empty line is what marks
        // the game as verified below.
        Replay replay;
        std::string line;
        VerifyResult result;
        if (decodeReplay(bytes.data(), bytes.size(), replay, line)) {
            result = verifyReplay(replay);
            if (!result.matches)
                line = refusal(replay, result);
        }
        uint8_t verified = line.empty() ? 1 : 0;
        uint32_t lineSize = static_cast<uint32_t>(line.size());
        // Order and widths must match the reads in VerifyPool::ask: 1 + 4 + 4 + 4 + 4 = 17 bytes,
        // then lineSize bytes of text without a terminator.
        if (!writeAll(1, &verified, 1) || !writeAll(1, &result.score, 4) ||
            !writeAll(1, &result.level, 4) || !writeAll(1, &result.ticks, 4) ||
            !writeAll(1, &lineSize, 4) || !writeAll(1, line.data(), line.size()))
            return 0;
    }
}
