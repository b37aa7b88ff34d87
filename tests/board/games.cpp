// games.cpp -- scripted games kept for the board tests, and the copies made from them
#include "games.h"

#include <map>
#include <mutex>

#include "scripted_game.h"

namespace {
// The game's rules keep their state in globals: one game is played at a time.
std::mutex playing;
} // namespace

const Replay& scriptedGame(uint32_t seed, uint32_t maxTicks) {
    static std::map<std::pair<uint32_t, uint32_t>, Replay> games;
    std::lock_guard lock(playing);
    auto key = std::make_pair(seed, maxTicks);
    auto it = games.find(key);
    if (it == games.end())
        it = games.emplace(key, playScriptedGame(seed, 80, maxTicks).replay).first;
    return it->second;
}

std::string replayBytes(const Replay& replay) {
    std::vector<uint8_t> bytes = encodeReplay(replay);
    return std::string(bytes.begin(), bytes.end());
}

std::string forgedScore(const Replay& replay) {
    Replay forged = replay;
    forged.finalScore += 1000;
    return replayBytes(forged);
}

std::string fromPlatform(const Replay& replay, const std::string& platform) {
    Replay copy = replay;
    copy.platform = platform;
    return replayBytes(copy);
}

std::string distinctGame(uint32_t n) {
    std::lock_guard lock(playing);
    return replayBytes(playScriptedGame(100000 + n, 80, 120 + n % 60).replay);
}

std::string fromVersion(const Replay& replay, const std::string& version) {
    Replay copy = replay;
    copy.programVersion = version;
    return replayBytes(copy);
}
