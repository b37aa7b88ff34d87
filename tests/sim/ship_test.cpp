// ship_test.cpp -- steering, thrust, firing, hyperspace, scoring, extra ships and the ship's death
#include "sim_fixture.h"

namespace {

// Plays the ship through its controls, shots, jumps, scoring and death. Most tests set keys or
// place targets by hand, run whole ticks through updateGame and read the global session and table
// afterwards; a few call playerControls or addScore directly. An entity removed in one tick is
// flushed in the next, so some tests run one more tick before they read a count or lay out the
// next case.
class ShipTest : public SimTest {
  protected:
    void SetUp() override {
        // The order matters: the hooks must be in place before a game starts, the game must start
        // before its rocks can be cleared, and clearRocks lowers liveObjectCount, so the 1 is set
        // last.
        SimTest::SetUp();
        startPlaying();
        clearRocks();
        game.liveObjectCount = 1; // keep the level from clearing while the field is empty
    }
};

struct TurnCase {
    int32_t from;
    bool left, right;
    int32_t want;
};

TEST_F(ShipTest, TurnsByFiveAndWraps) {
    // Headings stay within 0 to 359: left from 0 gives 355, right from 355 gives 0, and both keys
    // together cancel out.
    const TurnCase cases[] = {
        {90, true, false, 85}, {90, false, true, 95}, {0, true, false, 355},
        {355, false, true, 0}, {90, true, true, 90},
    };
    for (const auto& c : cases) {
        ship().heading = c.from;
        keys[KeyLeft] = c.left;
        keys[KeyRight] = c.right;
        playerControls();
        EXPECT_EQ(ship().heading, c.want) << c.from << c.left << c.right;
    }
}

TEST_F(ShipTest, ThrustAddsAlongTheNoseWithDragAndDrivesTheCue) {
    // The nose points half a circle away from the heading's table angle, so thrust subtracts
    // cosine and sine. At heading 90 that makes vy negative, which is up the screen.
    ship().heading = 30;
    press(KeyUp);
    tick();
    // Thrust in double with 0.05 as a float, stored as float; then the drag and the move.
    float vx = static_cast<float>(0.0 - double(cosTable[30]) * double(0.05f));
    float vy = static_cast<float>(0.0 - double(sinTable[30]) * double(0.05f));
    // The comparisons below are exact, so the expected values must round to float at the same
    // points as the simulation, once after the thrust and again after the drag.
    vx = static_cast<float>(double(vx) * 0.999);
    vy = static_cast<float>(double(vy) * 0.999);
    EXPECT_EQ(ship().vx, vx);
    EXPECT_EQ(ship().vy, vy);
    EXPECT_EQ(ship().x, 320.0f + vx);
    EXPECT_EQ(game.thrusting, 1);
    EXPECT_EQ(cues.count(CueThrust), 1);

    // The recorder does not mark a cue as playing by itself; without this line the three ticks
    // would look like silence to be filled.
    cues.playing[CueThrust] = true;
    tick(3);
    EXPECT_EQ(cues.count(CueThrust), 1); // not restarted while it sounds
    release(KeyUp);
    tick();
    EXPECT_EQ(game.thrusting, 0);
    EXPECT_EQ(cues.stopped, std::vector<int32_t>{CueThrust});
}

TEST_F(ShipTest, HoldingFireShootsOnceAndAFifthShotIsRefused) {
    press(KeySpace);
    tick(10);
    EXPECT_EQ(game.playerShotsInFlight, 1);
    // Three more fresh presses bring the shots from 1 to 4. The key must be up for a whole tick
    // before a press counts as new.
    for (int i = 0; i < 3; ++i) {
        release(KeySpace);
        tick();
        press(KeySpace);
        tick();
    }
    EXPECT_EQ(game.playerShotsInFlight, 4);
    release(KeySpace);
    tick();
    press(KeySpace);
    tick();
    EXPECT_EQ(game.playerShotsInFlight, 4);
    // Held on, nothing fires even once the shots expire.
    tick(80);
    EXPECT_EQ(game.playerShotsInFlight, 0);
    EXPECT_EQ(cues.count(CueFire), 4);
}

TEST_F(ShipTest, ShotsLeaveAlongTheNoseWithTheShipsVelocity) {
    ship().vx = 0.5f;
    press(KeySpace);
    tick();
    int32_t bullet = entityTable.bulletSlots[0];
    ASSERT_NE(bullet, 0);
    Entity& b = entity(bullet);
    // Heading 90 fires at 270 degrees: straight up the screen.
    float vx = static_cast<float>(double(cosTable[270]) * 5.0 + 0.5);
    EXPECT_EQ(b.vx, vx);
    EXPECT_EQ(b.vy, -5.0f);
    EXPECT_EQ(b.owner, game.shipIndex);
}

TEST_F(ShipTest, BulletMovesSixtySixTimesThenGoes) {
    // From x 10 the 330 units to the right fit in the field, so the distance can be read from two
    // positions without a wrap.
    placeShip(10, 240);
    ship().heading = 180; // shoots right
    press(KeySpace);
    tick();
    int32_t bullet = entityTable.bulletSlots[0];
    // The pressing tick has already moved the bullet once, so one step is taken back. The moves
    // are then 1 + 64 + 1 = 66, and 66 * 5 = 330.
    float startX = entity(bullet).x - entity(bullet).vx;
    tick(64);
    EXPECT_EQ(entity(bullet).active, 1);
    tick();
    EXPECT_EQ(entity(bullet).active, 0);
    EXPECT_EQ(static_cast<Bullet&>(entity(bullet)).age, 66);
    float travelled = entity(bullet).x - startX;
    EXPECT_NEAR(travelled, 330.0f, 1e-3);
    // An expired bullet gives up its slot at once, while the shot count waits for the clean-up in
    // the flush.
    EXPECT_EQ(entityTable.bulletSlots[0], 0);
    EXPECT_EQ(game.playerShotsInFlight, 1); // until the next tick's flush
    tick();
    EXPECT_EQ(game.playerShotsInFlight, 0);
}

TEST_F(ShipTest, HyperspaceReturnsFacingUpAtRestAtTheProbesSpot) {
    ship().heading = 45;
    ship().vx = 1.0f;
    game.probeStatus = Pending;
    press(KeyShift);
    tick();
    EXPECT_EQ(ship().active, 0);
    EXPECT_EQ(game.hyperspaceTimer, 29); // the jump's own tick already counts
    // Read while the ship is away. The probe keeps this spot until the return, and the ship lands
    // on it with the fractions cut off.
    float px = probe().x, py = probe().y;
    tick(29);
    EXPECT_EQ(ship().active, 1); // the empty field is clear at once
    EXPECT_EQ(ship().x, static_cast<float>(static_cast<int32_t>(px)));
    EXPECT_EQ(ship().y, static_cast<float>(static_cast<int32_t>(py)));
    EXPECT_EQ(ship().heading, 90);
    EXPECT_EQ(ship().vx, 0.0f);
    EXPECT_EQ(probe().active, 0);
    // Shift still held: no second jump until a fresh press.
    tick(40);
    EXPECT_EQ(ship().active, 1);
}

// sizeOrClass is a rock's size, 3 being the largest, or a saucer's class, depending on kind.
struct ScoreCase {
    EntityKind kind;
    int32_t sizeOrClass;
    int32_t points;
};
const ScoreCase scoreCases[] = {
    {EntityKind::Rock, 3, 20},    {EntityKind::Rock, 2, 50},     {EntityKind::Rock, 1, 100},
    {EntityKind::Saucer, 1, 200}, {EntityKind::Saucer, 2, 1000},
};

TEST_F(ShipTest, RammingScoresAndKills) {
    for (const auto& c : scoreCases) {
        placeShip(320, 240);
        game.respawnTimer = -1;
        // Undoes what the case before left behind, so each case goes from 3 ships to 2 and its
        // score is the target's points alone.
        game.score = 0;
        game.lives = 3;
        if (c.kind == EntityKind::Rock)
            rockAt(330.0f, 240.0f, c.sizeOrClass);
        else
            saucerAt(330.0f, 240.0f, c.sizeOrClass);
        game.saucerShotIndex = -1; // no shots from the saucer in this test
        tick();
        // -1 names no bullet, so it goes back to 0, the value for no shot, before the flush of the
        // next tick.
        game.saucerShotIndex = 0;
        EXPECT_EQ(game.score, c.points) << c.sizeOrClass;
        EXPECT_EQ(ship().active, 0);
        EXPECT_EQ(game.lives, 2);
        EXPECT_EQ(game.respawnTimer, 60);
        // Flushes the struck target first; clearRocks then takes away the pieces a split rock
        // left.
        tick();
        clearRocks();
    }
}

TEST_F(ShipTest, PlayerBulletsScoreEvenAfterTheShipDied) {
    for (const auto& c : scoreCases) {
        game.score = 0;
        ship().active = 0; // dead: its shots still count
        int32_t target = c.kind == EntityKind::Rock ? rockAt(100.0f, 100.0f, c.sizeOrClass).index
                                                    : saucerAt(100.0f, 100.0f, c.sizeOrClass).index;
        int32_t shot = fireBullet(game.shipIndex, 0);
        // Five units from the target's centre is inside even the smallest rock, whose radius is 7.
        entity(shot).x = 95.0f;
        entity(shot).y = 100.0f;
        game.saucerShotIndex = -1;
        tick();
        game.saucerShotIndex = 0;
        EXPECT_EQ(game.score, c.points) << c.sizeOrClass;
        EXPECT_EQ(entity(shot).active, 0);
        EXPECT_EQ(entity(target).active, 0);
        tick();
        clearRocks();
    }
}

TEST_F(ShipTest, ExtraShipOnlyWhenTheScorePassesTheThreshold) {
    game.score = 9980;
    // The threshold must be passed, not just reached: 10000 gives nothing, 10020 gives a ship and
    // ten chimes and moves the threshold on to 20000.
    game.lives = 3;
    ship().addScore(20);
    EXPECT_EQ(game.score, 10000);
    EXPECT_EQ(game.lives, 3);
    EXPECT_EQ(game.extraLifeChimes, 0);
    ship().addScore(20);
    EXPECT_EQ(game.lives, 4);
    EXPECT_EQ(game.extraLifeChimes, 10);
    EXPECT_EQ(game.nextBonusScore, 20000);
}

TEST_F(ShipTest, LosingTheLastShipEndsTheGameWithoutArmingTheProbe) {
    // With 0 lives the ship in flight is the last one; its loss takes the count to -1, which ends
    // the game.
    game.lives = 0;
    rockAt(320.0f, 250.0f);
    cues.played.clear();
    tick();
    EXPECT_EQ(game.phase, GamePhase::GameOver);
    EXPECT_EQ(game.lives, -1);
    EXPECT_EQ(probe().active, 0);
    EXPECT_EQ(cues.count(CueExplodeMedium), 1);
    // The world goes on moving on the game-over screen, the ship stays out.
    tick(200);
    EXPECT_EQ(ship().active, 0);
}

TEST_F(ShipTest, PauseFreezesControlsButNotThePauseKey) {
    press(KeyP);
    tick();
    release(KeyP);
    press(KeyLeft);
    press(KeySpace);
    // Unpaused, five ticks of left would have turned the heading from 90 to 65.
    tick(5);
    EXPECT_EQ(ship().heading, 90);
    EXPECT_EQ(game.playerShotsInFlight, 0);
    EXPECT_EQ(game.fireKeyLatch, 0); // left untouched while paused
    release(KeyLeft);
    release(KeySpace);
    press(KeyP);
    tick();
    EXPECT_FALSE(game.paused);
}

} // namespace
