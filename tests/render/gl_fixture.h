// gl_fixture.h -- a fresh game and a real offscreen OpenGL context for every drawing test
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "entity.h"
#include "frame.h"
#include "game_session.h"
#include "hooks.h"
#include "offscreen_context.h"

// Playfield units to pixels: 640 x 480 pixels show units 0..639 by 0..479 under the default
// view, so one unit is slightly more than one pixel.
inline int32_t pixelColumn(double unitX, int32_t width = 640) {
    return static_cast<int32_t>(std::floor(unitX * width / 639.0));
}
inline int32_t pixelRow(double unitY, int32_t height = 480) {
    return static_cast<int32_t>(std::floor(unitY * height / 479.0));
}

// Whether any pixel within the given distance of the pixel under a playfield point is lit.
inline bool litNear(const Image& image, double unitX, double unitY, int32_t distance = 1) {
    int32_t cx = pixelColumn(unitX, image.width);
    int32_t cy = pixelRow(unitY, image.height);
    for (int32_t y = std::max(0, cy - distance); y <= std::min(image.height - 1, cy + distance);
         ++y)
        for (int32_t x = std::max(0, cx - distance); x <= std::min(image.width - 1, cx + distance);
             ++x)
            if (image.lit(x, y))
                return true;
    return false;
}

struct PixelBox {
    int32_t left = 0, top = 0, right = -1, bottom = -1; // right < left: nothing lit
    bool empty() const { return right < left; }
};

// The bounding box, in pixels, of the lit pixels inside a playfield rectangle.
inline PixelBox litBox(const Image& image, double x0, double y0, double x1, double y1) {
    PixelBox box{image.width, image.height, -1, -1};
    for (int32_t y = std::max(0, pixelRow(y0, image.height));
         y <= std::min(image.height - 1, pixelRow(y1, image.height)); ++y)
        for (int32_t x = std::max(0, pixelColumn(x0, image.width));
             x <= std::min(image.width - 1, pixelColumn(x1, image.width)); ++x)
            if (image.lit(x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    if (box.bottom < 0)
        return PixelBox{};
    return box;
}

inline bool anyLit(const Image& image, double x0, double y0, double x1, double y1) {
    return !litBox(image, x0, y0, x1, y1).empty();
}

class FixedClocks final : public Clocks {
  public:
    uint32_t milliseconds() override { return ms; }
    uint32_t ms = 0;
};

// Each test starts from a program-start simulation on the Playing screen with no spare ships and
// no entities, so only the score "0" is drawn until the test adds something.
class GlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.ok()) << context.error();
        resetSimulation();
        installClocks(&clocks);
        initGraphics(nullptr, keys);
        resizeView(640, 480);
        game.phase = GamePhase::Playing;
        game.lives = 0;
    }

    void TearDown() override {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        installClocks(nullptr);
        resetSimulation();
    }

    Image drawn() {
        drawFrame();
        return context.readPixels();
    }

    // Draws only what the function draws, on a cleared buffer with the frame's starting state.
    template <class Draw> Image drawnBy(Draw draw) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glLoadIdentity();
        draw();
        glFlush();
        return context.readPixels();
    }

    template <class Kind> Kind& spawn(EntityKind kind, float x, float y) {
        int32_t index = createEntity(kind);
        Entity& created = entity(index);
        created.x = x;
        created.y = y;
        return static_cast<Kind&>(created);
    }

    OffscreenContext context{640, 480};
    FixedClocks clocks;
    int32_t keys[KeyCount] = {};
};
