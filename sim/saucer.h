// saucer.h -- the enemy saucers that cross the playfield and shoot
#pragma once

#include "entity.h"

class Saucer final : public Entity {
  public:
    Saucer();

    void update() override;
    void draw() override;
    void setup(int32_t sizeClass) override;
    int32_t onStruckBy(int32_t striker) override;
    int32_t onStrike(int32_t target) override;
    int32_t saucerClass() override;

    void destroySaucer();
    void cleanUp();

    int32_t fireTimer = 60; // ticks before the first shot; never set again
    int32_t sizeClass = 0;  // 1 big, 2 small
};

// Called once per playing tick while no saucer and no saucer shot exist.
void trySpawnSaucer();
