// particles_test.cpp -- the particle batch: positions truncated, alpha from fade, white after
#include "gl_fixture.h"
#include "render/particles.h"
#include "sim/particles.h"

namespace {

using ParticlesTest = GlTest;

Particle particleAt(float x, float y, float fade) {
    Particle p{};
    p.lifetime = 30;
    p.fadeStart = 20;
    p.x = x;
    p.y = y;
    p.red = p.green = p.blue = 1.0f;
    p.fade = fade;
    return p;
}

TEST_F(ParticlesTest, PositionsAreTruncatedToWholeUnits) {
    // Drawn at the fraction or rounded, both would land one pixel further right and down.
    particlePool.particles[0] = particleAt(300.9f, 200.9f, 0.0f);
    particlePool.particles[1] = particleAt(450.95f, 350.95f, 0.0f);
    Image image = drawnBy(drawParticles);
    PixelBox first = litBox(image, 250, 150, 350, 250);
    EXPECT_EQ(first.left, pixelColumn(300));
    EXPECT_EQ(first.right, pixelColumn(300));
    EXPECT_EQ(first.top, pixelRow(200));
    EXPECT_EQ(first.bottom, pixelRow(200));
    PixelBox second = litBox(image, 400, 300, 500, 400);
    EXPECT_EQ(second.left, pixelColumn(450));
    EXPECT_EQ(second.right, pixelColumn(450));
    EXPECT_EQ(second.top, pixelRow(350));
    EXPECT_EQ(second.bottom, pixelRow(350));
}

TEST_F(ParticlesTest, AlphaIsOneMinusFade) {
    struct Case {
        float fade;
        int32_t level; // expected grey level over black
    };
    const Case cases[] = {{0.0f, 255}, {0.25f, 191}, {0.5f, 128}, {1.0f, 0}};
    for (size_t i = 0; i < std::size(cases); ++i)
        particlePool.particles[i] =
            particleAt(100.0f + 20.0f * static_cast<float>(i), 100.0f, cases[i].fade);
    Image image = drawnBy(drawParticles);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* p = image.pixel(pixelColumn(100 + 20 * i), pixelRow(100));
        EXPECT_NEAR(p[0], cases[i].level, 2) << "fade " << cases[i].fade;
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
    }
}

TEST_F(ParticlesTest, FreeSlotsAreSkippedAndTheColourEndsWhite) {
    Particle red = particleAt(50.0f, 60.0f, 0.0f);
    red.green = red.blue = 0.0f;
    particlePool.particles[3] = red;
    particlePool.particles[999] = particleAt(0.0f, 70.0f, 0.0f); // x exactly 0: a free slot
    Image image = drawnBy(drawParticles);
    const uint8_t* p = image.pixel(pixelColumn(50), pixelRow(60));
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_FALSE(anyLit(image, 0, 65, 5, 75));

    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(colour[i], 1.0f) << i;
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// A burst spawned in a tick is invisible in the frame drawn before the next tick (fade 1) and
// shows from the next advance on, drawn by the frame between the entities and the HUD.
TEST_F(ParticlesTest, ABurstShowsFromTheTickAfterItWasSpawned) {
    spawnBurst(320.0f, 240.0f);
    EXPECT_FALSE(anyLit(drawn(), 300, 220, 340, 260));
    updateParticles();
    PixelBox box = litBox(drawn(), 300, 220, 340, 260);
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.left, pixelColumn(319) - 1);
    EXPECT_LE(box.right, pixelColumn(321) + 1);
}

} // namespace
