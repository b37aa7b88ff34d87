// draw_bench.cpp -- the cost of one frame of a busy scene beside a bare clear, offscreen
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include "entity.h"
#include "frame.h"
#include "game_session.h"
#include "offscreen_context.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"
#include "sim/particles.h"

namespace {

int32_t benchKeys[KeyCount] = {};

// 40 rocks of every size and outline, five bullets, a small saucer, the thrusting ship, all
// 1000 particles live, three spare ships and a six-digit score.
void buildBusyScene() {
    resetSimulation();
    initGraphics(nullptr, benchKeys);
    resizeView(640, 480);
    game.phase = GamePhase::Playing;
    game.lives = 3;
    game.score = 123450;
    game.thrusting = 1;
    for (int32_t i = 0; i < 40; ++i) {
        Rock& rock = static_cast<Rock&>(entity(createEntity(EntityKind::Rock)));
        rock.x = static_cast<float>(20 + (i % 8) * 80);
        rock.y = static_cast<float>(40 + (i / 8) * 90);
        rock.variant = i % 4;
        rock.rockSize = static_cast<float>(1 + i % 3);
    }
    for (int32_t i = 0; i < 5; ++i) {
        Entity& bullet = entity(createEntity(EntityKind::Bullet));
        bullet.x = static_cast<float>(100 + 90 * i);
        bullet.y = 300.0f;
    }
    Saucer& saucer = static_cast<Saucer&>(entity(createEntity(EntityKind::Saucer)));
    saucer.x = 500.0f;
    saucer.y = 120.0f;
    saucer.sizeClass = 2;
    Ship& ship = static_cast<Ship&>(entity(createEntity(EntityKind::Ship)));
    ship.x = 320.0f;
    ship.y = 240.0f;
    ship.heading = 45;
    ship.flameCounter = 3;
    for (int32_t i = 0; i < ParticleCapacity; ++i) {
        Particle& p = particlePool.particles[i];
        p = Particle{};
        p.lifetime = 30;
        p.fadeStart = 20;
        p.x = static_cast<float>(1 + (i * 37) % 638);
        p.y = static_cast<float>(1 + (i * 53) % 478);
        p.red = p.green = p.blue = 1.0f;
        p.fade = static_cast<float>(i % 10) / 10.0f;
    }
}

// Builds the scene in the context, or marks the benchmark failed when there is no context.
bool readyForScene(benchmark::State& state, const OffscreenContext& context) {
    if (!context.ok()) {
        state.SkipWithError(context.error().c_str());
        return false;
    }
    buildBusyScene();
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
