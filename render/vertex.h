// vertex.h -- the integer vertex every font and shape array is made of, and its OpenGL type
#pragma once

#include <GL/gl.h>

#include <cstdint>

// Handed to OpenGL as 2 packed components with stride 0. The desktop hands them over as GL_INT.
// WebGL has no 32-bit integer vertex arrays, so the web build stores the same values as 16-bit
// GL_SHORT (every coordinate lies within +-28); either way OpenGL turns them into the same floats.
#if defined(ROCKBLAST_SHORT_VERTICES)
using VertexCoordinate = int16_t;
constexpr GLenum VertexType = GL_SHORT;
#else
using VertexCoordinate = int32_t;
constexpr GLenum VertexType = GL_INT;
#endif

struct Vertex {
    VertexCoordinate x;
    VertexCoordinate y;
};
static_assert(sizeof(Vertex) == 2 * sizeof(VertexCoordinate));
