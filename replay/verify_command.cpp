// verify_command.cpp -- loading, verifying and reporting on one replay file
#include "verify_command.h"

#include <cinttypes>
#include <string>

#include "player.h"
#include "replay_file.h"

// Loads one replay file, plays it through the rules and turns the outcome into text and an exit
// status. A file that does not load ends the command before any tick runs. Otherwise the played
// score, level and ticks go to out even when they differ from the trailer, and the reason for a
// mismatch goes to err. Returns 0 for a match and 1 for either failure.
int verifyCommand(const char* path, bool trace, std::FILE* out, std::FILE* err) {
    Replay replay;
    std::string error;
    if (!loadReplayFile(path, replay, error)) {
        std::fprintf(err, "rockblast: %s: %s\n", path, error.c_str());
        return 1;
    }
    // Left empty unless trace is set, which verifyReplay takes as no callback.
    std::function<void(uint32_t, uint64_t)> perTick;
    if (trace) {
        perTick = [out](uint32_t tick, uint64_t digest) {
            std::fprintf(out, "%" PRIu32 " %016" PRIx64 "\n", tick, digest);
        };
    }
    VerifyResult result = verifyReplay(replay, perTick);
    std::fprintf(out, "score %" PRId32 " level %" PRId32 " ticks %" PRIu32 "\n", result.score,
                 result.level, result.ticks);
    if (result.matches)
        return 0;
    if (result.outOfStep)
        std::fprintf(err, "rockblast: %s: the game does not follow its recording (%s)\n", path,
                     "the rules asked the sound layer more than it recorded");
    else
        std::fprintf(err,
                     "rockblast: %s: the game played back differs from the recorded one "
                     "(recorded score %" PRId32 " level %" PRId32 " ticks %" PRIu32 " digest %016" PRIx64
                     ", played digest %016" PRIx64 ")\n",
                     path, replay.finalScore, replay.finalLevel, replay.ticks, replay.finalDigest,
                     result.digest);
    return 1;
}
