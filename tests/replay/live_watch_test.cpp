// live_watch_test.cpp -- a game played back while its chunks come, always up to the last tick
// come, goes tick for tick as the whole file does
#include <gtest/gtest.h>

#include <vector>

#include "game_state.h"
#include "live_chunk.h"
#include "player.h"
#include "scripted_game.h"

namespace {

using Bytes = std::vector<uint8_t>;

class StillClocks final : public Clocks {
  public:
    int64_t counterFrequency() override { return 60; }
    int64_t counterValue() override { return 0; }
    uint32_t milliseconds() override { return 0; }
};

struct WatchCase {
    uint32_t seed;
    int32_t skill;
    uint32_t maxTicks;
    int every; // frames between cuts
};

class LiveWatch : public testing::TestWithParam<WatchCase> {};

// The watcher runs every tick as soon as it has come (but the last, whose game-over frames come
// with the next chunk), so its player meets key runs, chime answers and game-over frames that
// later chunks lengthen, and voice draws that come after it reached their tick's neighbourhood.
TEST_P(LiveWatch, FollowsTheGameTickForTickAtTheEdge) {
    const WatchCase c = GetParam();
    Bytes opening;
    std::vector<Bytes> chunks;
    LiveCutter cutter;
    int frames = 0;
    ScriptedGame played = playScriptedGame(c.seed, c.skill, c.maxTicks, [&](const ReplayRecorder& r) {
        if (opening.empty())
            opening = LiveCutter::opening(r.soFar());
        if (++frames % c.every == 0 && cutter.hasNewTicks(r.soFar()))
            chunks.push_back(cutter.cut(r.soFar()));
    });
    chunks.push_back(cutter.cutLast(played.replay));

    std::vector<uint64_t> whole;
    VerifyResult full = verifyReplay(played.replay, [&](uint32_t, uint64_t d) { whole.push_back(d); });
    ASSERT_TRUE(full.matches);

    LiveAssembler live;
    std::string error;
    ASSERT_TRUE(live.open(opening.data(), opening.size(), error)) << error;
    StillClocks still;
    ReplayPlayer player(live.replay());
    installClocks(&still);
    installSoundCues(&player);
    player.begin();
    std::vector<uint64_t> watched;
    for (const Bytes& chunk : chunks) {
        ASSERT_TRUE(live.append(chunk.data(), chunk.size(), error)) << error;
        uint32_t edge = live.finished() || live.ticks() == 0 ? live.ticks() : live.ticks() - 1;
        while (player.ticksDone() < edge) {
            player.stepTick();
            watched.push_back(stateDigest());
        }
    }
    installSoundCues(nullptr);
    installClocks(nullptr);
    game.keys = nullptr;
    EXPECT_FALSE(player.outOfStep());
    ASSERT_EQ(watched.size(), whole.size());
    for (size_t t = 0; t < whole.size(); ++t)
        ASSERT_EQ(watched[t], whole[t]) << "tick " << t + 1;
}

// A game quit in play and games ending on the game-over screen, cut every frame and less often.
INSTANTIATE_TEST_SUITE_P(Games, LiveWatch,
                         testing::Values(WatchCase{2, 60, 20000, 1}, WatchCase{2, 0, 20000, 1},
                                         WatchCase{1, 0, 20000, 7}, WatchCase{11, 80, 15000, 15}));

} // namespace
