// weapons_test.cpp -- rocks breaking up, bullets meeting things, and the saucers
#include "sim_fixture.h"

namespace {

class WeaponsTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        startPlaying();
        clearRocks();
        placeShip(600, 60);
        game.liveObjectCount = 1;
    }
    int32_t shotAt(float x, float y, int32_t owner, int32_t angle = 0) {
        int32_t shot = fireBullet(owner, angle);
        entity(shot).x = x;
        entity(shot).y = y;
        return shot;
    }
};

TEST_F(WeaponsTest, ALargeRockSplitsIntoTwoMediumOnes) {
    Rock& rock = rockAt(200.0f, 200.0f);
    rock.vx = 0.25f;
    int32_t parent = rock.index;
    int32_t before = game.liveObjectCount;
    cues.played.clear();
    uint32_t state = randomState();
    rock.onStruckBy(game.shipIndex);
    EXPECT_EQ(game.liveObjectCount, before + 1); // two spawns, one break-up
    EXPECT_EQ(entity(parent).active, 0);
    EXPECT_EQ(static_cast<Rock&>(entity(parent)).size(0), 3); // keeps its own size

    // Replay the generator to know each child's angle: spawnRock draws 4, then the angle.
    setRandomState(state);
    std::vector<Rock*> children;
    for (int32_t pos = 0; pos < entityTable.drawListCount; ++pos) {
        Entity& e = entity(entityTable.drawList[pos]);
        if (e.entityKind() == EntityKind::Rock && e.active)
            children.push_back(static_cast<Rock*>(&e));
    }
    ASSERT_EQ(children.size(), 2u);
    for (Rock* child : children) {
        for (int i = 0; i < 4; ++i)
            nextRandom();
        int32_t a = randomBelow(360);
        EXPECT_EQ(child->x, 200.0f);
        EXPECT_EQ(child->y, 200.0f);
        EXPECT_EQ(child->vx, static_cast<float>(double(cosTable[a]) * 0.5 + 0.25));
        EXPECT_EQ(child->vy, static_cast<float>(double(sinTable[a]) * 0.5));
        EXPECT_EQ(child->size(0), 2);
        EXPECT_EQ(child->radius, 14);
    }
    EXPECT_EQ(cues.played, std::vector<int32_t>{CueExplodeLarge});
}

TEST_F(WeaponsTest, ASmallRockVanishes) {
    Rock& rock = rockAt(200.0f, 200.0f, 1);
    int32_t before = game.liveObjectCount;
    cues.played.clear();
    rock.onStruckBy(game.shipIndex);
    EXPECT_EQ(game.liveObjectCount, before - 1);
    EXPECT_EQ(liveRocks(), 0);
    EXPECT_EQ(cues.played, std::vector<int32_t>{CueExplodeSmall});
}

TEST_F(WeaponsTest, ARockStruckTwiceInOneTickBreaksUpTwice) {
    rockAt(200.0f, 200.0f);
    int32_t before = game.liveObjectCount;
    shotAt(195.0f, 200.0f, game.shipIndex);
    shotAt(195.0f, 200.0f, game.shipIndex);
    game.score = 0;
    cues.played.clear();
    tick();
    // Four children; both shots score; the count drops once for the parent, rises by four
    // children and falls by the two shots only at the next flush.
    EXPECT_EQ(liveRocks(), 4);
    EXPECT_EQ(game.score, 40);
    EXPECT_EQ(cues.count(CueExplodeLarge), 2);
    tick();
    EXPECT_EQ(game.liveObjectCount, before - 1 + 4);
}

TEST_F(WeaponsTest, SaucerShotOverTheInactiveShipVanishesHarmlessly) {
    Saucer& saucer = saucerAt(100.0f, 400.0f, 1);
    ship().active = 0; // in hyperspace
    game.hyperspaceTimer = 100;
    int32_t shot = shotAt(ship().x - 4.0f, ship().y, saucer.index);
    game.saucerShotIndex = shot;
    int32_t lives = game.lives;
    tick();
    EXPECT_EQ(entity(shot).active, 0);
    EXPECT_EQ(game.lives, lives);
    tick();
    EXPECT_EQ(game.saucerShotIndex, 0);

    // The same shot against the ship in play kills it.
    ship().active = 1;
    game.hyperspaceTimer = 0;
    shot = shotAt(ship().x - 4.0f, ship().y, saucer.index);
    game.saucerShotIndex = shot;
    tick();
    EXPECT_EQ(ship().active, 0);
    EXPECT_EQ(game.lives, lives - 1);
}

TEST_F(WeaponsTest, TwoShotsOnTheSaucerInOneTickBothScore) {
    Saucer& saucer = saucerAt(300.0f, 300.0f, 2);
    saucer.vx = 0.0f;
    shotAt(292.0f, 300.0f, game.shipIndex);
    shotAt(292.0f, 300.0f, game.shipIndex);
    game.score = 0;
    cues.played.clear();
    tick();
    EXPECT_EQ(game.score, 2000);
    EXPECT_EQ(cues.count(CueExplodeMedium), 2);
    EXPECT_EQ(game.saucerIndex, 0);
}

TEST_F(WeaponsTest, BulletsPassThroughBulletsAndTheProbe) {
    int32_t a = shotAt(300.0f, 300.0f, game.shipIndex);
    int32_t b = shotAt(300.0f, 300.0f, game.shipIndex);
    probe().active = 0; // at rest, but still touched by scans
    probe().radius = 40;
    probe().x = 305.0f;
    probe().y = 300.0f;
    tick();
    EXPECT_EQ(entity(a).active, 1);
    EXPECT_EQ(entity(b).active, 1);
}

TEST_F(WeaponsTest, SaucerFiresFirstOnItsSixtiethUpdateWithoutItsOwnVelocity) {
    Saucer& saucer = saucerAt(100.0f, 200.0f, 1);
    saucer.vx = 1.3f;
    int32_t index = saucer.index;
    tick(59);
    EXPECT_EQ(game.saucerShotIndex, 0);
    tick();
    int32_t shot = game.saucerShotIndex;
    ASSERT_NE(shot, 0);
    Entity& b = entity(shot);
    EXPECT_EQ(b.owner, index);
    EXPECT_NEAR(std::hypot(double(b.vx), double(b.vy)), 5.0, 1e-5);
}

TEST_F(WeaponsTest, SmallSaucerAimsAtTheShipWithinTheJitter) {
    placeShip(400, 240);
    for (int round = 0; round < 20; ++round) {
        Saucer& saucer = saucerAt(100.0f, 240.0f, 2);
        saucer.vx = 0.0f;
        saucer.fireTimer = 1;
        saucer.update();
        ASSERT_NE(game.saucerShotIndex, 0);
        Entity& b = entity(game.saucerShotIndex);
        // Aim point within 32 units of the ship, 300 units away: at most about 6.1 degrees off.
        double angle = std::atan2(double(b.vy), double(b.vx)) * 180.0 / 3.141592653589793;
        EXPECT_LT(std::fabs(angle), 7.5);
        removeEntity(saucer.index);
        removeEntity(game.saucerShotIndex);
        flushRemovals();
    }
}

TEST_F(WeaponsTest, LeavingSaucerMakesNoBurstOrCue) {
    Saucer& saucer = saucerAt(669.5f, 200.0f, 1);
    saucer.vx = 1.3f;
    saucer.fireTimer = 100;
    int32_t index = saucer.index;
    cues.played.clear();
    cues.playing[CueSaucerBig] = true;
    tick();
    EXPECT_EQ(entity(index).active, 0);
    EXPECT_EQ(game.saucerIndex, 0);
    EXPECT_EQ(cues.count(CueExplodeMedium), 0);
    EXPECT_EQ(cues.count(CueSaucerBig), 0);
    EXPECT_TRUE(cues.stopped.empty());
    for (const Particle& p : particlePool.particles)
        EXPECT_EQ(p.x, 0.0f);
}

TEST_F(WeaponsTest, SaucerWrapsVerticallyOnly) {
    Saucer& saucer = saucerAt(300.0f, 500.0f, 1);
    saucer.vx = 1.3f;
    saucer.vy = 2.0f;
    saucer.fireTimer = 100;
    tick(); // whatever course change comes, it ends below the bottom bound
    EXPECT_EQ(saucer.y, -14.0f);
}

TEST_F(WeaponsTest, SaucerFlyingIntoARockBreaksItWithoutScore) {
    rockAt(300.0f, 300.0f);
    Saucer& saucer = saucerAt(300.0f, 300.0f, 1);
    saucer.fireTimer = 100;
    game.score = 0;
    tick();
    EXPECT_EQ(game.score, 0);
    EXPECT_EQ(game.saucerIndex, 0);
    EXPECT_EQ(liveRocks(), 2);
}

TEST_F(WeaponsTest, NoSaucerWhileTheBeatIsSlow) {
    game.beatInterval = 42.0f;
    for (int i = 0; i < 5000; ++i)
        trySpawnSaucer();
    EXPECT_EQ(game.saucerIndex, 0);
    game.beatInterval = 41.9f;
    int tries = 0;
    while (game.saucerIndex == 0 && tries < 100000) {
        trySpawnSaucer();
        ++tries;
    }
    ASSERT_NE(game.saucerIndex, 0);
    EXPECT_EQ(static_cast<Saucer&>(entity(game.saucerIndex)).sizeClass, 1); // big above 24
}

// A saucer shot down while a new one arrives in the same tick must not orphan the new saucer
// when the old one is destroyed at the next flush.
TEST_F(WeaponsTest, ANewSaucerSurvivesTheFlushOfTheOldOne) {
    Saucer& old = saucerAt(300.0f, 300.0f, 1);
    old.fireTimer = 100;
    int32_t oldIndex = old.index;
    shotAt(290.0f, 300.0f, game.shipIndex);
    tick();
    ASSERT_EQ(game.saucerIndex, 0);
    ASSERT_EQ(entity(oldIndex).active, 0);

    // In that same tick a new saucer comes.
    game.beatInterval = 30.0f;
    while (game.saucerIndex == 0)
        trySpawnSaucer();
    int32_t fresh = game.saucerIndex;
    ASSERT_NE(fresh, oldIndex);
    Saucer& s = static_cast<Saucer&>(entity(fresh));
    s.fireTimer = 1000;
    s.x = 300.0f;
    s.y = 100.0f;
    float x = s.x;

    // A scan that touches the old saucer, still listed, destroys it once more.
    entity(oldIndex).onStruckBy(game.shipIndex);
    EXPECT_EQ(game.saucerIndex, fresh);

    tick();
    EXPECT_EQ(game.saucerIndex, fresh);
    EXPECT_NE(s.x, x); // still updated
    int32_t live = game.liveObjectCount;

    // Shooting the new saucer later ends it normally.
    shotAt(s.x - 10.0f, s.y, game.shipIndex);
    tick();
    EXPECT_EQ(game.saucerIndex, 0);
    tick();
    EXPECT_EQ(game.liveObjectCount, live - 1);
}

} // namespace
