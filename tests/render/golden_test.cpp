// golden_test.cpp -- whole screens made from fixed inputs, compared with pictures checked by eye
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture_run.h"

namespace {

// Pixels may differ a little where the rasteriser's rounding moves a line end; anything more
// than a handful of strongly different pixels is a change in the picture.
constexpr int channelTolerance = 48;
constexpr int differingPixelsAllowed = 40;

int differingPixels(const Image& actual, const Image& expected) {
    int count = 0;
    for (size_t i = 0; i + 2 < actual.rgb.size(); i += 3) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(actual.rgb[i + c]) - int(expected.rgb[i + c])) > channelTolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

class GoldenTest : public ::testing::TestWithParam<const char*> {};

// Each scene file holds the capture tool's options, with one shot named after the scene; the
// same file remakes the picture: rockblast_capture --script golden/NAME.scene --out golden
TEST_P(GoldenTest, ScreenMatchesItsPicture) {
    const std::string name = GetParam();
    const std::string golden = ROCKBLAST_GOLDEN_DIR;
    CaptureScript script;
    std::string error;
    ASSERT_TRUE(parseCaptureArguments({"--script", golden + "/" + name + ".scene"}, script, error))
        << error;
    ASSERT_EQ(script.shots.size(), 1u);

    Image expected;
    ASSERT_TRUE(readPng(golden + "/" + script.shots[0].file, expected, error)) << error;

    CaptureRun run(script);
    ASSERT_TRUE(run.ok()) << run.error();
    run.advanceTo(script.shots[0].tick);
    Image actual = run.frame();
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);

    int differing = differingPixels(actual, expected);
    if (differing > differingPixelsAllowed) {
        std::string saved = std::string(ROCKBLAST_FAILED_DIR) + "/" + name + ".actual.png";
        writePng(saved, actual, error);
        ADD_FAILURE() << differing << " pixels differ from " << script.shots[0].file
                      << "; the frame drawn now is in " << saved;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenTest,
                         ::testing::Values("title", "play", "pause", "game_over"));

} // namespace
