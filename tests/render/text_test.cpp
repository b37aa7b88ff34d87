// text_test.cpp -- glyph strokes, the pen advance over empty cells, scale, and the state text
// leaves
#include <string>

#include "gl_fixture.h"
#include "vector_font.h"

namespace {

using TextTest = GlTest;

// Whether a vertical stroke runs down the given playfield column over most of a cell's height.
bool verticalStroke(const Image& image, double x, double top, double height) {
    int32_t lit = 0, rows = 0;
    for (int32_t row = pixelRow(top + 2); row <= pixelRow(top + height - 2); ++row, ++rows) {
        int32_t column = pixelColumn(x);
        lit += (image.lit(column, row) || image.lit(column + 1, row) ||
                (column > 0 && image.lit(column - 1, row)))
                   ? 1
                   : 0;
    }
    return rows > 0 && lit == rows;
}

TEST_F(TextTest, SpacesAdvanceThePenWithoutDrawing) {
    Image image = drawnBy([] { drawText(220.0f, 230.0f, 1.0f, "GAME OVER"); });
    // The space is the cell from 300 to 316; the gap before it and after it is empty too.
    EXPECT_FALSE(anyLit(image, 298, 225, 318, 260));
    // "O" is a rectangle with strokes at 320 and 336; "E" and "R" begin with a stroke at their
    // left edge; "V" meets the bottom of its cell in the middle, at 348.
    EXPECT_TRUE(verticalStroke(image, 320, 230, 25));
    EXPECT_TRUE(verticalStroke(image, 336, 230, 25));
    EXPECT_TRUE(verticalStroke(image, 360, 230, 25));
    EXPECT_TRUE(verticalStroke(image, 380, 230, 25));
    EXPECT_TRUE(litNear(image, 348, 254));
    // Nothing beyond the last cell.
    EXPECT_FALSE(anyLit(image, 398, 225, 639, 260));

    // The advance over the space is the same as drawing the second word on its own.
    Image split = drawnBy([] {
        drawText(220.0f, 230.0f, 1.0f, "GAME");
        drawText(320.0f, 230.0f, 1.0f, "OVER");
    });
    EXPECT_EQ(image.rgb, split.rgb);
}

TEST_F(TextTest, CharactersWithoutAGlyphDrawNothing) {
    for (char c : {'a', 'z', ' ', '!', ':', '@', '[', '~', '\x7f', '\x80', '\xff'}) {
        EXPECT_EQ(glyphFor(c), nullptr) << int(c);
        Image image = drawnBy([c] {
            drawGlyph(100.0f, 100.0f, c);
            drawText(200.0f, 100.0f, 2.0f, "%c", c);
        });
        EXPECT_FALSE(anyLit(image, 0, 0, 639, 479)) << "character " << int(c);
    }
    Image lower = drawnBy([] { drawText(20.0f, 100.0f, 1.0f, "rockblast press fire"); });
    EXPECT_FALSE(anyLit(lower, 0, 0, 639, 479));
}

TEST_F(TextTest, ScoreFormatDrawsOnlyTheDigits) {
    struct Case {
        int32_t score;
        int32_t digits;
    };
    for (Case c : {Case{0, 1}, Case{7, 1}, Case{12345, 5}, Case{98765432, 8}}) {
        game.score = c.score;
        Image image = drawn();
        // Each digit fills its own cell at 10 + 20 i: something lit in every cell up to the
        // last, nothing in the gaps between cells and nothing after the last.
        for (int32_t i = 0; i < c.digits; ++i) {
            double left = 10 + 20 * i;
            EXPECT_TRUE(anyLit(image, left, 5, left + 16, 30)) << c.score << " digit " << i;
            EXPECT_FALSE(anyLit(image, left + 18, 3, left + 18.5, 32)) << c.score << " gap " << i;
        }
        EXPECT_FALSE(anyLit(image, 10 + 20 * c.digits - 2, 0, 639, 479)) << c.score;
        EXPECT_FALSE(anyLit(image, 0, 0, 8, 479));
    }
    // The lone "0" is the rectangle from (10, 5) to (26, 30).
    game.score = 0;
    Image zero = drawn();
    PixelBox box = litBox(zero, 0, 0, 639, 479);
    EXPECT_NEAR(box.left, pixelColumn(10), 1);
    EXPECT_NEAR(box.top, pixelRow(5), 1);
    EXPECT_NEAR(box.right, pixelColumn(26), 1);
    EXPECT_NEAR(box.bottom, pixelRow(30), 1);
}

TEST_F(TextTest, ScaleShrinksCellsAndAdvanceAlike) {
    // At 0.75 "BUILD 1" advances 15 units a character: the "1", a stroke at the right edge of
    // its cell, stands at 500 + 6 * 15 + 16 * 0.75 = 602 and reaches down 18.75 units.
    Image image = drawnBy([] { drawText(500.0f, 450.0f, 0.75f, "BUILD 1"); });
    EXPECT_TRUE(verticalStroke(image, 602, 450, 18.75));
    EXPECT_FALSE(anyLit(image, 604, 440, 639, 479));
    EXPECT_FALSE(anyLit(image, 500, 470, 639, 479));
    // "B" starts at 500 and "D" ends at 500 + 4 * 15 + 12 = 572, before the space cell.
    EXPECT_TRUE(verticalStroke(image, 500, 450, 18.75));
    EXPECT_FALSE(anyLit(image, 574, 440, 600, 479));
}

TEST_F(TextTest, TheFiveReachesOneUnitBelowItsCell) {
    // The strip of "5" ends at (0, 26): its last stroke goes from (16, 25) down to one unit
    // below the cell, while "2" stays within it.
    Image five = drawnBy([] { drawText(100.0f, 100.0f, 4.0f, "5"); });
    Image two = drawnBy([] { drawText(100.0f, 100.0f, 4.0f, "2"); });
    EXPECT_TRUE(anyLit(five, 100, 201.5, 110, 204));
    EXPECT_FALSE(anyLit(two, 100, 201.5, 110, 204));
}

TEST_F(TextTest, TextLeavesWhiteAndTheMatrixAsItFoundIt) {
    glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
    glTranslatef(3.0f, 4.0f, 0.0f);
    GLfloat before[16], after[16], colour[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    drawText(10.0f, 10.0f, 0.5f, "AB %d", 12);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(before[i], after[i]) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(colour[i], 1.0f) << i;
}

TEST_F(TextTest, AnOverlongTextIsCutAtSeventyNineCharacters) {
    // 100 characters at scale 0.25 would run to x = 500; the buffer keeps 79, up to x = 395.
    Image image =
        drawnBy([] { drawText(0.0f, 100.0f, 0.25f, "%s", std::string(100, '8').c_str()); });
    EXPECT_TRUE(anyLit(image, 390, 95, 395, 110));
    EXPECT_FALSE(anyLit(image, 397, 95, 639, 110));
}

} // namespace
