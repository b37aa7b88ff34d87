// draw_bench.cpp -- the cost of one frame of a busy scene beside a bare clear, offscreen
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include "busy_scene.h"
#include "frame.h"
#include "game_session.h"
#include "offscreen_context.h"

namespace {

int32_t benchKeys[KeyCount] = {};

// Builds the scene in the context, or marks the benchmark failed when there is no context.
bool readyForScene(benchmark::State& state, const OffscreenContext& context) {
    if (!context.ok()) {
        state.SkipWithError(context.error().c_str());
        return false;
    }
    buildBusyScene(benchKeys);
    return true;
}

void BM_BareClear(benchmark::State& state) {
    OffscreenContext context(640, 480);
    if (!readyForScene(state, context))
        return;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
    resetSimulation();
}
BENCHMARK(BM_BareClear)->Unit(benchmark::kMicrosecond);

void BM_DrawFrameBusyScene(benchmark::State& state) {
    OffscreenContext context(640, 480);
    if (!readyForScene(state, context))
        return;
    for (auto _ : state) {
        drawFrame();
        glFinish();
    }
    resetSimulation();
}
BENCHMARK(BM_DrawFrameBusyScene)->Unit(benchmark::kMicrosecond);

} // namespace
