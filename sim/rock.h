// rock.h -- the drifting rocks and their break-up
#pragma once

#include "entity.h"

class Rock final : public Entity {
  public:
    void update() override;
    void draw() override;
    void setup(int32_t variant) override;
    int32_t size(int32_t value) override;
    void shatter(int32_t striker) override;
    int32_t onStruckBy(int32_t striker) override;

    void cleanUp();

    int32_t variant = 0;   // which of the four outlines
    float rockSize = 0.0f; // 3 large, 2 medium, 1 small
};

// Creates a large rock at a random place moving at 1 unit per tick; returns its index, or 0 when
// no slot or entry is free.
int32_t spawnRock();
