// ship.cpp -- the player's ship: controls, motion, collisions, death and scoring
#include "ship.h"

#include "bullet.h"
#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "particles.h"
#include "spawn_probe.h"

namespace {
constexpr int32_t MaxPlayerShots = 4;
constexpr int32_t HyperspaceTicks = 30;
constexpr int32_t RespawnTicks = 60;
} // namespace

int32_t pointsFor(Entity& target) {
    switch (target.entityKind()) {
    case EntityKind::Rock:
        switch (target.size(0)) {
        case 3:
            return 20;
        case 2:
            return 50;
        case 1:
            return 100;
        default:
            return 0;
        }
    case EntityKind::Saucer:
        return target.saucerClass() == 1 ? 200 : 1000;
    default:
        return 0;
    }
}

Ship* currentShip() {
    return static_cast<Ship*>(entityAt(game.shipIndex));
}

void placeShip(int32_t x, int32_t y) {
    Ship* ship = currentShip();
    if (!ship)
        return;
    ship->x = static_cast<float>(x);
    ship->y = static_cast<float>(y);
    ship->heading = 90;
    ship->radius = 10;
    ship->owner = game.shipIndex;
    ship->active = 1;
    ship->vx = 0.0f;
    ship->vy = 0.0f;
}

void playerControls() {
    Ship* ship = currentShip();
    // While paused or out of play the latches and the thrust state are left as they were.
    if (game.paused == 0 && ship && ship->active) {
        if (keyDown(KeyLeft)) {
            ship->heading -= 5;
            if (ship->heading < 0)
                ship->heading += 360;
        }
        if (keyDown(KeyRight)) {
            ship->heading += 5;
            if (ship->heading >= 360)
                ship->heading -= 360;
        }
        if (keyDown(KeyUp)) {
            // The nose points along (-cos, -sin) of the heading.
            const double thrust = 0.05f;
            ship->vx =
                static_cast<float>(double(ship->vx) - double(cosTable[ship->heading]) * thrust);
            ship->vy =
                static_cast<float>(double(ship->vy) - double(sinTable[ship->heading]) * thrust);
            if (!isCuePlaying(CueThrust))
                playCue(CueThrust);
            game.thrusting = 1;
        } else {
            if (isCuePlaying(CueThrust))
                stopCue(CueThrust);
            game.thrusting = 0;
        }
        if (keyDown(KeySpace)) {
            if (game.fireKeyLatch == 0) {
                if (game.playerShotsInFlight < MaxPlayerShots)
                    fireBullet(game.shipIndex, (ship->heading + 180) % 360);
                game.fireKeyLatch = 1; // set whether or not a shot left
            }
        } else {
            game.fireKeyLatch = 0;
        }
        if (keyDown(KeyShift)) {
            if (game.hyperspaceKeyLatch == 0) {
                armProbe(Hyperspace);
                game.hyperspaceTimer = HyperspaceTicks;
                ship->active = 0;
                game.hyperspaceKeyLatch = 1;
            }
        } else {
            game.hyperspaceKeyLatch = 0;
        }
    }
    // Pause toggles whether or not the game is paused or the ship in play.
    if (keyDown(KeyP)) {
        if (game.pauseKeyLatch == 0) {
            game.pauseKeyLatch = 1;
            game.paused = !game.paused;
        }
    } else {
        game.pauseKeyLatch = 0;
    }
}

void Ship::update() {
    flameCounter += 1;
    if (flameCounter >= 4)
        flameCounter = 0;
    vx = static_cast<float>(double(vx) * 0.999);
    vy = static_cast<float>(double(vy) * 0.999);
    moveAndWrap(index);
    scanForCollisions(*this, true);
}

void Ship::draw() {
    entityPainter().drawShip(*this);
}

void Ship::addScore(int32_t points) {
    game.score += points;
    // Strictly greater: reaching the threshold exactly awards nothing yet.
    if (game.score > game.nextBonusScore) {
        game.extraLifeChimes = 10;
        game.nextBonusScore += game.bonusStep;
        game.lives += 1;
    }
}

int32_t Ship::onStruckBy(int32_t striker) {
    if (entity(striker).entityKind() == EntityKind::Bullet && active)
        destroyShip();
    return 1;
}

int32_t Ship::onStrike(int32_t target) {
    Entity& t = entity(target);
    switch (t.entityKind()) {
    case EntityKind::Rock:
    case EntityKind::Saucer:
        // The rock has already broken up but keeps its own size; the saucer is already gone.
        addScore(pointsFor(t));
        destroyShip();
        return 1;
    default:
        return 0;
    }
}

void Ship::destroyShip() {
    spawnBurst(x, y);
    active = 0;
    game.lives -= 1;
    game.respawnTimer = RespawnTicks;
    game.hyperspaceTimer = 0; // a pending hyperspace exit is cancelled
    if (game.lives == -1)
        game.phase = GamePhase::GameOver;
    else
        armProbe(Respawn);
    playCue(CueExplodeMedium);
}
