// vector_font.cpp -- the glyph table and the drawing of glyphs and formatted text
#include "vector_font.h"

#include <cstdarg>
#include <cstdio>

namespace {

// clang-format off
// Vertex lists, one per character, as (x, y) pairs.
constexpr Vertex digit0[] = {{0, 0}, {16, 0}, {16, 25}, {0, 25}};
constexpr Vertex digit1[] = {{16, 0}, {16, 25}};
constexpr Vertex digit2[] = {{0, 0}, {16, 0}, {16, 12}, {0, 12}, {0, 25}, {16, 25}};
// Listed for GL_LINES, where each pair is a separate stroke: 10 vertices give 5 strokes, and
// corners are repeated because nothing joins one pair to the next.
constexpr Vertex digit3[] = {{0, 0}, {16, 0}, {16, 0}, {16, 12}, {16, 12}, {0, 12}, {16, 12},
                             {16, 25}, {16, 25}, {0, 25}};
constexpr Vertex digit4[] = {{0, 0}, {0, 12}, {0, 12}, {16, 12}, {16, 0}, {16, 25}};
// The stroke ends one unit below the cell on purpose: the digit has always looked this way.
constexpr Vertex digit5[] = {{16, 0}, {0, 0}, {0, 12}, {16, 12}, {16, 25}, {0, 26}};
constexpr Vertex digit6[] = {{0, 0}, {0, 25}, {16, 25}, {16, 12}, {0, 12}};
constexpr Vertex digit7[] = {{0, 0}, {16, 0}, {16, 25}};
// Seven separate strokes: the three horizontals first, then the four half-height verticals.
constexpr Vertex digit8[] = {{0, 0}, {16, 0}, {0, 12}, {16, 12}, {0, 25}, {16, 25}, {0, 0}, {0, 12},
                             {16, 0}, {16, 12}, {0, 12}, {0, 25}, {16, 12}, {16, 25}};
constexpr Vertex digit9[] = {{16, 25}, {16, 0}, {0, 0}, {0, 12}, {16, 12}};
constexpr Vertex letterA[] = {{0, 25}, {0, 13}, {0, 13}, {8, 0}, {8, 0}, {16, 13}, {16, 13},
                              {16, 25}, {0, 18}, {16, 18}};
// The strip deliberately stops at (1, 15), short of the left stroke.
constexpr Vertex letterB[] = {{8, 12}, {16, 16}, {16, 25}, {0, 25}, {0, 0}, {16, 0}, {16, 7},
                              {1, 15}};
constexpr Vertex letterC[] = {{16, 0}, {0, 0}, {0, 25}, {16, 25}};
// Drawn as a loop: the closing edge from (0, 25) back to (0, 0) is the upright stroke, so a strip
// would leave it out.
constexpr Vertex letterD[] = {{0, 0}, {16, 8}, {16, 17}, {0, 25}};
constexpr Vertex letterE[] = {{0, 0}, {16, 0}, {0, 0}, {0, 25}, {0, 25}, {16, 25}, {0, 13},
                              {10, 13}};
constexpr Vertex letterF[] = {{0, 0}, {16, 0}, {0, 0}, {0, 25}, {0, 13}, {10, 13}};
constexpr Vertex letterG[] = {{14, 5}, {16, 0}, {0, 0}, {0, 25}, {16, 25}, {16, 20}, {9, 20}};
constexpr Vertex letterH[] = {{0, 0}, {0, 25}, {0, 13}, {16, 13}, {16, 0}, {16, 25}};
constexpr Vertex letterI[] = {{0, 0}, {16, 0}, {8, 0}, {8, 25}, {0, 25}, {16, 25}};
constexpr Vertex letterJ[] = {{16, 0}, {16, 25}, {12, 25}, {0, 16}};
constexpr Vertex letterK[] = {{0, 0}, {0, 25}, {16, 0}, {0, 13}, {16, 25}, {0, 13}};
constexpr Vertex letterL[] = {{0, 0}, {0, 25}, {16, 25}};
constexpr Vertex letterM[] = {{0, 25}, {0, 0}, {8, 10}, {16, 0}, {16, 25}};
constexpr Vertex letterN[] = {{0, 25}, {0, 0}, {16, 25}, {16, 0}};
// The loop closes along the bottom, giving the same rectangle as digit0; the two characters look
// alike on screen.
constexpr Vertex letterO[] = {{0, 25}, {0, 0}, {16, 0}, {16, 25}};
constexpr Vertex letterP[] = {{0, 25}, {0, 0}, {16, 0}, {16, 13}, {0, 13}};
// Five strokes make a box with its lower right corner cut off, and the last pair is the tail.
constexpr Vertex letterQ[] = {{0, 0}, {16, 0}, {16, 0}, {16, 17}, {16, 17}, {8, 25}, {8, 25},
                              {0, 25}, {0, 25}, {0, 0}, {9, 17}, {16, 25}};
// The same path as letterP, carried on from (0, 13) to (16, 25) for the leg.
constexpr Vertex letterR[] = {{0, 25}, {0, 0}, {16, 0}, {16, 13}, {0, 13}, {16, 25}};
constexpr Vertex letterS[] = {{16, 0}, {0, 0}, {0, 13}, {16, 13}, {16, 25}, {0, 25}};
constexpr Vertex letterT[] = {{0, 0}, {16, 0}, {8, 0}, {8, 25}};
constexpr Vertex letterU[] = {{0, 0}, {0, 25}, {16, 25}, {16, 0}};
constexpr Vertex letterV[] = {{0, 0}, {8, 25}, {16, 0}};
constexpr Vertex letterW[] = {{0, 0}, {0, 25}, {8, 18}, {16, 25}, {16, 0}};
constexpr Vertex letterX[] = {{0, 0}, {16, 25}, {0, 25}, {16, 0}};
constexpr Vertex letterY[] = {{0, 0}, {8, 10}, {8, 10}, {16, 0}, {8, 10}, {8, 25}};
constexpr Vertex letterZ[] = {{0, 0}, {16, 0}, {0, 25}, {16, 25}};
// clang-format on

template <size_t N> constexpr Glyph glyph(GLenum primitive, const Vertex (&vertices)[N]) {
    // N is deduced from the array, so the vertex count follows when strokes are added or removed:
    // digit1 gives 2, digit8 gives 14.
    return Glyph{primitive, static_cast<int32_t>(N), vertices};
}

} // namespace

// The position in this table is the character's index in glyphFor, so the order must stay 0 to 9,
// then A to Z. Each primitive belongs to the way its list is written: GL_LINES reads separate
// pairs, a strip joins successive points, and a loop also joins the last to the first. Changing
// one without the other draws wrong strokes.
const VectorFont vectorFont = {{
    glyph(GL_LINE_LOOP, digit0),   glyph(GL_LINES, digit1),       glyph(GL_LINE_STRIP, digit2),
    glyph(GL_LINES, digit3),       glyph(GL_LINES, digit4),       glyph(GL_LINE_STRIP, digit5),
    glyph(GL_LINE_STRIP, digit6),  glyph(GL_LINE_STRIP, digit7),  glyph(GL_LINES, digit8),
    glyph(GL_LINE_STRIP, digit9),  glyph(GL_LINES, letterA),      glyph(GL_LINE_STRIP, letterB),
    glyph(GL_LINE_STRIP, letterC), glyph(GL_LINE_LOOP, letterD),  glyph(GL_LINES, letterE),
    glyph(GL_LINES, letterF),      glyph(GL_LINE_STRIP, letterG), glyph(GL_LINES, letterH),
    glyph(GL_LINES, letterI),      glyph(GL_LINE_STRIP, letterJ), glyph(GL_LINES, letterK),
    glyph(GL_LINE_STRIP, letterL), glyph(GL_LINE_STRIP, letterM), glyph(GL_LINE_STRIP, letterN),
    glyph(GL_LINE_LOOP, letterO),  glyph(GL_LINE_STRIP, letterP), glyph(GL_LINES, letterQ),
    glyph(GL_LINE_STRIP, letterR), glyph(GL_LINE_STRIP, letterS), glyph(GL_LINES, letterT),
    glyph(GL_LINE_STRIP, letterU), glyph(GL_LINE_STRIP, letterV), glyph(GL_LINE_STRIP, letterW),
    glyph(GL_LINES, letterX),      glyph(GL_LINES, letterY),      glyph(GL_LINE_STRIP, letterZ),
}};

const Glyph* glyphFor(char character) {
    if (character >= '0' && character <= '9')
        return &vectorFont.glyphs[character - '0'];
    // Letters follow the ten digits: 'A' is 10, 'C' is 12 and 'Z' is 35, the last entry.
    // Lower-case letters fall through to nullptr.
    if (character >= 'A' && character <= 'Z')
        return &vectorFont.glyphs[10 + (character - 'A')];
    return nullptr;
}

// The push and pop keep the glyph's offset from adding to the pen position that drawText builds up
// in the same matrix. The vertex pointer is not restored, so whatever draws next must set its own.
void drawGlyph(float x, float y, char character) {
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    if (const Glyph* glyph = glyphFor(character)) {
        glVertexPointer(2, VertexType, 0, glyph->vertices);
        glDrawArrays(glyph->primitive, 0, glyph->vertexCount);
    }
    glPopMatrix();
}

void drawText(float x, float y, float scale, const char* format, ...) {
    char text[TextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    // Returns the length the full text would have had, so a cut text is not an error: its first 79
    // characters are drawn. Only a negative result, a formatting failure, draws nothing.
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPushMatrix();
    // Translating before scaling leaves x and y in playfield units, while the strokes and the
    // advance shrink or grow. At scale 0.75 a cell is 12 by 18.75 and the pen moves 15.
    glTranslatef(x, y, 0.0f);
    glScalef(scale, scale, scale);
    // Characters without a glyph still take their cell, so spaces lay out the legend columns.
    for (const char* c = text; *c != '\0'; ++c) {
        drawGlyph(0.0f, 0.0f, *c);
        // The advance stays in the matrix and adds up, so character i starts at x + 20 * scale *
        // i; the outer pop undoes it all. "BUILD 1" at x = 500 and scale 0.75 puts its "1" at 500
        // + 6 * 15 = 590.
        glTranslatef(static_cast<float>(TextAdvance), 0.0f, 0.0f);
    }
    glPopMatrix();
}
