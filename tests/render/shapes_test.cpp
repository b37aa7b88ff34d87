// shapes_test.cpp -- the ship, flame, bullet, rock and saucer drawn where their outlines say
#include "bullet.h"
#include "gl_fixture.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"

namespace {

using ShapesTest = GlTest;

TEST_F(ShapesTest, ShipPointsItsNoseAlongItsHeading) {
    struct Case {
        int32_t heading;
        double noseX, noseY; // (0, -12) turned by heading - 90
    };
    // Headings turn the nose clockwise on the screen, where y grows downward: 0 points left, 90
    // up, 180 right and 270 down.
    for (Case c :
         {Case{90, 320, 228}, Case{0, 308, 240}, Case{180, 332, 240}, Case{270, 320, 252}}) {
        Ship& ship = spawn<Ship>(EntityKind::Ship, 320.0f, 240.0f);
        ship.heading = c.heading;
        ship.active = 1;
        Image image = drawn();
        EXPECT_TRUE(litNear(image, c.noseX, c.noseY)) << "heading " << c.heading;
        // The point mirrored through the centre lies just beyond the tail.
        EXPECT_FALSE(litNear(image, 640 - c.noseX, 480 - c.noseY, 0)) << "heading " << c.heading;
        // A ship left over would spoil a later case: the nose at heading 0, (308, 240), is the
        // very point that must be dark at heading 180.
        removeAllEntities();
    }
}

TEST_F(ShapesTest, ShipAtHeadingNinetyHasItsCrossbarAtEightBelow) {
    Ship& ship = spawn<Ship>(EntityKind::Ship, 320.0f, 240.0f);
    ship.heading = 90;
    Image image = drawn();
    PixelBox box = litBox(image, 280, 200, 360, 280);
    EXPECT_NEAR(box.top, pixelRow(228), 1);
    EXPECT_NEAR(box.bottom, pixelRow(252), 1);
    // The crossbar is probed on both sides of the centre line, at y = 240 + 8.
    EXPECT_TRUE(litNear(image, 314, 248));
    EXPECT_TRUE(litNear(image, 327, 248));
}

TEST_F(ShapesTest, FlameShowsOnlyOnTheFourthTickWhileThrusting) {
    struct Case {
        int32_t thrusting;
        int8_t flameCounter;
        bool shown;
    };
    // Counter 3 lights the flame only together with thrusting, as the last case shows. The tip
    // falls at y = 240 + 16 = 256, inside the strip from 254 to 258 that the hull, ending at 252,
    // does not reach.
    for (Case c : {Case{1, 3, true}, Case{1, 0, false}, Case{1, 1, false}, Case{1, 2, false},
                   Case{0, 3, false}}) {
        Ship& ship = spawn<Ship>(EntityKind::Ship, 320.0f, 240.0f);
        ship.heading = 90;
        ship.flameCounter = c.flameCounter;
        game.thrusting = c.thrusting;
        Image image = drawn();
        // The tip hangs at (0, 16), below the arrow, which ends at y = 12.
        EXPECT_EQ(anyLit(image, 318, 254, 322, 258), c.shown)
            << "thrusting " << c.thrusting << " counter " << int(c.flameCounter);
        removeAllEntities();
    }
}

TEST_F(ShapesTest, InactiveEntitiesAreNotDrawn) {
    spawn<Ship>(EntityKind::Ship, 320.0f, 240.0f).heading = 90;
    spawn<Rock>(EntityKind::Rock, 100.0f, 300.0f).rockSize = 3.0f;
    spawn<Saucer>(EntityKind::Saucer, 500.0f, 300.0f).sizeClass = 1;
    spawn<Bullet>(EntityKind::Bullet, 400.0f, 400.0f);
    // Something must be lit first, or the dark screen expected below would prove nothing. The box
    // starts at y = 40 to leave out the score.
    EXPECT_TRUE(anyLit(drawn(), 0, 40, 639, 479));
    // Only the flag is cleared: the entities keep their places in the draw list, so the drawing
    // itself has to pass over them.
    for (int32_t i = 0; i < entityTable.drawListCount; ++i)
        entity(entityTable.drawList[i]).active = 0;
    EXPECT_FALSE(anyLit(drawn(), 0, 40, 639, 479));
}

TEST_F(ShapesTest, BulletCoversExactlyTheSquareAroundIt) {
    spawn<Bullet>(EntityKind::Bullet, 200.0f, 200.0f);
    // The half-unit position checks that the square follows a fractional centre too.
    spawn<Bullet>(EntityKind::Bullet, 400.5f, 300.5f);
    Image image = drawn();
    for (double cx : {200.0, 400.5}) {
        double cy = cx == 200.0 ? 200.0 : 300.5;
        PixelBox box = litBox(image, cx - 10, cy - 10, cx + 10, cy + 10);
        ASSERT_FALSE(box.empty());
        // The square reaches one unit each way, with one pixel of slack on the left and top:
        // around 200 the lit columns must lie within 198 to 201.
        EXPECT_GE(box.left, pixelColumn(cx - 1) - 1);
        EXPECT_LE(box.right, pixelColumn(cx + 1));
        EXPECT_GE(box.top, pixelRow(cy - 1) - 1);
        EXPECT_LE(box.bottom, pixelRow(cy + 1));
        // A difference of 1 means two columns, so a bullet shrunk to a single dot fails.
        EXPECT_GE(box.right - box.left, 1);
        EXPECT_GE(box.bottom - box.top, 1);
    }
}

TEST_F(ShapesTest, RocksScaleBySizeThirds) {
    struct Case {
        float size;
        double half; // 28 units at size 3
    };
    // The outline is scaled by size / 3, giving half widths of 28, 18.67 and 9.33 units, and each
    // of the four variants must reach that far on every side.
    for (Case c : {Case{3.0f, 28.0}, Case{2.0f, 28.0 * 2 / 3}, Case{1.0f, 28.0 / 3}}) {
        for (int32_t variant = 0; variant < 4; ++variant) {
            Rock& rock = spawn<Rock>(EntityKind::Rock, 300.0f, 250.0f);
            rock.variant = variant;
            rock.rockSize = c.size;
            Image image = drawn();
            PixelBox box = litBox(image, 250, 200, 350, 300);
            EXPECT_NEAR(box.left, pixelColumn(300 - c.half), 1) << c.size << "/" << variant;
            EXPECT_NEAR(box.right, pixelColumn(300 + c.half), 1) << c.size << "/" << variant;
            EXPECT_NEAR(box.top, pixelRow(250 - c.half), 1) << c.size << "/" << variant;
            EXPECT_NEAR(box.bottom, pixelRow(250 + c.half), 1) << c.size << "/" << variant;
            // Sizes run from large to small, so a rock left in place would hold the box at its own
            // larger extent.
            removeAllEntities();
        }
    }
    // Variant 0's first vertex, (-7, -28), is a corner of the top edge.
    Rock& rock = spawn<Rock>(EntityKind::Rock, 100.0f, 100.0f);
    rock.rockSize = 1.0f;
    Image image = drawn();
    // At size 1 the vertex shrinks to a third: 100 - 7 / 3 = 97.67 and 100 - 28 / 3 = 90.67.
    EXPECT_TRUE(litNear(image, 97.67, 90.67));
    // This is where the same vertex would fall unscaled, (100 - 7, 100 - 28).
    EXPECT_FALSE(litNear(image, 93, 72, 2));
}

TEST_F(ShapesTest, RockWithAnUnknownVariantDrawsNothing) {
    // The known variants are 0 to 3; -1 and 4 lie just outside them and 1000 far beyond. Size 3
    // makes a wrongly drawn outline easy to catch.
    for (int32_t variant : {-1, 4, 1000}) {
        Rock& rock = spawn<Rock>(EntityKind::Rock, 300.0f, 250.0f);
        rock.variant = variant;
        rock.rockSize = 3.0f;
        EXPECT_FALSE(anyLit(drawn(), 0, 40, 639, 479)) << variant;
        removeAllEntities();
    }
}

TEST_F(ShapesTest, SmallSaucerIsHalfTheBigOne) {
    struct Case {
        int32_t sizeClass;
        double left, right, top, bottom;
    };
    // Class 2 halves each extent, and class 0 is drawn as large as class 1. The outline is not
    // symmetric: the big one spans 286 to 315 across, the small one 293 to 307.5.
    for (Case c : {Case{1, -14, 15, -9, 9}, Case{2, -7, 7.5, -4.5, 4.5}, Case{0, -14, 15, -9, 9}}) {
        spawn<Saucer>(EntityKind::Saucer, 300.0f, 250.0f).sizeClass = c.sizeClass;
        PixelBox box = litBox(drawn(), 250, 200, 350, 300);
        EXPECT_NEAR(box.left, pixelColumn(300 + c.left), 1) << c.sizeClass;
        EXPECT_NEAR(box.right, pixelColumn(300 + c.right), 1) << c.sizeClass;
        EXPECT_NEAR(box.top, pixelRow(250 + c.top), 1) << c.sizeClass;
        EXPECT_NEAR(box.bottom, pixelRow(250 + c.bottom), 1) << c.sizeClass;
        removeAllEntities();
    }
}

} // namespace
