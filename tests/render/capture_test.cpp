// capture_test.cpp -- the capture tool's options, and its run holding keys for the ticks asked
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_run.h"

namespace {

TEST(CaptureOptionsTest, ReadsHoldsShotsClockAndSize) {
    CaptureScript script;
    std::string error;
    ASSERT_TRUE(parseCaptureArguments({"--ms", "250", "--size", "800x600", "--hold", "space:1",
                                       "--hold", "left:10-25", "--hold", "80:3-4", "--shot",
                                       "30:a.png", "--out", "pictures"},
                                      script, error))
        << error;
    EXPECT_EQ(script.milliseconds, 250u);
    EXPECT_EQ(script.width, 800);
    EXPECT_EQ(script.height, 600);
    ASSERT_EQ(script.holds.size(), 3u);
    EXPECT_EQ(script.holds[0].key, KeySpace);
    EXPECT_EQ(script.holds[0].fromTick, 1);
    EXPECT_EQ(script.holds[0].toTick, 1);
    EXPECT_EQ(script.holds[1].key, KeyLeft);
    EXPECT_EQ(script.holds[1].fromTick, 10);
    EXPECT_EQ(script.holds[1].toTick, 25);
    EXPECT_EQ(script.holds[2].key, KeyP);
    ASSERT_EQ(script.shots.size(), 1u);
    EXPECT_EQ(script.shots[0].tick, 30);
    EXPECT_EQ(script.shots[0].file, "a.png");
    EXPECT_EQ(script.outputDirectory, "pictures");
}

TEST(CaptureOptionsTest, RejectsMalformedOptions) {
    const std::vector<std::vector<std::string>> bad = {
        {"--hold", "space:0"},   // tick 0 is the frame before any tick: nothing to hold
        {"--hold", "space:5-4"}, // a range running backwards
        {"--hold", "jump:5"},    // no such key
        {"--hold", "256:5"},     // beyond the key array
        {"--hold", "space"},     // no tick
        {"--shot", "-1:a.png"},  // negative tick
        {"--shot", "5:"},        // no file
        {"--size", "640x0"},     // empty client area
        {"--ms", "12ms"},        // trailing junk
        {"--frames", "3"},       // unknown option
        {"--ms"},                // missing value
        {"--script", "/nonexistent/scene"},
    };
    for (const auto& arguments : bad) {
        CaptureScript script;
        std::string error;
        EXPECT_FALSE(parseCaptureArguments(arguments, script, error)) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
}

// The fire key held on tick 1 only starts the game on that tick; the frames are drawn one per
// tick, so the game-over gate counted by frames advances with the run as in the program.
TEST(CaptureRunTest, KeysAreDownOnlyOnTheirTicks) {
    CaptureScript script;
    std::string error;
    ASSERT_TRUE(parseCaptureArguments({"--hold", "space:2", "--hold", "p:5"}, script, error));
    CaptureRun run(script);
    ASSERT_TRUE(run.ok()) << run.error();
    run.advanceTo(1);
    EXPECT_EQ(game.phase, GamePhase::Title);
    run.advanceTo(2);
    EXPECT_EQ(game.phase, GamePhase::Playing);
    run.advanceTo(4);
    EXPECT_EQ(game.paused, 0);
    run.advanceTo(9);
    EXPECT_EQ(game.paused, 1);
    EXPECT_EQ(run.tick(), 9);
}

} // namespace
