// bullet.cpp -- firing, flight, expiry and the hits of the ship's and the saucer's shots
#include "bullet.h"

#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "ship.h"

int32_t fireBullet(int32_t shooterIndex, int32_t angle) {
    int32_t slot = firstFreeSlot(entityTable.bulletSlots);
    if (slot == SlotCount)
        return 0;
    int32_t index = createEntity(EntityKind::Bullet);
    if (index == 0)
        return 0;
    entityTable.bulletSlots[slot] = index;

    Entity& bullet = entity(index);
    const Entity& shooter = entity(shooterIndex);
    bullet.owner = shooterIndex;
    if (shooterIndex == game.shipIndex)
        game.playerShotsInFlight += 1;
    bullet.x = shooter.x;
    bullet.y = shooter.y;
    // A shot carries its shooter's velocity; the saucer takes its own back out.
    const double speed = 5.0f;
    bullet.vx = static_cast<float>(double(cosTable[angle]) * speed + double(shooter.vx));
    bullet.vy = static_cast<float>(double(sinTable[angle]) * speed + double(shooter.vy));
    bullet.setLifetime(BulletLifetime);
    bullet.slot = slot;
    bullet.radius = 2;
    game.liveObjectCount += 1;
    playCue(CueFire);
    return index;
}

void Bullet::update() {
    moveAndWrap(index);
    // Once the bullet has hit something it is inactive and its own tests fail.
    scanForCollisions(*this, false);
    age += 1;
    if (age > lifetime) {
        entityTable.bulletSlots[slot] = 0;
        removeEntity(index);
    }
}

void Bullet::draw() {
    entityPainter().drawBullet(*this);
}

void Bullet::setLifetime(int32_t updates) {
    lifetime = updates;
}

int32_t Bullet::onStruckBy(int32_t /*striker*/) {
    return 1;
}

int32_t Bullet::onStrike(int32_t target) {
    Entity& t = entity(target);
    // A player's shot scores even after the ship has died.
    if (owner == game.shipIndex) {
        if (Entity* ship = entityAt(game.shipIndex)) {
            int32_t points = pointsFor(t);
            if (points != 0)
                ship->addScore(points);
        }
    }
    // Bullets pass through other bullets and the probe.
    EntityKind kind = t.entityKind();
    if (kind != EntityKind::Bullet && kind != EntityKind::SpawnProbe) {
        entityTable.bulletSlots[slot] = 0;
        removeEntity(index);
    }
    return 1;
}

void Bullet::cleanUp() {
    game.liveObjectCount -= 1;
    entityTable.bulletSlots[slot] = 0;
    if (owner == game.shipIndex)
        game.playerShotsInFlight -= 1;
    if (index == game.saucerShotIndex)
        game.saucerShotIndex = 0;
}
