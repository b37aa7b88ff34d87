// vector_font.h -- the stroke font of digits and capitals, and the one text routine
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "vertex.h"

// One character's strokes: integer (x, y) pairs in a 16 x 25 cell, y downward.
struct Glyph {
    GLenum primitive;
    int32_t vertexCount;
    const Vertex* vertices;
};

constexpr int32_t GlyphCount = 36;  // "0" to "9", then "A" to "Z"
constexpr int32_t TextAdvance = 20; // pen advance per character at scale 1
constexpr int32_t TextBufferSize = 80;

struct VectorFont {
    Glyph glyphs[GlyphCount];
};

extern const VectorFont vectorFont;

// The glyph of a character, or nullptr for every character the font has no strokes for.
const Glyph* glyphFor(char character);

// Draws one glyph with its cell's top-left corner at (x, y); leaves the matrix as it found it.
void drawGlyph(float x, float y, char character);

// Formats printf-style into an 80-byte buffer (longer texts are cut) and draws it in white from
// the top-left corner (x, y), each character advancing 20 units times the scale.
void drawText(float x, float y, float scale, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
