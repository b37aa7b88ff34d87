// motion_test.cpp -- the tick clock, the tables, wrap, overlap and bearing
#include <cmath>

#include "sim_fixture.h"

namespace {

// Pins down the numeric edge cases of the trig tables, the tick counter, screen wrap, circle
// overlap and bearings, many of them to the exact value. Each test starts from a reset simulation
// with freshly built tables. Most tests that need entities place rocks through make and then pass
// an index to the function being checked. Expected values follow the game's own degree factor, not
// the mathematical one, so a more accurate constant would fail here.
class MotionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSimulation();
        buildTrigTables();
    }
    void TearDown() override {
        // A test's clock is a local that is already gone when this runs, so the pointer to it has
        // to be dropped.
        installClocks(nullptr);
        resetSimulation();
    }
    // Tests hold one returned reference while making a second entity, so creating an entity must
    // not move the existing ones.
    Entity& make(float x, float y, int32_t radius) {
        Entity& e = entity(createEntity(EntityKind::Rock));
        e.x = x;
        e.y = y;
        e.radius = radius;
        return e;
    }
};

TEST_F(MotionTest, TablesCarryTheGamesOwnDegreeFactor) {
    EXPECT_EQ(sinTable[90], 1.0f);
    EXPECT_EQ(cosTable[0], 1.0f);
    EXPECT_NEAR(cosTable[359], 0.99985f, 1e-5);
    EXPECT_NEAR(sinTable[359], -0.01745f, 1e-5);
    // The factor exceeds pi / 180 by about 2.6e-10 per degree. Over 90 degrees that adds up to
    // 2.3e-8 and over 180 to 4.6e-8, which is why these entries are slightly negative instead of
    // zero.
    EXPECT_NEAR(cosTable[90], -2.3e-8, 0.1e-8);
    EXPECT_NEAR(sinTable[180], -4.6e-8, 0.1e-8);
    EXPECT_EQ(sinTable[30], static_cast<float>(std::sin(30 * 0.01745329277777778)));
}

TEST_F(MotionTest, TickClockCountsWholeTicksOfTheCounter) {
    struct FixedCounter : Clocks {
        int64_t counterFrequency() override { return frequency; }
        int64_t counterValue() override { return count; }
        int64_t frequency = 1000000;
        int64_t count = 2500000;
    } counter;
    installClocks(&counter);
    EXPECT_EQ(readTickClock(), 0); // frequency not read yet: no counter
    tickClock.perfFrequency = counter.frequency;
    // 2500000 counts at 1000000 per second are 2.5 seconds, or 150 ticks at 60 per second.
    EXPECT_EQ(readTickClock(), 150);
    // Only the low 32 bits are kept.
    counter.frequency = 1;
    tickClock.perfFrequency = 1;
    counter.count = 71582789; // 4294967340 ticks: 2^32 + 44
    EXPECT_EQ(readTickClock(), 44);
}

struct WrapCase {
    float x, y;
    int32_t radius;
    float wantX, wantY;
};

TEST_F(MotionTest, WrapsOnlyOnceFullyOutside) {
    // The field is 640 by 480 and the bounds lie one radius outside it: with radius 28, x may run
    // from -28 to 668 before it wraps.
    const WrapCase cases[] = {
        {-28.0f, 100.0f, 28, -28.0f, 100.0f}, // on the bound: stays
        {-28.5f, 100.0f, 28, 668.0f, 100.0f}, // past it: one radius beyond the far edge
        {668.5f, 100.0f, 28, -28.0f, 100.0f}, {100.0f, 487.5f, 7, 100.0f, -7.0f},
        {100.0f, -7.5f, 7, 100.0f, 487.0f},   {640.0f, 480.0f, 0, 640.0f, 480.0f},
    };
    for (const auto& c : cases) {
        Entity& e = make(c.x, c.y, c.radius);
        moveAndWrap(e.index);
        EXPECT_EQ(e.x, c.wantX) << c.x;
        EXPECT_EQ(e.y, c.wantY) << c.y;
    }
}

TEST_F(MotionTest, TouchingCirclesOverlap) {
    Entity& a = make(100.0f, 100.0f, 10);
    Entity& b = make(112.0f, 100.0f, 2);
    // The centres are 12 apart and the radii add up to 12, so exact contact counts as overlap.
    EXPECT_TRUE(overlaps(a, b.index));
    b.x = 112.001f;
    EXPECT_FALSE(overlaps(a, b.index));
}

TEST_F(MotionTest, OnlyTheMoversOwnFlagAndOwnerCount) {
    Entity& shooter = make(100.0f, 100.0f, 10);
    Entity& shot = make(100.0f, 100.0f, 2);
    shot.owner = shooter.index;
    EXPECT_FALSE(overlaps(shot, shooter.index)); // a shot never meets its shooter
    EXPECT_TRUE(overlaps(shooter, shot.index));  // but the shooter can meet its shot
    EXPECT_FALSE(overlaps(shooter, shooter.index));
    shooter.active = 0;
    EXPECT_FALSE(overlaps(shooter, shot.index));
    EXPECT_FALSE(overlapsAhead(shooter, shot.index, 60.0f));
    shot.owner = 0;
    EXPECT_TRUE(overlaps(shot, shooter.index)); // an inactive entity is still touched
}

TEST_F(MotionTest, OverlapAheadMovesOnlyTheTester) {
    Entity& mover = make(0.0f, 0.0f, 1);
    Entity& other = make(60.0f, 0.0f, 1);
    mover.vx = 1.0f;
    EXPECT_FALSE(overlaps(mover, other.index));
    // After 60 ticks at speed 1 the mover sits on the other rock. After 57 it is still 3 away,
    // more than the radii's sum of 2.
    EXPECT_TRUE(overlapsAhead(mover, other.index, 60.0f));
    EXPECT_FALSE(overlapsAhead(mover, other.index, 57.0f));
}

struct BearingCase {
    float x2, y2;
    double want;
};

TEST_F(MotionTest, BearingFromACentre) {
    // Angles grow from +x toward +y, and coinciding points give 0. The quarter turns must be
    // exact, though scaling pi / 2 by the factor would give about 90.0001.
    const BearingCase cases[] = {
        {200, 100, 0.0}, {0, 100, 180.0}, {100, 200, 90.0}, {100, 0, 270.0}, {100, 100, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bearing(100, 100, c.x2, c.y2), c.want) << c.x2 << "," << c.y2;
    // The factor is slightly larger than 180 / pi.
    double diagonal = bearing(100, 100, 200, 200);
    EXPECT_NEAR(diagonal, 45.00004, 1e-5);
    EXPECT_EQ(wholeDegrees(diagonal), 45);
    EXPECT_NEAR(bearing(100, 100, 0, 200), 135.0, 1e-3);
    EXPECT_NEAR(bearing(100, 100, 0, 0), 225.0, 1e-3);
    EXPECT_NEAR(bearing(100, 100, 200, 0), 315.0, 1e-3);
}

TEST_F(MotionTest, ABearingThatRoundsTo360IsTheDirectionZero) {
    // Straight right and a hair up: 360 - l rounds to exactly 360 in double precision.
    double b = bearing(0.0f, 0.0f, 600.0f, -1e-45f);
    EXPECT_EQ(b, 360.0);
    EXPECT_EQ(wholeDegrees(b), 0);
    // The fraction is cut off, not rounded; rounding would turn this into 360, and so into
    // direction 0.
    EXPECT_EQ(wholeDegrees(359.9999), 359);
}

} // namespace
