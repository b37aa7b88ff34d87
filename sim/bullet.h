// bullet.h -- the shots of the ship and the saucer
#pragma once

#include "entity.h"

class Bullet final : public Entity {
  public:
    void update() override;
    void draw() override;
    void setLifetime(int32_t updates) override;
    int32_t onStruckBy(int32_t striker) override;
    int32_t onStrike(int32_t target) override;

    void cleanUp();

    int32_t lifetime = 0; // updates after which the bullet expires
    int32_t age = 0;      // updates done so far
};

constexpr int32_t BulletLifetime = 65;

// Fires a bullet from the shooter along the angle (whole degrees); returns its index, or 0 when
// no slot or entry is free.
int32_t fireBullet(int32_t shooterIndex, int32_t angle);
