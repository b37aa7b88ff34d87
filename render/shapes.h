// shapes.h -- the outlines of the ship, its flame, the rocks and the saucer, and the entity painter
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "vertex.h"

#include "hooks.h"

// One outline: integer (x, y) pairs around the object's position, y downward.
struct Shape {
    GLenum primitive;
    int32_t vertexCount;
    const Vertex* vertices;
};

constexpr int32_t RockVariantCount = 4;

struct ShapeTable {
    Shape ship;
    Shape flame;
    Shape rocks[RockVariantCount];
    Shape saucer;
};

extern const ShapeTable shapeTable;

// Draws an outline with one array call in the current transform.
void drawShape(const Shape& shape);

// The OpenGL drawing of each visible kind. Each call expects the model-view matrix at identity
// and the colour set, and leaves the matrix transformed.
class GlEntityPainter final : public EntityPainter {
  public:
    void drawShip(const Ship& ship) override;
    void drawBullet(const Bullet& bullet) override;
    void drawRock(const Rock& rock) override;
    void drawSaucer(const Saucer& saucer) override;
};

// The one painter the frame installs into the simulation.
GlEntityPainter& glEntityPainter();
