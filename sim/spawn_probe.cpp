// spawn_probe.cpp -- the invisible probe that guards level starts and finds clear spots
#include "spawn_probe.h"

#include "game_session.h"
#include "motion.h"
#include "random.h"
#include "ship.h"

void armProbe(int32_t mode) {
    if (Entity* probe = entityAt(game.probeIndex))
        probe->setup(mode);
}

void SpawnProbe::setup(int32_t newMode) {
    mode = newMode;
    active = 1;
    switch (mode) {
    case FollowShip:
        radius = 100;
        if (const Ship* ship = currentShip()) {
            x = ship->x;
            y = ship->y;
        }
        game.probeStatus = Guarding;
        break;
    case Hyperspace:
        // The spot is drawn once; the status is left as it was, so a Clear left over from an
        // earlier jump or respawn lets this jump end on time wherever it lands.
        radius = 40;
        x = static_cast<float>(randomBelow(640));
        y = static_cast<float>(randomBelow(480));
        break;
    case Respawn:
        radius = 15;
        x = 320.0f;
        y = 240.0f;
        game.probeStatus = Pending;
        break;
    default:
        break;
    }
}

void SpawnProbe::update() {
    if (mode == FollowShip) {
        if (const Ship* ship = currentShip()) {
            x = ship->x;
            y = ship->y;
        }
        return;
    }
    if (mode != Hyperspace && mode != Respawn)
        return;
    // In Respawn mode the centre is tested only once the respawn countdown stands at 1.
    if (game.respawnTimer != 1 && mode == Respawn)
        return;
    bool crowded = false;
    for (int32_t pos = 0; pos < entityTable.drawListCount; ++pos) {
        int32_t other = entityTable.drawList[pos];
        if (other != 0 && overlapsAhead(*this, other, 60.0f))
            crowded = true; // every entry is tested; no reaction runs
    }
    if (crowded)
        return;
    game.probeStatus = Clear;
    active = 0;
}

void SpawnProbe::cleanUp() {
    game.probeIndex = 0;
}
