// rock.cpp -- spawning, drifting and breaking up the rocks
#include "rock.h"

#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "particles.h"
#include "random.h"
#include "spawn_probe.h"

int32_t spawnRock() {
    int32_t slot = firstFreeSlot(entityTable.rockSlots);
    if (slot == SlotCount)
        return 0;
    int32_t index = createEntity(EntityKind::Rock);
    if (index == 0)
        return 0;
    entityTable.rockSlots[slot] = index;

    Entity& rock = entity(index);
    // Draws per attempt, in order: x, y, variant, heading. While a level's rocks are placed the
    // guarding probe sends every rock it touches back for another attempt.
    do {
        rock.x = static_cast<float>(randomBelow(640));
        rock.y = static_cast<float>(randomBelow(480));
        rock.setup(randomBelow(4));
        rock.size(3);
        rock.heading = randomBelow(360);
        rock.radius = 28;
    } while (game.probeStatus == Guarding && game.probeIndex != 0 &&
             overlaps(entity(game.probeIndex), index));

    rock.vx = cosTable[rock.heading];
    rock.vy = sinTable[rock.heading];
    rock.slot = slot;
    game.liveObjectCount += 1;
    return index;
}

void Rock::update() {
    moveAndWrap(index);
}

void Rock::draw() {
    entityPainter().drawRock(*this);
}

void Rock::setup(int32_t value) {
    variant = value;
}

int32_t Rock::size(int32_t value) {
    if (value == 0)
        return static_cast<int32_t>(rockSize);
    rockSize = static_cast<float>(value);
    return value;
}

void Rock::shatter(int32_t /*striker*/) {
    // A rock struck twice in one tick breaks up twice but leaves the count only once.
    if (active)
        game.liveObjectCount -= 1;
    auto s = static_cast<int32_t>(rockSize);
    if (s == 2 || s == 3) {
        for (int child = 0; child < 2; ++child) {
            int32_t childIndex = spawnRock();
            if (childIndex == 0)
                continue; // only repeated double strikes can fill the table
            int32_t a = randomBelow(360);
            Entity& c = entity(childIndex);
            c.x = x;
            c.y = y;
            const double spread = 0.5f;
            c.vx = static_cast<float>(double(cosTable[a]) * spread + double(vx));
            c.vy = static_cast<float>(double(sinTable[a]) * spread + double(vy));
            c.size(static_cast<int32_t>(double(rockSize) - 1.0));
            c.radius = static_cast<int32_t>(double(radius) * 0.5);
        }
    }
    switch (s) {
    case 1:
        playCue(CueExplodeSmall);
        break;
    case 2:
        playCue(CueExplodeMedium);
        break;
    case 3:
        playCue(CueExplodeLarge);
        break;
    default:
        break;
    }
    spawnBurst(x, y);
    removeEntity(index);
}

int32_t Rock::onStruckBy(int32_t striker) {
    shatter(striker);
    return 1;
}

void Rock::cleanUp() {
    entityTable.rockSlots[slot] = 0;
}
