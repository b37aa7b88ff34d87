// ship.h -- the player's ship, its controls, its scoring and its death
#pragma once

#include "entity.h"

class Ship final : public Entity {
  public:
    void update() override;
    void draw() override;
    void addScore(int32_t points) override;
    int32_t onStruckBy(int32_t striker) override;
    int32_t onStrike(int32_t target) override;

    void destroyShip();

    int8_t flameCounter = 0; // 0, 1, 2, 3, 0, ...: the flame shows while it is 3
};

// Puts the ship into play at rest at (x, y), facing up.
void placeShip(int32_t x, int32_t y);

// Reads the keys of play once per tick during the Playing phase.
void playerControls();

// Points for destroying the target: rocks by their size, saucers by their class, else nothing.
int32_t pointsFor(Entity& target);

// The ship held in the session, or nullptr when there is none.
Ship* currentShip();
