// shapes.cpp -- the shape table and the draw operation of the ship, bullet, rock and saucer
#include "shapes.h"

#include "bullet.h"
#include "game_session.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"

namespace {

// clang-format off
constexpr Vertex shipOutline[] = {{0, -12}, {-8, 12}, {0, -12}, {8, 12}, {-6, 8}, {7, 8}};
constexpr Vertex flameOutline[] = {{-4, 8}, {0, 16}, {4, 8}};
constexpr Vertex rock0Outline[] = {{-7, -28}, {14, -28}, {28, -8}, {28, 2}, {6, 28}, {-7, 28},
                                   {-4, 3}, {-17, 27}, {-28, 6}, {-15, -1}, {-28, -7}};
constexpr Vertex rock1Outline[] = {{-11, -28}, {-1, -20}, {14, -28}, {28, -14}, {11, -7}, {28, 7},
                                   {11, 28}, {-8, 20}, {-14, 28}, {-28, 14}, {-20, 0}, {-28, -14}};
constexpr Vertex rock2Outline[] = {{-15, -28}, {-1, -16}, {14, -28}, {28, -16}, {19, -2}, {27, 14},
                                   {7, 28}, {-17, 28}, {-28, 17}, {-28, -15}};
constexpr Vertex rock3Outline[] = {{-13, -28}, {7, -28}, {28, -14}, {28, -8}, {3, 0}, {28, 14},
                                   {14, 28}, {3, 20}, {-16, 28}, {-28, 5}, {-28, -14}, {-6, -14}};
constexpr Vertex saucerOutline[] = {{-3, -9}, {5, -9}, {5, -9}, {8, -3}, {8, -3}, {-7, -3},
                                    {-7, -3}, {-3, -9}, {-7, -3}, {-14, 3}, {-14, 3}, {15, 3},
                                    {15, 3}, {8, -3}, {-14, 3}, {-6, 9}, {-6, 9}, {7, 9}, {7, 9},
                                    {15, 3}};
// The bullet's square, drawn like the outlines from an array rather than a vertex at a time.
constexpr Vertex bulletOutline[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// clang-format on

template <size_t N> constexpr Shape shape(GLenum primitive, const Vertex (&vertices)[N]) {
    return Shape{primitive, static_cast<int32_t>(N), vertices};
}

// The single-precision value nearest one third: a large rock (size 3) draws at 1.0 exactly.
constexpr float oneThird = 0.33333334f;

GlEntityPainter painter;

// Translates by (x, y, 0) and then scales by s on all axes, in one call: the matrix is exactly the
// one glTranslatef and glScalef build on the identity the frame loads before each entity.
void loadPlacement(float x, float y, float s) {
    // clang-format off
    const GLfloat matrix[16] = {s,    0.0f, 0.0f, 0.0f,  // column by column
                                0.0f, s,    0.0f, 0.0f,
                                0.0f, 0.0f, s,    0.0f,
                                x,    y,    0.0f, 1.0f};
    // clang-format on
    glLoadMatrixf(matrix);
}

} // namespace

const ShapeTable shapeTable = {
    shape(GL_LINES, shipOutline),
    shape(GL_LINE_STRIP, flameOutline),
    {shape(GL_LINE_LOOP, rock0Outline), shape(GL_LINE_LOOP, rock1Outline),
     shape(GL_LINE_LOOP, rock2Outline), shape(GL_LINE_LOOP, rock3Outline)},
    shape(GL_LINES, saucerOutline),
};

void drawShape(const Shape& shape) {
    glVertexPointer(2, VertexType, 0, shape.vertices);
    glDrawArrays(shape.primitive, 0, shape.vertexCount);
}

GlEntityPainter& glEntityPainter() {
    return painter;
}

void GlEntityPainter::drawShip(const Ship& ship) {
    glTranslatef(ship.x, ship.y, 0.0f);
    glRotatef(static_cast<float>(ship.heading - 90), 0.0f, 0.0f, 1.0f);
    drawShape(shapeTable.ship);
    // The counter runs 0..3 once per tick, so the flame flickers on one tick in four.
    if (ship.flameCounter > 2 && game.thrusting != 0)
        drawShape(shapeTable.flame);
}

void GlEntityPainter::drawBullet(const Bullet& bullet) {
    glTranslatef(bullet.x, bullet.y, 0.0f);
    glVertexPointer(2, VertexType, 0, bulletOutline);
    glDrawArrays(GL_LINE_LOOP, 0, 4);
}

void GlEntityPainter::drawRock(const Rock& rock) {
    if (rock.variant < 0 || rock.variant >= RockVariantCount)
        return;
    loadPlacement(rock.x, rock.y, static_cast<float>(double(rock.rockSize) * oneThird));
    drawShape(shapeTable.rocks[rock.variant]);
}

void GlEntityPainter::drawSaucer(const Saucer& saucer) {
    loadPlacement(saucer.x, saucer.y, saucer.sizeClass == 2 ? 0.5f : 1.0f);
    drawShape(shapeTable.saucer);
}
