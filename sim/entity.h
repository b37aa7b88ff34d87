// entity.h -- the Entity base of every game object, its kinds, and the one registry that owns them
#pragma once

#include <array>
#include <cstdint>
#include <memory>

enum class EntityKind : int32_t {
    Ship = 1,
    Bullet = 2,
    Rock = 3,
    Saucer = 4,
    SpawnProbe = 5,
};

// The base record. The ten operations are declared first so that they take the first ten
// slots of every kind's table in this order; the destructor comes after them.
class Entity {
  public:
    virtual void update() {}
    virtual void draw() {}
    virtual void addScore(int32_t /*points*/) {}
    virtual void setLifetime(int32_t /*updates*/) {}
    virtual void setup(int32_t /*value*/) {}
    virtual int32_t size(int32_t /*value*/) { return 0; }
    virtual void shatter(int32_t /*striker*/) {}
    virtual int32_t onStruckBy(int32_t /*striker*/) { return 0; }
    virtual int32_t onStrike(int32_t /*target*/) { return 0; }
    virtual int32_t saucerClass() { return 0; }
    virtual ~Entity() = default;

    int32_t kind = 0;
    int32_t index = 0;
    int32_t drawPos = 0;
    int32_t slot = 0;
    int32_t active = 0;
    float vx = 0.0f;
    float vy = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    int32_t heading = 0;
    int32_t radius = 0;
    int32_t owner = 0;

    EntityKind entityKind() const { return static_cast<EntityKind>(kind); }
};

constexpr int32_t EntityCapacity = 300;
constexpr int32_t SlotCount = 50;

struct EntityTable {
    std::array<std::unique_ptr<Entity>, EntityCapacity> entities; // entry 0 never used
    int32_t drawList[EntityCapacity] = {};
    int32_t drawListCount = 0;
    int32_t removalQueue[EntityCapacity] = {}; // entry 0 never used; first 0 ends the queue
    uint8_t removalPending = 0;
    int32_t bulletSlots[SlotCount] = {};
    int32_t rockSlots[SlotCount] = {};
    int32_t compactionScratch[EntityCapacity] = {};
};

extern EntityTable entityTable;

// The entity at an index, or nullptr for an empty entry or index 0.
inline Entity* entityAt(int32_t index) {
    if (index <= 0 || index >= EntityCapacity)
        return nullptr;
    return entityTable.entities[static_cast<size_t>(index)].get();
}

// The entity at an index known to be occupied.
inline Entity& entity(int32_t index) {
    return *entityAt(index);
}

int32_t createEntity(EntityKind kind);
void removeEntity(int32_t index);
void flushRemovals();
void removeAllEntities();
void destroyEntity(int32_t index);

// The first free entry (0) of a slot table, or SlotCount when all are taken.
inline int32_t firstFreeSlot(const int32_t (&slots)[SlotCount]) {
    int32_t slot = 0;
    while (slot < SlotCount && slots[slot] != 0)
        ++slot;
    return slot;
}

// Empties the registry without running any clean-up: what the one-time initialisation does.
void clearEntityTable();

// The collision protocol of the ship, the bullets and the saucer: walks the draw list (its count
// re-read at every step, so entities created during the scan are visited too) and, for every
// entity the mover overlaps, calls that entity's onStruckBy and then the mover's onStrike.
// With stopOnStrike the walk ends at the first non-zero onStrike.
void scanForCollisions(Entity& mover, bool stopOnStrike);
