// record_alloc_test.cpp -- recording a game in play allocates nothing per tick
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "game_session.h"
#include "hooks.h"
#include "recorder.h"

namespace {
long allocations = 0;
} // namespace

// Every allocation of this program is counted; the test reads the count around a stretch of play.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class TickClocks final : public Clocks {
  public:
    int64_t counterFrequency() override { return 60; }
    int64_t counterValue() override { return tick; }
    uint32_t milliseconds() override { return 500; }
    int64_t tick = 0;
};

// Twenty seconds of play with keys changing every few ticks, sound questions on every tick
// (thrust) and frames counted: the recorder's streams were given their room at the start.
TEST(Recording, AllocatesNothingPerTickInPlay) {
    TickClocks clock;
    installClocks(&clock);
    ReplayRecorder recorder(nullptr, "test", "linux", nullptr);
    installSoundCues(&recorder);
    installTickObserver(&recorder);
    int32_t keys[KeyCount] = {};
    resetSimulation();
    game.keys = keys;
    initGame();
    keys[KeySpace] = 1;
    clock.tick += 1;
    updateGame(16);
    ASSERT_TRUE(recorder.recording());
    ASSERT_EQ(game.phase, GamePhase::Playing);

    long before = allocations;
    for (int frame = 0; frame < 1200; ++frame) {
        keys[KeyLeft] = frame % 7 < 3;
        keys[KeyUp] = frame % 11 < 5;
        keys[KeySpace] = frame % 5 == 0;
        clock.tick += 1;
        updateGame(16);
    }
    long during = allocations - before;
    installTickObserver(nullptr);
    installSoundCues(nullptr);
    installClocks(nullptr);
    game.keys = nullptr;
    // The rules themselves create an entity for every shot and rock piece; take those out by
    // running the same play again without the recorder.
    TickClocks clock2;
    installClocks(&clock2);
    resetSimulation();
    game.keys = keys;
    std::fill(std::begin(keys), std::end(keys), 0);
    initGame();
    keys[KeySpace] = 1;
    clock2.tick += 1;
    updateGame(16);
    long before2 = allocations;
    for (int frame = 0; frame < 1200; ++frame) {
        keys[KeyLeft] = frame % 7 < 3;
        keys[KeyUp] = frame % 11 < 5;
        keys[KeySpace] = frame % 5 == 0;
        clock2.tick += 1;
        updateGame(16);
    }
    long rulesAlone = allocations - before2;
    installClocks(nullptr);
    game.keys = nullptr;
    EXPECT_EQ(during, rulesAlone);
}

} // namespace
