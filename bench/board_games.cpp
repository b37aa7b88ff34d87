// board_games.cpp -- writes distinct scripted games for the board benchmark to submit
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scripted_game.h"

// board_games DIR COUNT TICKS writes COUNT games of at most TICKS ticks as DIR/game_N.rbr.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: board_games DIR COUNT TICKS\n");
        return 2;
    }
    int count = std::atoi(argv[2]);
    auto ticks = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        ScriptedGame g = playScriptedGame(5000 + static_cast<uint32_t>(i), 97, ticks);
        std::vector<uint8_t> bytes = encodeReplay(g.replay);
        std::string path = std::string(argv[1]) + "/game_" + std::to_string(i) + ".rbr";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
            std::fprintf(stderr, "board_games: cannot write %s\n", path.c_str());
            return 1;
        }
        total += g.replay.ticks;
    }
    std::printf("%d games, %.0f ticks each on average\n", count, count ? double(total) / count : 0.0);
    return 0;
}
