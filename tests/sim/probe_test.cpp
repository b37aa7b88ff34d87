// probe_test.cpp -- respawn and hyperspace wait for a clear spot found by the spawn probe
#include "sim_fixture.h"

namespace {

class ProbeTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        startPlaying();
        clearRocks();
        game.liveObjectCount = 1;
    }
    void killShip() { ship().destroyShip(); }
};

TEST_F(ProbeTest, RespawnWaitsSixtyTicksThenComesBackInTheMiddle) {
    ship().x = 100.0f;
    killShip();
    EXPECT_EQ(probe().active, 1);
    EXPECT_EQ(probe().radius, 15);
    tick(59);
    EXPECT_EQ(ship().active, 0);
    EXPECT_EQ(game.probeStatus, Pending); // no test before the countdown reaches 1
    tick();
    EXPECT_EQ(ship().active, 1);
    EXPECT_EQ(ship().x, 320.0f);
    EXPECT_EQ(ship().y, 240.0f);
    EXPECT_EQ(ship().heading, 90);
    EXPECT_EQ(game.respawnTimer, -1);
    EXPECT_EQ(probe().active, 0);
}

TEST_F(ProbeTest, RespawnWaitsForTheSaucerItsShotAndAClearCentre) {
    killShip();
    Rock& rock = rockAt(330.0f, 240.0f, 1); // in the centre circle
    tick(80);
    EXPECT_EQ(ship().active, 0);
    EXPECT_EQ(game.respawnTimer, 1);
    EXPECT_EQ(game.probeStatus, Pending);
    rock.x = 100.0f;
    tick();
    EXPECT_EQ(ship().active, 1);

    killShip();
    Saucer& saucer = saucerAt(100.0f, 100.0f, 1);
    saucer.vx = 0.0f;
    saucer.fireTimer = 1000;
    tick(80);
    EXPECT_EQ(ship().active, 0);
    EXPECT_EQ(game.probeStatus, Clear); // found clear, tested no more
    game.saucerShotIndex = fireBullet(saucer.index, 0);
    removeEntity(saucer.index);
    game.saucerIndex = 0;
    tick(30);
    EXPECT_EQ(ship().active, 0); // its shot still flies
    tick(40);
    EXPECT_EQ(game.saucerShotIndex, 0);
    EXPECT_EQ(ship().active, 1);
}

TEST_F(ProbeTest, HyperspaceWaitsWhileItsSpotIsCrowded) {
    game.probeStatus = Pending;
    press(KeyShift);
    tick();
    release(KeyShift);
    // Put a rock on the drawn spot before the probe's first test has cleared it.
    float px = probe().x, py = probe().y;
    EXPECT_EQ(probe().radius, 40);
    game.probeStatus = Pending;
    probe().active = 1;
    Rock& rock = rockAt(px, py);
    tick(100);
    EXPECT_EQ(ship().active, 0);
    EXPECT_EQ(game.hyperspaceTimer, 1);
    EXPECT_EQ(probe().x, px); // the spot does not move
    rock.x = px + 200.0f > 640 ? px - 200.0f : px + 200.0f;
    tick();
    EXPECT_EQ(ship().active, 1);
    EXPECT_EQ(ship().x, static_cast<float>(static_cast<int32_t>(px)));
}

TEST_F(ProbeTest, ALeftOverClearLetsTheNextJumpEndOnTimeWhereverItLands) {
    game.probeStatus = Clear; // left over from an earlier respawn
    press(KeyShift);
    tick();
    release(KeyShift);
    float px = probe().x, py = probe().y;
    // A rock inside the probe's circle but clear of the ship: the spot was never found clear.
    Rock& rock = rockAt(px < 320 ? px + 50.0f : px - 50.0f, py);
    game.probeStatus = Clear;
    probe().active = 1;
    tick(28);
    EXPECT_EQ(ship().active, 0);
    tick();
    EXPECT_EQ(ship().active, 1);
    EXPECT_EQ(probe().active, 0);
    EXPECT_EQ(rock.active, 1);
    EXPECT_EQ(ship().x, static_cast<float>(static_cast<int32_t>(px)));
    EXPECT_EQ(ship().y, static_cast<float>(static_cast<int32_t>(py)));
}

TEST_F(ProbeTest, TheShipIsNeverAnObstacle) {
    placeShip(320, 240);
    killShip();
    ship().x = 320.0f;
    ship().y = 240.0f; // the dead ship lies on the centre
    tick(60);
    EXPECT_EQ(ship().active, 1);
}

} // namespace
