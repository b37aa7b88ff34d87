// saucer.cpp -- the saucers: arrival, crossing, aim and fire, and destruction
#include "saucer.h"

#include "bullet.h"
#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "particles.h"
#include "random.h"
#include "ship.h"

namespace {
constexpr int32_t BigSaucer = 1;
constexpr int32_t SmallSaucer = 2;
} // namespace

Saucer::Saucer() {
    fireTimer = 60;
    heading = 0;
}

void trySpawnSaucer() {
    // Saucers come only once the heartbeat has quickened below 42 ticks.
    if (!(game.beatInterval < 42.0f))
        return;
    if (randomBelow(3000) >= 5)
        return;
    int32_t index = createEntity(EntityKind::Saucer);
    if (index == 0)
        return;
    Entity& saucer = entity(index);
    saucer.y = static_cast<float>(randomBelow(480));
    saucer.owner = index;
    game.liveObjectCount += 1;
    // The class draw happens only once the beat is quicker than 24 ticks.
    if (game.beatInterval < 24.0f && randomBelow(100) < 40)
        saucer.setup(SmallSaucer);
    else
        saucer.setup(BigSaucer);
    if (randomBelow(10) < 5) {
        saucer.x = 670.0f;
        saucer.vx = -1.3f;
    } else {
        saucer.x = -30.0f;
        saucer.vx = 1.3f;
    }
    saucer.vy = 0.0f;
    game.saucerIndex = index;
}

void Saucer::setup(int32_t cls) {
    sizeClass = cls;
    if (cls == BigSaucer) {
        radius = 14;
        if (!isCuePlaying(CueSaucerBig))
            playCue(CueSaucerBig);
    } else {
        radius = 7;
        if (!isCuePlaying(CueSaucerSmall))
            playCue(CueSaucerSmall);
    }
}

void Saucer::update() {
    if (randomBelow(150) < 2)
        vy = static_cast<float>(randomBelow(3) * 2 - 2);
    x = x + vx;
    y = y + vy;
    // Only a vertical wrap: the saucer leaves at the far side.
    if (y < -radius)
        y = static_cast<float>(radius + 480);
    if (y > radius + 480)
        y = static_cast<float>(-radius);

    // The drone is restarted whenever it has ended.
    if (!isCuePlaying(CueSaucerBig) && radius == 14)
        playCue(CueSaucerBig);
    else if (!isCuePlaying(CueSaucerSmall) && radius == 7)
        playCue(CueSaucerSmall);

    scanForCollisions(*this, false);

    // Even a saucer destroyed by a rock in this update counts down, may fire a last shot and
    // runs the leaving test.
    if (fireTimer != 0)
        fireTimer -= 1;
    if (game.saucerShotIndex == 0 && fireTimer == 0) {
        int32_t angle;
        Ship* ship = currentShip();
        if (sizeClass != BigSaucer && ship && ship->active) {
            // The jitter is drawn y first, then x.
            auto aimY = static_cast<float>(double(ship->y) + (randomBelow(64) - 32));
            auto aimX = static_cast<float>(double(ship->x) + (randomBelow(64) - 32));
            angle = wholeDegrees(bearing(x, y, aimX, aimY));
        } else {
            angle = randomBelow(359);
        }
        int32_t shot = fireBullet(index, angle);
        game.saucerShotIndex = shot;
        if (shot != 0) {
            // The shot moves at 5 units per tick whatever the saucer's own motion.
            Entity& bullet = entity(shot);
            bullet.vx = static_cast<float>(double(bullet.vx) - double(vx));
            bullet.vy = static_cast<float>(double(bullet.vy) - double(vy));
        }
    }

    if ((vx < 0.0f && x < -30.0f) || (vx > 0.0f && x > 670.0f)) {
        removeEntity(index);
        if (game.saucerIndex == index)
            game.saucerIndex = 0;
    }
}

void Saucer::draw() {
    entityPainter().drawSaucer(*this);
}

int32_t Saucer::onStruckBy(int32_t striker) {
    EntityKind kind = entity(striker).entityKind();
    if (kind == EntityKind::Ship || kind == EntityKind::Bullet)
        destroySaucer();
    return 1;
}

int32_t Saucer::onStrike(int32_t target) {
    if (entity(target).entityKind() == EntityKind::Rock)
        destroySaucer();
    return 0;
}

int32_t Saucer::saucerClass() {
    return sizeClass;
}

void Saucer::destroySaucer() {
    spawnBurst(x, y);
    if (isCuePlaying(CueSaucerBig) && radius == 14)
        stopCue(CueSaucerBig);
    else if (isCuePlaying(CueSaucerSmall) && radius == 7)
        stopCue(CueSaucerSmall);
    removeEntity(index);
    // A new saucer may already hold the index slot of the session; only clear our own.
    if (game.saucerIndex == index)
        game.saucerIndex = 0;
    playCue(CueExplodeMedium);
}

void Saucer::cleanUp() {
    if (game.saucerIndex == index)
        game.saucerIndex = 0;
    game.liveObjectCount -= 1;
}
