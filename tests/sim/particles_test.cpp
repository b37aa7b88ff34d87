// particles_test.cpp -- bursts, lifetimes, the fade and a full pool
#include <cstring>

#include "sim_fixture.h"

namespace {

// Follows particles from spawning through ageing to being freed, in a pool where an x of zero
// marks a free slot. The reset before each test empties the pool, so the first spawn lands in slot
// 0 and the tests can read it directly. Burst tests replay the random generator from a saved state
// to predict what was drawn.
class ParticlesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSimulation();
        buildTrigTables();
    }
    void TearDown() override { resetSimulation(); }
};

TEST_F(ParticlesTest, BurstDrawsThreeNumbersPerParticleInOrder) {
    setRandomState(12345);
    spawnBurst(100.0f, 50.0f);
    setRandomState(12345);
    for (int i = 0; i < 8; ++i) {
        const Particle& p = particlePool.particles[i];
        // The draws must be taken in this order: lifetime, vy, then vx. A first draw of 45 gives e
        // = 5, hence fadeStart 25 and lifetime 26.
        int32_t e = nextRandom() % 20;
        float vy = sinTable[1 + nextRandom() % 358];
        float vx = sinTable[1 + nextRandom() % 358];
        EXPECT_EQ(p.fadeStart, 20 + e);
        EXPECT_EQ(p.lifetime, 21 + e);
        EXPECT_EQ(p.age, 0);
        EXPECT_EQ(p.vx, vx);
        EXPECT_EQ(p.vy, vy);
        EXPECT_EQ(p.x, 100.0f);
        EXPECT_EQ(p.y, 50.0f);
        EXPECT_EQ(p.fade, 1.0f); // invisible until its first update
    }
    // A burst is eight particles, so the ninth slot is still untouched.
    EXPECT_EQ(particlePool.particles[8].x, 0.0f);
}

TEST_F(ParticlesTest, FadeAndFreeing) {
    Particle p{};
    p.lifetime = 20;
    p.fadeStart = 20;
    p.x = 10.0f;
    p.vx = 0.5f;
    spawnParticle(p);
    const Particle& live = particlePool.particles[0];
    EXPECT_EQ(live.lifetime, 21);
    for (int age = 1; age <= 20; ++age) {
        updateParticles();
        EXPECT_EQ(live.fade, 0.0f) << age;
    }
    // Lifetime was raised to 21, one past fadeStart, so the fade jumps from 0 to 1 in this single
    // update.
    updateParticles();
    EXPECT_EQ(live.fade, 1.0f);
    EXPECT_NE(live.x, 0.0f);
    updateParticles();
    EXPECT_EQ(live.x, 0.0f); // freed at age 22
    EXPECT_EQ(live.age, 22);
}

TEST_F(ParticlesTest, LifetimeIsRaisedPastFadeStart) {
    Particle p{};
    p.lifetime = 3;
    p.fadeStart = 10;
    p.x = 1.0f;
    // A leftover age must not survive spawning.
    p.age = 99;
    spawnParticle(p);
    EXPECT_EQ(particlePool.particles[0].lifetime, 11);
    EXPECT_EQ(particlePool.particles[0].age, 0);
}

TEST_F(ParticlesTest, AFullPoolDropsABurstButStillDrawsItsNumbers) {
    // Any nonzero x marks a slot as taken.
    for (Particle& p : particlePool.particles)
        p.x = 5.0f;
    ParticlePool before = particlePool;
    uint32_t state = randomState();
    // Eight particles at three draws each; skipping them when the pool is full would shift every
    // later random number.
    for (int i = 0; i < 24; ++i)
        nextRandom();
    uint32_t after24 = randomState();
    setRandomState(state);
    spawnBurst(1.0f, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &particlePool, sizeof before), 0);
    EXPECT_EQ(randomState(), after24);
}

TEST_F(ParticlesTest, AParticleReachingZeroIsFree) {
    Particle p{};
    p.lifetime = 50;
    p.fadeStart = 50;
    p.x = 1.0f;
    p.vx = -1.0f;
    spawnParticle(p);
    // 1 + -1 lands exactly on the free marker, so the slot is given up long before its lifetime of
    // 50.
    updateParticles();
    EXPECT_EQ(particlePool.particles[0].x, 0.0f);
    updateParticles();
    EXPECT_EQ(particlePool.particles[0].age, 1); // no longer advanced
}

} // namespace
