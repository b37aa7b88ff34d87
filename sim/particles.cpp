// particles.cpp -- the explosion particle pool: spawning, eight-point bursts, per-tick advance
#include "particles.h"

#include <algorithm>

#include "motion.h"
#include "random.h"

ParticlePool particlePool;

void spawnParticle(Particle particle) {
    for (Particle& slot : particlePool.particles) {
        if (slot.x != 0.0f)
            continue;
        particle.age = 0;
        // Always past fadeStart, so the fade never divides by zero.
        particle.lifetime = std::max(particle.lifetime, particle.fadeStart) + 1;
        slot = particle;
        return;
    }
    // A full pool drops the particle silently.
}

void spawnBurst(float x, float y) {
    // Three draws per particle, in this order, even when the pool is full: every burst uses 24.
    for (int i = 0; i < 8; ++i) {
        int32_t e = nextRandom() % 20;
        float vy = sinTable[1 + nextRandom() % 358];
        float vx = sinTable[1 + nextRandom() % 358];
        Particle p{};
        p.lifetime = 20 + e;
        p.fadeStart = 20 + e;
        p.x = x;
        p.y = y;
        p.red = 1.0f;
        p.green = 1.0f;
        p.blue = 1.0f;
        p.fade = 1.0f; // invisible until its first update
        p.vx = vx;
        p.vy = vy;
        spawnParticle(p);
    }
}

void updateParticles() {
    for (Particle& p : particlePool.particles) {
        if (p.x == 0.0f)
            continue;
        p.age += 1;
        p.x = p.x + p.vx;
        p.y = p.y + p.vy;
        if (p.age > p.lifetime)
            p.x = 0.0f;
        if (p.age < p.fadeStart)
            p.fade = 0.0f;
        else
            p.fade =
                static_cast<float>(double(p.age - p.fadeStart) / double(p.lifetime - p.fadeStart));
    }
}
