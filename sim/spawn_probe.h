// spawn_probe.h -- the invisible probe that finds a clear spot for the ship
#pragma once

#include "entity.h"

enum ProbeMode : int32_t {
    FollowShip = 0,
    Hyperspace = 1,
    Respawn = 2,
};

enum ProbeStatus : int32_t {
    Pending = 0,
    Clear = 1,
    Guarding = 2,
};

class SpawnProbe final : public Entity {
  public:
    void update() override;
    void setup(int32_t mode) override;

    void cleanUp();

    int32_t mode = FollowShip;
};

// Arms the game's probe in the given mode.
void armProbe(int32_t mode);
