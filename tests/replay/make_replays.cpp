// make_replays.cpp -- writes the scripted games the cross-build test verifies, and says what they hold
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "scripted_game.h"

namespace {
struct Plan {
    uint32_t seed;
    int32_t skill;
    uint32_t maxTicks;
};
// Players from clumsy to careful; the careful ones live long, reach later levels and meet
// both saucers; the last ones are cut short by Esc.
constexpr Plan plans[] = {
    {101, 20, 40000}, {102, 70, 40000}, {103, 90, 60000}, {104, 95, 60000},
    {105, 97, 30000}, {106, 85, 8000},
};
} // namespace

// make_replays DIR writes the cross-build games; make_replays DIR --short writes one game of
// about 800 ticks, the fuzzer's seed.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_replays DIR [--short]\n");
        return 2;
    }
    const Plan shortGame[] = {{7, 60, 800}};
    bool onlyShort = argc == 3 && std::string(argv[2]) == "--short";
    uint64_t total = 0;
    for (const Plan& plan : onlyShort ? std::span<const Plan>(shortGame) : std::span<const Plan>(plans)) {
        ScriptedGame g = playScriptedGame(plan.seed, plan.skill, plan.maxTicks);
        std::string path = std::string(argv[1]) + "/game" + std::to_string(plan.seed) + ".rbr";
        std::vector<uint8_t> bytes = encodeReplay(g.replay);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
            std::fprintf(stderr, "make_replays: cannot write %s\n", path.c_str());
            return 1;
        }
        total += g.replay.ticks;
        std::printf("%s: %u ticks, %zu bytes, score %d, level %d, saucers %d big %d small, "
                    "%d jumps, %d extra ships, %d catch-up frames, %d voice draws\n",
                    path.c_str(), g.replay.ticks, bytes.size(), g.replay.finalScore, g.maxLevel,
                    g.bigSaucers, g.smallSaucers, g.hyperspaceJumps, g.extraShips,
                    g.catchUpFrames, g.voiceDraws);
    }
    std::printf("%llu ticks in all\n", static_cast<unsigned long long>(total));
    return 0;
}
