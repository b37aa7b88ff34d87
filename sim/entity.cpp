// entity.cpp -- the registry: creation, deferred removal, the flush with its compaction, and scans
#include "entity.h"

#include <cstring>

#include "bullet.h"
#include "game_session.h"
#include "motion.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"
#include "spawn_probe.h"

// Owns every game object in a fixed table and names it by index, with 0 meaning none. Creation
// appends the index to the draw list. Removal takes two steps: removeEntity switches the entity
// off and queues it, and flushRemovals later destroys what is queued and closes the gaps in the
// draw list. Until that flush the object and its draw position stay valid, so updates and scans
// can remove entities while they walk the tables.
EntityTable entityTable;

namespace {
std::unique_ptr<Entity> construct(EntityKind kind) {
    switch (kind) {
    case EntityKind::Ship:
        return std::make_unique<Ship>();
    case EntityKind::Bullet:
        return std::make_unique<Bullet>();
    case EntityKind::Rock:
        return std::make_unique<Rock>();
    case EntityKind::Saucer:
        return std::make_unique<Saucer>();
    case EntityKind::SpawnProbe:
        return std::make_unique<SpawnProbe>();
    }
    return nullptr;
}
} // namespace

int32_t createEntity(EntityKind kind) {
    auto& t = entityTable;
    for (int32_t i = 1; i < EntityCapacity; ++i) {
        if (t.entities[static_cast<size_t>(i)])
            continue;
        auto object = construct(kind);
        if (!object)
            return 0;
        object->index = i;
        object->kind = static_cast<int32_t>(kind);
        object->active = 1;
        object->owner = 0;
        object->drawPos = t.drawListCount;
        t.entities[static_cast<size_t>(i)] = std::move(object);
        // New entities take the lowest free index but always come last in the draw list.
        t.drawList[t.drawListCount++] = i;
        return i;
    }
    return 0;
}

void removeEntity(int32_t index) {
    Entity& e = entity(index);
    if (e.active == 0)
        return;
    // With the flag cleared, a repeated request returns early; queueing an index twice would make
    // the flush destroy an entry that is already empty.
    e.active = 0;
    auto& t = entityTable;
    for (int32_t q = 1; q < EntityCapacity; ++q) {
        if (t.removalQueue[q] == 0) {
            t.removalQueue[q] = index;
            t.removalPending = 1;
            return;
        }
    }
    // A full queue leaves the entity inactive and never destroyed; it cannot happen in play.
}

void destroyEntity(int32_t index) {
    Entity& e = entity(index);
    // cleanUp is not virtual, so the kind selects the cast; it runs before the reset because it
    // needs the living object.
    switch (e.entityKind()) {
    case EntityKind::Ship:
        break; // shipIndex is cleared by resetToTitle
    case EntityKind::Bullet:
        static_cast<Bullet&>(e).cleanUp();
        break;
    case EntityKind::Rock:
        static_cast<Rock&>(e).cleanUp();
        break;
    case EntityKind::Saucer:
        static_cast<Saucer&>(e).cleanUp();
        break;
    case EntityKind::SpawnProbe:
        static_cast<SpawnProbe&>(e).cleanUp();
        break;
    }
    entityTable.drawList[e.drawPos] = -1;
    entityTable.entities[static_cast<size_t>(index)].reset();
}

void flushRemovals() {
    auto& t = entityTable;
    // All destruction comes before the compaction, because destroyEntity finds its draw list entry
    // through drawPos, which must still match the old positions.
    for (int32_t q = 1; q < EntityCapacity && t.removalQueue[q] != 0; ++q) {
        destroyEntity(t.removalQueue[q]);
        t.removalQueue[q] = 0;
    }
    t.removalPending = 0;

    int32_t kept = 0;
    // If the draw list was 4, 7, 9 and 7 was destroyed, it reads 4, -1, 9 here and becomes 4, 9,
    // while the drawPos of entity 9 drops from 2 to 1.
    for (int32_t pos = 0; pos < t.drawListCount; ++pos) {
        int32_t index = t.drawList[pos];
        if (index == -1)
            continue;
        t.compactionScratch[kept] = index;
        entity(index).drawPos = kept;
        ++kept;
    }
    t.drawListCount = kept;
    std::memcpy(t.drawList, t.compactionScratch, sizeof(int32_t) * static_cast<size_t>(kept));
}

void removeAllEntities() {
    auto& t = entityTable;
    for (int32_t pos = 0; pos < t.drawListCount; ++pos) {
        // A request leaves the draw list alone, so the walk is not disturbed; an inactive entity
        // that is not queued stays in the table.
        if (t.drawList[pos] != 0)
            removeEntity(t.drawList[pos]);
    }
    flushRemovals();
    t.removalPending = 0;
}

void clearEntityTable() {
    auto& t = entityTable;
    for (auto& e : t.entities)
        e.reset();
    std::memset(t.drawList, 0, sizeof t.drawList);
    std::memset(t.removalQueue, 0, sizeof t.removalQueue);
    std::memset(t.bulletSlots, 0, sizeof t.bulletSlots);
    std::memset(t.rockSlots, 0, sizeof t.rockSlots);
    t.drawListCount = 0;
    t.removalPending = 0;
}

void scanForCollisions(Entity& mover, bool stopOnStrike) {
    auto& t = entityTable;
    for (int32_t pos = 0; pos < t.drawListCount; ++pos) {
        int32_t other = t.drawList[pos];
        if (other == 0 || !overlaps(mover, other))
            continue;
        // The struck entity reacts first. A mover that removes itself in onStrike becomes
        // inactive, so overlaps rejects the rest of the list even without stopOnStrike.
        entity(other).onStruckBy(mover.index);
        if (mover.onStrike(other) != 0 && stopOnStrike)
            return;
    }
}
