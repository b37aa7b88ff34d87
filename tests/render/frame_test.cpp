// frame_test.cpp -- the screens: spare ships, the blinking prompt, the legend, pause and game over
#include "gl_fixture.h"
#include "ship.h"

namespace {

using FrameTest = GlTest;

// The nose of a spare-ship icon at x is at (x, 37 - 12): the topmost lit pixel of the icon's
// box lies exactly under it.
bool iconAt(const Image& image, double x) {
    PixelBox box = litBox(image, x - 10, 20, x + 10, 55);
    if (box.empty() || box.top != pixelRow(25))
        return false;
    for (int32_t column = box.left; column <= box.right; ++column)
        if (image.lit(column, box.top) && column != pixelColumn(x))
            return false;
    return image.lit(pixelColumn(x), box.top);
}

TEST_F(FrameTest, SpareShipIconsOnePerLife) {
    struct Case {
        int32_t lives;
        int32_t icons;
    };
    for (Case c : {Case{3, 3}, Case{1, 1}, Case{0, 0}, Case{-1, 0}, Case{5, 5}}) {
        game.lives = c.lives;
        Image image = drawn();
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(iconAt(image, 126 + 25 * i), i < c.icons) << c.lives << " lives, icon " << i;
    }
    // Unrotated and without a flame: nose up at y = 25, crossbar at y = 45, nothing below 49.
    game.lives = 3;
    Image image = drawn();
    for (double x : {126.0, 151.0, 176.0}) {
        PixelBox box = litBox(image, x - 12, 20, x + 12, 60);
        EXPECT_NEAR(box.top, pixelRow(25), 1) << x;
        EXPECT_NEAR(box.bottom, pixelRow(49), 1) << x;
        EXPECT_NEAR(box.left, pixelColumn(x - 8), 1) << x;
        EXPECT_NEAR(box.right, pixelColumn(x + 8), 1) << x;
    }
}

TEST_F(FrameTest, StartPromptBlinksWithTheMillisecondClock) {
    game.phase = GamePhase::Title;
    struct Case {
        uint32_t ms;
        bool shown;
    };
    for (Case c : {Case{0, true}, Case{499, true}, Case{500, false}, Case{999, false},
                   Case{1000, true}, Case{123456789, false}, Case{4294967295u, true}}) {
        clocks.ms = c.ms;
        EXPECT_EQ(anyLit(drawn(), 140, 120, 520, 145), c.shown) << c.ms;
    }
}

TEST_F(FrameTest, TitleShowsNameLegendAndBuildLabel) {
    game.phase = GamePhase::Title;
    clocks.ms = 600;
    Image image = drawn();
    // "ROCKBLAST" from 230 to 406.
    PixelBox name = litBox(image, 0, 65, 639, 100);
    EXPECT_NEAR(name.left, pixelColumn(230), 1);
    EXPECT_NEAR(name.right, pixelColumn(406), 1);
    // Every legend line has its key word from 120 and its action word from 400, with empty
    // padding between: the longest key, "LEFT RIGHT", ends at 316.
    for (double y : {230.0, 260.0, 290.0, 320.0, 350.0, 380.0}) {
        EXPECT_TRUE(anyLit(image, 119, y, 122, y + 25)) << y;
        EXPECT_FALSE(anyLit(image, 318, y - 2, 398, y + 27)) << y;
        EXPECT_TRUE(anyLit(image, 399, y, 402, y + 25)) << y;
    }
    // "BUILD 1" at three quarters scale, from 500 to 602 and 450 to 468.75.
    PixelBox label = litBox(image, 480, 440, 639, 479);
    EXPECT_NEAR(label.left, pixelColumn(500), 1);
    EXPECT_NEAR(label.right, pixelColumn(602), 1);
    EXPECT_NEAR(label.bottom, pixelRow(468.75), 1);
}

TEST_F(FrameTest, PauseBannerOverTheUnchangedScene) {
    game.lives = 2;
    game.score = 40;
    Ship& ship = spawn<Ship>(EntityKind::Ship, 320.0f, 360.0f);
    ship.heading = 90;
    Image running = drawn();
    EXPECT_FALSE(anyLit(running, 240, 220, 400, 265));
    game.paused = 1;
    Image paused = drawn();
    // "PAUSED" from 250 to 366 and nothing else changed.
    PixelBox banner = litBox(paused, 240, 220, 400, 265);
    EXPECT_NEAR(banner.left, pixelColumn(250), 1);
    EXPECT_NEAR(banner.right, pixelColumn(366), 1);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            if (y < pixelRow(225) || y > pixelRow(260)) {
                ASSERT_EQ(running.lit(x, y), paused.lit(x, y)) << x << "," << y;
            }
}

TEST_F(FrameTest, GameOverPromptWaitsForTheHundredTwentiethFrame) {
    game.phase = GamePhase::GameOver;
    game.gameOverTicks = 0;
    for (int32_t frame = 1; frame <= 125; ++frame) {
        Image image = drawn();
        EXPECT_TRUE(anyLit(image, 220, 230, 396, 255)) << "GAME OVER on frame " << frame;
        EXPECT_EQ(anyLit(image, 208, 300, 394, 325), frame >= 120) << "frame " << frame;
        EXPECT_EQ(game.gameOverTicks, std::min(frame, 120));
    }
    // Counted in frames: ticks in between change nothing, and no other phase counts.
    game.phase = GamePhase::Playing;
    game.gameOverTicks = 5;
    drawn();
    EXPECT_EQ(game.gameOverTicks, 5);
}

} // namespace
