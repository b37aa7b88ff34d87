// replay_bench.cpp -- what recording adds to a tick of play, and how fast a replay verifies
#include <benchmark/benchmark.h>

#include "game_session.h"
#include "hooks.h"
#include "player.h"
#include "recorder.h"

namespace {

class BenchClocks : public Clocks {
  public:
    int64_t counterFrequency() override { return 60; }
    int64_t counterValue() override { return tick; }
    uint32_t milliseconds() override { return 250; }
    int64_t tick = 0;
};

BenchClocks benchClock;
int32_t keys[KeyCount];

// A game in play, its keys changing every few ticks as a player's do. The game restarts when
// it ends so every measured tick is one of play.
void playTicks(benchmark::State& state, ReplayRecorder* recorder) {
    installClocks(&benchClock);
    installSoundCues(recorder);
    installTickObserver(recorder);
    int64_t frame = 0;
    auto start = [&] {
        resetSimulation();
        game.keys = keys;
        initGame();
        keys[KeySpace] = 1;
        benchClock.tick += 1;
        updateGame(16);
    };
    start();
    for (auto _ : state) {
        ++frame;
        keys[KeyLeft] = frame % 37 < 12;
        keys[KeyUp] = frame % 53 < 9;
        keys[KeySpace] = frame % 9 == 0;
        benchClock.tick += 1;
        updateGame(16);
        if (game.phase != GamePhase::Playing) {
            state.PauseTiming();
            if (recorder)
                recorder->finish();
            start();
            state.ResumeTiming();
        }
    }
    installTickObserver(nullptr);
    installSoundCues(nullptr);
    installClocks(nullptr);
    game.keys = nullptr;
}

void BM_TickUnrecorded(benchmark::State& state) {
    playTicks(state, nullptr);
}
BENCHMARK(BM_TickUnrecorded);

void BM_TickRecorded(benchmark::State& state) {
    ReplayRecorder recorder(nullptr, "bench", "linux", nullptr);
    playTicks(state, &recorder);
}
BENCHMARK(BM_TickRecorded);

// The recorder's own work for one tick of play, without the rules: the observer's two calls.
void BM_RecorderAlone(benchmark::State& state) {
    ReplayRecorder recorder(nullptr, "bench", "linux", nullptr);
    installClocks(&benchClock);
    installSoundCues(&recorder);
    installTickObserver(&recorder);
    resetSimulation();
    game.keys = keys;
    initGame();
    keys[KeySpace] = 1;
    benchClock.tick += 1;
    updateGame(16);
    int64_t n = 0;
    for (auto _ : state) {
        keys[KeyLeft] = ++n % 37 < 12;
        recorder.beforeTick();
        recorder.afterTick();
        if (n % 100000 == 0) {
            state.PauseTiming();
            recorder.finish(); // keeps the streams within their room
            game.phase = GamePhase::Title;
            recorder.beforeTick();
            game.phase = GamePhase::Playing;
            recorder.afterTick();
            state.ResumeTiming();
        }
    }
    installTickObserver(nullptr);
    installSoundCues(nullptr);
    installClocks(nullptr);
    game.keys = nullptr;
}
BENCHMARK(BM_RecorderAlone);

} // namespace
