// particles.h -- the pool of explosion particles: spawning, bursts and the per-tick advance
#pragma once

#include <cstdint>

struct Particle {
    int32_t lifetime;  // age at which the fade is complete
    int32_t age;       // ticks since spawn
    int32_t fadeStart; // age at which fading begins
    float x;           // exactly 0.0 marks a free slot
    float y;
    float z;
    float red;
    float green;
    float blue;
    float fade; // 0 opaque .. 1 transparent
    float vx;
    float vy;
    float vz;
};

constexpr int32_t ParticleCapacity = 1000;

struct ParticlePool {
    Particle particles[ParticleCapacity];
};

extern ParticlePool particlePool;

void spawnParticle(Particle particle);
void spawnBurst(float x, float y);
void updateParticles();
