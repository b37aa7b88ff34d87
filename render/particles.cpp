// particles.cpp -- the whole particle pool drawn as one batch of points from vertex and colour
// arrays
#include "particles.h"

#include <GL/gl.h>

#include <cstdint>

#include "sim/particles.h"
#include "vertex.h"

namespace {

struct PointColour {
    float red, green, blue, alpha;
};

// Filled afresh every frame from the live particles, in pool order: one array draw call sends
// them all, where a point at a time cost two calls each.
Vertex points[ParticleCapacity];
PointColour colours[ParticleCapacity];

} // namespace

void drawParticles() {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    int32_t count = 0;
    for (const Particle& particle : particlePool.particles) {
        if (particle.x == 0.0f)
            continue;
        points[count] = {static_cast<VertexCoordinate>(static_cast<int32_t>(particle.x)),
                         static_cast<VertexCoordinate>(static_cast<int32_t>(particle.y))};
        colours[count] = {particle.red, particle.green, particle.blue,
                          static_cast<float>(1.0 - double(particle.fade))};
        ++count;
    }
    if (count > 0) {
        glVertexPointer(2, VertexType, 0, points);
        glColorPointer(4, GL_FLOAT, 0, colours);
        glEnableClientState(GL_COLOR_ARRAY);
        glDrawArrays(GL_POINTS, 0, count);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
