// sim_bench.cpp -- the cost of one tick of a busy scene, and the plain simulation rate
#include <benchmark/benchmark.h>

#include "bullet.h"
#include "entity.h"
#include "game_session.h"
#include "hooks.h"
#include "particles.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"

namespace {

class BenchClocks : public Clocks {
  public:
    int64_t counterFrequency() override { return 3600; }
    int64_t counterValue() override { return 60 * tick + 30; }
    uint32_t milliseconds() override { return 0; }
    int64_t tick = 0;
};

BenchClocks benchClock;
int32_t keys[KeyCount];

// Level 7 or later with about 40 rocks, four player shots, a saucer with its shot in flight
// and several hundred live particles.
void buildBusyScene() {
    installClocks(&benchClock);
    resetSimulation();
    game.keys = keys;
    initGame();
    keys[KeySpace] = 1;
    benchClock.tick += 1;
    updateGame(16);
    keys[KeySpace] = 0;
    game.level = 7;
    while (true) {
        int32_t count = 0;
        for (int32_t r : entityTable.rockSlots)
            count += r != 0;
        if (count >= 40)
            break;
        spawnRock();
    }
    for (int i = 0; i < 4; ++i) {
        fireBullet(game.shipIndex, i * 90);
    }
    int32_t saucer = createEntity(EntityKind::Saucer);
    entity(saucer).owner = saucer;
    entity(saucer).setup(2);
    entity(saucer).x = 100.0f;
    entity(saucer).y = 100.0f;
    entity(saucer).vx = 1.3f;
    game.saucerIndex = saucer;
    game.liveObjectCount += 1;
    game.saucerShotIndex = fireBullet(saucer, 45);
    for (int i = 0; i < 60; ++i)
        spawnBurst(50.0f + i * 9.0f, 240.0f);
}

// Restores the scene every so often so that it stays busy: bullets expire and rocks break.
void BM_BusyTick(benchmark::State& state) {
    buildBusyScene();
    int n = 0;
    for (auto _ : state) {
        if (++n % 30 == 0) {
            state.PauseTiming();
            buildBusyScene();
            state.ResumeTiming();
        }
        runTick();
    }
    installClocks(nullptr);
}
BENCHMARK(BM_BusyTick);

// A whole session as it plays: the title screen, then ticks of play driven by the catch-up.
void BM_SimulationRate(benchmark::State& state) {
    installClocks(&benchClock);
    resetSimulation();
    game.keys = keys;
    initGame();
    int64_t ticks = 0;
    for (auto _ : state) {
        keys[KeySpace] = (ticks / 7) % 2;
        keys[KeyLeft] = (ticks / 50) % 2;
        benchClock.tick += 1;
        updateGame(16);
        ++ticks;
    }
    state.counters["ticks_per_second"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    installClocks(nullptr);
}
BENCHMARK(BM_SimulationRate);

} // namespace
