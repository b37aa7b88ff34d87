// busy_scene.cpp -- the crowded playing screen drawn by the benchmark and the pixel identity check
#include "busy_scene.h"

#include "entity.h"
#include "frame.h"
#include "game_session.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"
#include "sim/particles.h"

// Builds a fixed, repeatable screen with no random input: every position, size and fade comes from
// a loop index or a constant. The simulation is reset and the graphics set up first, then entities
// and particles are written over that clean state. An OpenGL context has to be current on entry.
void buildBusyScene(const int32_t* keys) {
    resetSimulation();
    initGraphics(nullptr, keys);
    resizeView(640, 480);
    game.phase = GamePhase::Playing;
    game.lives = 3;
    game.score = 123450;
    game.thrusting = 1;
    for (int32_t i = 0; i < 40; ++i) {
        // The cast is unchecked, so the kind passed to createEntity must match the type cast to.
        Rock& rock = static_cast<Rock&>(entity(createEntity(EntityKind::Rock)));
        // Eight columns by five rows: i = 39 gives column 7, row 4, so x = 580 and y = 400.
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
        // The steps 37 and 53 scatter neighbours while the remainder keeps them in view: i = 20
        // gives x = 1 + 740 % 638 = 103.
        p.x = static_cast<float>(1 + (i * 37) % 638);
        p.y = static_cast<float>(1 + (i * 53) % 478);
        p.red = p.green = p.blue = 1.0f;
        p.fade = static_cast<float>(i % 10) / 10.0f;
    }
}
