// registry_test.cpp -- creation, deferred removal, the flush's compaction and the kinds' clean-ups
#include "sim_fixture.h"

namespace {

// Works on the entity table directly, with no clocks, cues or ticks: a test creates entities, asks
// for removals, runs the flush by hand and then reads the table's arrays and the session's
// indices. Removal takes two steps. The request clears active and queues the index; the flush
// empties the entry, closes the gaps in the draw list and renumbers the positions. The table and
// the session are globals, so they are reset before and after a test.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { resetSimulation(); }
    void TearDown() override { resetSimulation(); }

    // Copies just the first drawListCount entries; the array beyond that count is not part of the
    // list.
    std::vector<int32_t> drawList() const {
        return {entityTable.drawList, entityTable.drawList + entityTable.drawListCount};
    }
};

TEST_F(RegistryTest, FlushCompactsTheDrawListAndRenumbersPositions) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(createEntity(EntityKind::Rock), i + 1);
    removeEntity(2);
    removeEntity(4);
    removeEntity(2); // a second request in the same tick is ignored
    // The queue is filled from place 1 and ends at the first 0. A repeated request for 2 would
    // have shown up at place 3.
    EXPECT_EQ(entityTable.removalQueue[1], 2);
    EXPECT_EQ(entityTable.removalQueue[2], 4);
    EXPECT_EQ(entityTable.removalQueue[3], 0);

    flushRemovals();
    EXPECT_EQ(drawList(), (std::vector<int32_t>{1, 3, 5}));
    // A position must follow its entity when the gaps close: 3 moves from position 2 to 1, and 5
    // from 4 to 2.
    EXPECT_EQ(entity(1).drawPos, 0);
    EXPECT_EQ(entity(3).drawPos, 1);
    EXPECT_EQ(entity(5).drawPos, 2);
    EXPECT_EQ(entityAt(2), nullptr);
    EXPECT_EQ(entityAt(4), nullptr);
    EXPECT_EQ(entityTable.removalPending, 0);
    EXPECT_EQ(entityTable.removalQueue[1], 0);
}

TEST_F(RegistryTest, ReusedIndexComesLastInTheDrawList) {
    createEntity(EntityKind::Rock);
    createEntity(EntityKind::Rock);
    createEntity(EntityKind::Rock);
    removeEntity(2);
    flushRemovals();
    // Index 2 is the gap left among 1 to 3, so it is given out again, but the new entity is
    // appended. Draw order therefore follows creation, not the index.
    EXPECT_EQ(createEntity(EntityKind::Bullet), 2);
    EXPECT_EQ(drawList(), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(entity(2).drawPos, 2);
    EXPECT_EQ(entity(2).active, 1);
    EXPECT_EQ(entity(2).owner, 0);
    EXPECT_EQ(entity(2).kind, static_cast<int32_t>(EntityKind::Bullet));
}

TEST_F(RegistryTest, FullTableCreatesNothing) {
    // Index 0 stands for no entity, so the table holds one less than EntityCapacity, and a failed
    // creation can return 0.
    for (int i = 1; i < EntityCapacity; ++i)
        ASSERT_EQ(createEntity(EntityKind::SpawnProbe), i);
    EXPECT_EQ(createEntity(EntityKind::Rock), 0);
    EXPECT_EQ(entityTable.drawListCount, EntityCapacity - 1);
}

TEST_F(RegistryTest, RemovedEntityStaysListedUntilTheFlush) {
    int32_t rock = spawnRock();
    removeEntity(rock);
    EXPECT_EQ(entity(rock).active, 0);
    // The entry and its slot can still be read through the index here; after the flush they are
    // gone.
    EXPECT_EQ(entityTable.rockSlots[entity(rock).slot], rock);
    EXPECT_EQ(entityTable.drawList[0], rock);
    flushRemovals();
    EXPECT_EQ(entityTable.rockSlots[0], 0);
    EXPECT_EQ(entityTable.drawListCount, 0);
}

TEST_F(RegistryTest, RemoveAllLeavesAnInactiveShipUntilItIsSwitchedOn) {
    game.shipIndex = createEntity(EntityKind::Ship);
    spawnRock();
    spawnRock();
    // An inactive ship is passed over by removeAllEntities, which also flushes on its own: the
    // draw list is already short when it returns.
    entity(game.shipIndex).active = 0;
    removeAllEntities();
    EXPECT_EQ(drawList(), (std::vector<int32_t>{game.shipIndex}));

    entity(game.shipIndex).active = 1;
    removeAllEntities();
    EXPECT_EQ(entityTable.drawListCount, 0);
    EXPECT_EQ(entityTable.removalPending, 0);
    for (int32_t slot : entityTable.rockSlots)
        EXPECT_EQ(slot, 0);
}

TEST_F(RegistryTest, CleanUpsClearTheSessionIndices) {
    game.shipIndex = createEntity(EntityKind::Ship);
    game.probeIndex = createEntity(EntityKind::SpawnProbe);
    int32_t saucer = createEntity(EntityKind::Saucer);
    game.saucerIndex = saucer;
    // createEntity does not count the saucer, so it is counted by hand. The two shots then raise
    // the count to 3.
    game.liveObjectCount = 1;
    game.saucerShotIndex = fireBullet(saucer, 0);
    int32_t playerShot = fireBullet(game.shipIndex, 0);
    ASSERT_NE(playerShot, 0);
    EXPECT_EQ(game.playerShotsInFlight, 1);
    EXPECT_EQ(game.liveObjectCount, 3);

    // A player's bullet lowers the shot count and leaves the saucer's shot alone.
    removeEntity(playerShot);
    flushRemovals();
    EXPECT_EQ(game.playerShotsInFlight, 0);
    EXPECT_NE(game.saucerShotIndex, 0);
    EXPECT_EQ(game.liveObjectCount, 2);

    removeAllEntities();
    EXPECT_EQ(game.saucerShotIndex, 0);
    EXPECT_EQ(game.saucerIndex, 0);
    EXPECT_EQ(game.probeIndex, 0);
    EXPECT_EQ(game.liveObjectCount, 0);
    EXPECT_EQ(game.playerShotsInFlight, 0);
    for (int32_t slot : entityTable.bulletSlots)
        EXPECT_EQ(slot, 0);
}

// The scan visits entities created during it: a rock split by the mover leaves children at the
// same spot, which the same scan meets and splits again, down to the small rocks.
TEST_F(RegistryTest, ScanVisitsEntitiesCreatedDuringIt) {
    // This fixture does not run initGame, so the test builds the trig tables itself before any
    // rock splits.
    buildTrigTables();
    int32_t rock = spawnRock();
    entity(rock).x = 100.0f;
    entity(rock).y = 100.0f;
    struct Recorder : Entity {
        int32_t onStrike(int32_t target) override {
            hits.push_back(target);
            return 0;
        }
        std::vector<int32_t> hits;
    } mover;
    mover.index = EntityCapacity - 1; // not in the table: only its own tests run
    mover.active = 1;
    mover.radius = 2;
    mover.x = 100.0f;
    mover.y = 100.0f;
    scanForCollisions(mover, false);
    // One large, two medium and four small rocks.
    EXPECT_EQ(mover.hits.size(), 7u);
    // No flush has run, so rocks already struck keep their places: 1 + 2 + 4 = 7. The mover is not
    // among them.
    EXPECT_EQ(entityTable.drawListCount, 7);
}

} // namespace
