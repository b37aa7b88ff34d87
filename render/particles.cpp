// particles.cpp -- one batch of points for the whole particle pool
#include "particles.h"

#include <GL/gl.h>

#include <cstdint>

#include "sim/particles.h"

void drawParticles() {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    glBegin(GL_POINTS);
    for (const Particle& particle : particlePool.particles) {
        if (particle.x == 0.0f)
            continue;
        glColor4f(particle.red, particle.green, particle.blue,
                  static_cast<float>(1.0 - double(particle.fade)));
        glVertex2i(static_cast<int32_t>(particle.x), static_cast<int32_t>(particle.y));
    }
    glEnd();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
