// pixel_identity_test.cpp -- the screens and a crowded scene drawn exactly as the pictures show
// them
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "busy_scene.h"
#include "capture_run.h"
#include "frame.h"

namespace {

// The drawing sends its shapes and particles in as few calls as it can, and none of that may move
// a single pixel. The pictures were drawn by the call-per-vertex drawing of before (busy.png from
// bench/draw_bench's scene), on the software renderer the tests run on.
void expectExactly(const std::string& name, const Image& actual) {
    Image expected;
    std::string error;
    ASSERT_TRUE(readPng(std::string(ROCKBLAST_GOLDEN_DIR) + "/" + name + ".png", expected, error))
        << error;
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int differing = 0;
    for (size_t i = 0; i < actual.rgb.size(); i += 3) {
        if (actual.rgb[i] != expected.rgb[i] || actual.rgb[i + 1] != expected.rgb[i + 1] ||
            actual.rgb[i + 2] != expected.rgb[i + 2]) {
            ++differing;
        }
    }
    if (differing > 0) {
        std::string saved = std::string(ROCKBLAST_FAILED_DIR) + "/" + name + ".exact.png";
        writePng(saved, actual, error);
        ADD_FAILURE() << differing << " pixels differ from " << name
                      << ".png; the frame drawn now is in " << saved;
    }
}

TEST(PixelIdentityTest, TheScreensOfTheGoldenScenesChangeNoPixel) {
    for (const char* name : {"title", "play", "pause", "game_over"}) {
        SCOPED_TRACE(name);
        CaptureScript script;
        std::string error;
        ASSERT_TRUE(parseCaptureArguments(
            {"--script", std::string(ROCKBLAST_GOLDEN_DIR) + "/" + name + ".scene"}, script, error))
            << error;
        ASSERT_EQ(script.shots.size(), 1u);
        CaptureRun run(script);
        ASSERT_TRUE(run.ok()) << run.error();
        run.advanceTo(script.shots[0].tick);
        expectExactly(name, run.frame());
    }
}

TEST(PixelIdentityTest, TheBusySceneChangesNoPixel) {
    OffscreenContext context(640, 480);
    ASSERT_TRUE(context.ok()) << context.error();
    int32_t keys[KeyCount] = {};
    buildBusyScene(keys);
    drawFrame();
    glFinish();
    expectExactly("busy", context.readPixels());
    resetSimulation();
}

} // namespace
