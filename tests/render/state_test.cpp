// state_test.cpp -- the fixed OpenGL state after initGraphics and the view after resizeView
#include <array>

#include "gl_fixture.h"

namespace {

using Matrix = std::array<float, 16>;

// The sixteen floats come back column-major, the layout playfieldProjection fills. The array
// starts zeroed, so a query that wrote nothing would fail both comparisons, whose expected
// matrices end in 1.
Matrix currentMatrix(GLenum which) {
    Matrix m{};
    glGetFloatv(which, m.data());
    return m;
}

// The orthographic projection of the playfield, column-major, computed here in double.
Matrix playfieldProjection() {
    // Bottom is greater than top, so y grows downward: y = 0 maps to 1 and y = 479 to -1, while x
    // = 0 maps to -1 and x = 639 to 1.
    const double left = 0.0, right = 639.0, bottom = 479.0, top = 0.0;
    // This is the exact value of the float -0.1f, so the double arithmetic starts from the same
    // number as a call given that float.
    const double nearPlane = -0.100000001490116119384765625, farPlane = 4.0;
    Matrix m{};
    m[0] = float(2.0 / (right - left));
    m[5] = float(2.0 / (top - bottom));
    m[10] = float(-2.0 / (farPlane - nearPlane));
    // The translation column sits at 12 to 14: here -639 / 639 = -1, and in the next row -(479) /
    // (-479) = 1.
    m[12] = float(-(right + left) / (right - left));
    m[13] = float(-(top + bottom) / (top - bottom));
    m[14] = float(-(farPlane + nearPlane) / (farPlane - nearPlane));
    m[15] = 1.0f;
    return m;
}

void expectMatrixNear(const Matrix& actual, const Matrix& expected) {
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "element " << i;
}

// The modelview matrix must be the identity, so that vertices reach the projection in plain
// playfield units, and must be the one left selected, since later glTranslatef calls act on the
// current matrix.
void expectPlayfieldMapping() {
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    expectMatrixNear(currentMatrix(GL_PROJECTION_MATRIX), playfieldProjection());
    expectMatrixNear(currentMatrix(GL_MODELVIEW_MATRIX),
                     Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

using FixedStateTest = GlTest;

TEST_F(FixedStateTest, InitGraphicsSetsEveryPieceOfTheFixedState) {
    EXPECT_EQ(game.keys, keys);
    EXPECT_EQ(game.window, nullptr);

    // Starts at ones so that a query that wrote nothing would sum to 4 and fail; depth starts at 0
    // for the same reason.
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1.0f);

    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));

    struct Expected {
        GLenum name;
        GLint value;
    };
    for (Expected e :
         {Expected{GL_BLEND_SRC, GL_SRC_ALPHA}, Expected{GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
          Expected{GL_DEPTH_FUNC, GL_LEQUAL}, Expected{GL_SHADE_MODEL, GL_FLAT},
          Expected{GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
          Expected{GL_VERTEX_ARRAY_TYPE, GL_INT}, Expected{GL_VERTEX_ARRAY_SIZE, 2},
          Expected{GL_VERTEX_ARRAY_STRIDE, 0}}) {
        // None of the expected values is -1, so an unanswered query cannot pass, even for the
        // stride of 0.
        GLint value = -1;
        glGetIntegerv(e.name, &value);
        EXPECT_EQ(value, e.value) << "state 0x" << std::hex << e.name;
    }
    expectPlayfieldMapping();
}

TEST_F(FixedStateTest, ResizeViewCoversTheClientAreaAndRebuildsTheProjection) {
    // Spoil both matrices as a frame's drawing might, then resize.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(5.0f, 6.0f, 0.0f);
    // Leaves the wrong matrix selected, so resizeView has to choose the mode itself and return to
    // modelview.
    glMatrixMode(GL_PROJECTION);

    resizeView(800, 300);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 300);
    expectPlayfieldMapping();
}

// Bullets in the four corners of the playfield land in the four corners of any client area.
TEST(ResizedViewTest, ThePlayfieldStretchesOverAnyClientSize) {
    struct Size {
        int32_t width, height;
    };
    for (Size size : {Size{800, 300}, Size{320, 600}}) {
        OffscreenContext context(size.width, size.height);
        ASSERT_TRUE(context.ok()) << context.error();
        resetSimulation();
        int32_t keys[KeyCount] = {};
        initGraphics(nullptr, keys);
        // Sets another viewport first, so the picture depends on the second call replacing it.
        resizeView(640, 480);
        resizeView(size.width, size.height);
        game.phase = GamePhase::Playing;
        struct Corner {
            float x, y;
        };
        // At 800x300, x = 636 lands near column 636 / 639 * 800 = 796 and y = 40 near row 40 / 479
        // * 300 = 25.
        const Corner corners[] = {{3, 40}, {636, 40}, {3, 476}, {636, 476}};
        for (Corner c : corners) {
            Entity& bullet = entity(createEntity(EntityKind::Bullet));
            bullet.x = c.x;
            bullet.y = c.y;
        }
        drawFrame();
        Image image = context.readPixels();
        for (Corner c : corners)
            EXPECT_TRUE(litNear(image, c.x, c.y, 2))
                << size.width << "x" << size.height << " corner " << c.x << "," << c.y;
        resetSimulation();
    }
}

} // namespace
