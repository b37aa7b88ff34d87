// golden_test.cpp -- whole screens made from fixed inputs, compared with pictures checked by eye
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "busy_scene.h"
#include "capture_run.h"
#include "frame.h"

namespace {

// Pixels may differ a little where the rasteriser's rounding moves a line end; anything more
// than a handful of strongly different pixels is a change in the picture.
constexpr int channelTolerance = 48;
constexpr int differingPixelsAllowed = 40;

int differingPixels(const Image& actual, const Image& expected, int tolerance = channelTolerance) {
    int count = 0;
    for (size_t i = 0; i + 2 < actual.rgb.size(); i += 3) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(actual.rgb[i + c]) - int(expected.rgb[i + c])) > tolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Keeps the frame for a look when it does not match its picture.
void reportDifference(const std::string& name, const std::string& pictureFile, const Image& actual,
                      int differing) {
    std::string saved = std::string(ROCKBLAST_FAILED_DIR) + "/" + name + ".actual.png";
    std::string error;
    writePng(saved, actual, error);
    ADD_FAILURE() << differing << " pixels differ from " << pictureFile
                  << "; the frame drawn now is in " << saved;
}

// The screen of a golden scene file at its one shot, and the picture it names.
struct GoldenScreen {
    Image actual;
    Image expected;
    std::string pictureFile;
};

GoldenScreen drawGoldenScreen(const std::string& name) {
    const std::string golden = ROCKBLAST_GOLDEN_DIR;
    GoldenScreen screen;
    CaptureScript script;
    std::string error;
    EXPECT_TRUE(parseCaptureArguments({"--script", golden + "/" + name + ".scene"}, script, error))
        << error;
    if (script.shots.size() != 1u) {
        ADD_FAILURE() << name << ".scene must name exactly one shot";
        return screen;
    }
    screen.pictureFile = script.shots[0].file;
    EXPECT_TRUE(readPng(golden + "/" + screen.pictureFile, screen.expected, error)) << error;

    CaptureRun run(script);
    EXPECT_TRUE(run.ok()) << run.error();
    if (run.ok()) {
        run.advanceTo(script.shots[0].tick);
        screen.actual = run.frame();
    }
    return screen;
}

class GoldenTest : public ::testing::TestWithParam<const char*> {};

// Each scene file holds the capture tool's options, with one shot named after the scene; the
// same file remakes the picture: rockblast_capture --script golden/NAME.scene --out golden
TEST_P(GoldenTest, ScreenMatchesItsPicture) {
    GoldenScreen screen = drawGoldenScreen(GetParam());
    ASSERT_EQ(screen.actual.width, screen.expected.width);
    ASSERT_EQ(screen.actual.height, screen.expected.height);
    int differing = differingPixels(screen.actual, screen.expected);
    if (differing > differingPixelsAllowed) {
        reportDifference(GetParam(), screen.pictureFile, screen.actual, differing);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenTest,
                         ::testing::Values("title", "play", "pause", "game_over"));

// The drawing sends its shapes and particles in as few calls as it can; none of that may move a
// single pixel. The pictures were drawn by the plain call-per-vertex drawing of before (busy.png
// by bench/draw_bench's scene), on the same software renderer the tests run on.
TEST(PixelIdentityTest, BatchedDrawingChangesNoPixelOfTheScreensOrTheBusyScene) {
    for (const char* name : {"title", "play", "pause", "game_over"}) {
        SCOPED_TRACE(name);
        GoldenScreen screen = drawGoldenScreen(name);
        ASSERT_EQ(screen.actual.rgb.size(), screen.expected.rgb.size());
        if (int differing = differingPixels(screen.actual, screen.expected, 0); differing > 0) {
            reportDifference(name, screen.pictureFile, screen.actual, differing);
        }
    }

    Image expected;
    std::string error;
    ASSERT_TRUE(readPng(std::string(ROCKBLAST_GOLDEN_DIR) + "/busy.png", expected, error)) << error;
    OffscreenContext context(640, 480);
    ASSERT_TRUE(context.ok()) << context.error();
    int32_t keys[KeyCount] = {};
    buildBusyScene(keys);
    drawFrame();
    glFinish();
    Image actual = context.readPixels();
    resetSimulation();
    ASSERT_EQ(actual.rgb.size(), expected.rgb.size());
    if (int differing = differingPixels(actual, expected, 0); differing > 0) {
        reportDifference("busy", "busy.png", actual, differing);
    }
}

} // namespace
