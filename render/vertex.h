// vertex.h -- the integer vertex every font and shape array is made of
#pragma once

#include <cstdint>

// Handed to OpenGL as 2 components of GL_INT with stride 0, so it must stay two packed ints.
struct Vertex {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(Vertex) == 2 * sizeof(int32_t));
