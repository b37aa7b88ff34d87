// game_state.cpp -- hashing the whole game state, and capturing, restoring and storing a game's start
#include "game_state.h"

#include <cmath>
#include <cstring>

#include "bullet.h"
#include "entity.h"
#include "motion.h"
#include "random.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"
#include "spawn_probe.h"

#include "byte_io.h"

namespace {

// Hashes the running simulation and moves a game's starting state between the globals, a
// StartState and bytes. stateDigest feeds the session, registry, particles, generator and clock
// frequency through one hash in a fixed order, so a change of order or width changes the digest.
// captureStartState copies the globals out, and applyStartState puts them back over a freshly
// reset simulation. writeStartState and readStartState walk the same field table, which keeps the
// two sides of the byte form in step. The reader refuses a bad value with a reason in error.
class Fnv1a {
  public:
    // Takes the low count bytes of v, lowest first, and drops the rest: bytes(0x0102, 2) mixes in
    // 0x02, then 0x01. count must not exceed 8, or the shift would pass the width of v.
    void bytes(uint64_t v, int count) {
        for (int i = 0; i < count; ++i) {
            hash ^= (v >> (8 * i)) & 0xff;
            hash *= 0x100000001b3ull;
        }
    }
    void i32(int32_t v) { bytes(static_cast<uint32_t>(v), 4); }
    void u32(uint32_t v) { bytes(v, 4); }
    // Hashing the bits makes 0.0f and -0.0f differ here although they compare equal.
    void f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        bytes(bits, 4);
    }
    uint64_t hash = 0xcbf29ce484222325ull;
};

// The window and keys pointers are left out, because their values differ from run to run while the
// game is the same.
void hashSession(Fnv1a& h, const GameSession& g) {
    h.bytes(static_cast<uint8_t>(g.phase), 1);
    h.bytes(g.paused, 1);
    h.bytes(g.initialised, 1);
    for (int32_t v : {g.level, g.lastTick, g.score, g.lives, g.nextBonusScore, g.bonusStep,
                      g.extraLifeChimes, g.respawnTimer})
        h.i32(v);
    h.bytes(g.hyperspaceTimer, 1);
    h.f32(g.beatInterval);
    h.i32(g.beatCounter);
    h.bytes(g.beatToggle, 1);
    for (int32_t v : {g.levelClearTimer, g.liveObjectCount, g.shipIndex, g.probeIndex,
                      g.probeStatus, g.saucerIndex, g.saucerShotIndex})
        h.i32(v);
    h.bytes(static_cast<uint8_t>(g.playerShotsInFlight), 1);
    for (int32_t v : {g.thrusting, g.fireKeyLatch, g.hyperspaceKeyLatch, g.pauseKeyLatch,
                      g.gameOverTicks})
        h.i32(v);
}

// The shared fields go in first, then those of the concrete class. The casts rely on entityKind()
// naming the type the object really has.
void hashEntity(Fnv1a& h, const Entity& e) {
    for (int32_t v : {e.kind, e.index, e.drawPos, e.slot, e.active})
        h.i32(v);
    for (float v : {e.vx, e.vy, e.x, e.y})
        h.f32(v);
    for (int32_t v : {e.heading, e.radius, e.owner})
        h.i32(v);
    switch (e.entityKind()) {
    case EntityKind::Ship:
        h.bytes(static_cast<uint8_t>(static_cast<const Ship&>(e).flameCounter), 1);
        break;
    case EntityKind::Bullet:
        h.i32(static_cast<const Bullet&>(e).lifetime);
        h.i32(static_cast<const Bullet&>(e).age);
        break;
    case EntityKind::Rock:
        h.i32(static_cast<const Rock&>(e).variant);
        h.f32(static_cast<const Rock&>(e).rockSize);
        break;
    case EntityKind::Saucer:
        h.i32(static_cast<const Saucer&>(e).fireTimer);
        h.i32(static_cast<const Saucer&>(e).sizeClass);
        break;
    case EntityKind::SpawnProbe:
        h.i32(static_cast<const SpawnProbe&>(e).mode);
        break;
    }
}

// x is the marker: zero means a free slot, which gives one byte. A live slot gives 1 + 13 * 4 = 53
// bytes.
void hashParticle(Fnv1a& h, const Particle& p) {
    if (p.x == 0.0f) {
        h.bytes(0, 1);
        return;
    }
    h.bytes(1, 1);
    h.i32(p.lifetime);
    h.i32(p.age);
    h.i32(p.fadeStart);
    for (float v : {p.x, p.y, p.z, p.red, p.green, p.blue, p.fade, p.vx, p.vy, p.vz})
        h.f32(v);
}

} // namespace

uint64_t stateDigest() {
    Fnv1a h;
    hashSession(h, game);
    const EntityTable& t = entityTable;
    // Index 0 is skipped, as in the removal queue below. The presence byte is hashed for empty
    // entries too, so the same entity at another index feeds different bytes.
    for (int32_t i = 1; i < EntityCapacity; ++i) {
        const Entity* e = t.entities[static_cast<size_t>(i)].get();
        h.bytes(e != nullptr, 1);
        if (e)
            hashEntity(h, *e);
    }
    h.i32(t.drawListCount);
    // The count is hashed before the list, and the second bound keeps pos below EntityCapacity
    // whatever the count holds.
    for (int32_t pos = 0; pos < t.drawListCount && pos < EntityCapacity; ++pos)
        h.i32(t.drawList[pos]);
    for (int32_t q = 1; q < EntityCapacity; ++q)
        h.i32(t.removalQueue[q]);
    h.bytes(t.removalPending, 1);
    for (int32_t slot = 0; slot < SlotCount; ++slot) {
        h.i32(t.bulletSlots[slot]);
        h.i32(t.rockSlots[slot]);
    }
    for (const Particle& p : particlePool.particles)
        hashParticle(h, p);
    h.u32(randomState());
    h.bytes(static_cast<uint64_t>(tickClock.perfFrequency), 8);
    return h.hash;
}

// The session is copied whole and the two pointers are then cleared, so a kept start does not
// refer to the window or key array of the running program.
void captureStartState(StartState& into) {
    into.session = game;
    into.session.window = nullptr;
    into.session.keys = nullptr;
    into.particles = particlePool;
    into.randomState = randomState();
    into.counterFrequency = tickClock.perfFrequency;
}

void applyStartState(const StartState& state) {
    // The reset goes first, so that the values copied from the start state have the last word.
    resetSimulation();
    buildTrigTables();
    game = state.session;
    game.phase = GamePhase::Title;
    game.initialised = 1;
    // A captured session can still carry the title screen's indices, which would point at entries
    // the empty registry does not have.
    game.shipIndex = 0;
    game.probeIndex = 0;
    game.saucerIndex = 0;
    game.saucerShotIndex = 0;
    game.window = nullptr;
    // The caller has to set game.keys before a tick runs; ReplayPlayer::begin does so right after
    // this call.
    game.keys = nullptr;
    particlePool = state.particles;
    setRandomState(state.randomState);
    tickClock.perfFrequency = state.counterFrequency;
}

namespace {

// The session's numbers in the order they are stored. The indices, the phase and the window are
// not stored: the start state always stands on the title screen with an empty registry.
struct SessionField {
    // A pointer to member lets one loop serve every row, and both limits are inclusive.
    int32_t GameSession::*field;
    int32_t low;
    int32_t high;
};

// Generous bounds that no game reaches but that keep every later sum and countdown in range.
constexpr int32_t Big = 1 << 28;
// The order of the rows is the byte order, so adding, removing or moving one changes the stored
// form that StartStateVersion stands for. The 17 rows take 68 bytes.
constexpr SessionField sessionFields[] = {
    {&GameSession::level, 0, 1 << 20},
    // The longest game a file may hold (2^26 ticks) still counts up from here without overflow.
    {&GameSession::lastTick, 0, INT32_MAX - (1 << 26)},
    {&GameSession::score, 0, Big},
    {&GameSession::lives, -1, 1 << 20},
    {&GameSession::nextBonusScore, 0, Big},
    {&GameSession::bonusStep, 1, Big},
    {&GameSession::extraLifeChimes, 0, 1 << 20},
    {&GameSession::respawnTimer, -1, 1 << 20},
    {&GameSession::beatCounter, 0, 1 << 20},
    {&GameSession::levelClearTimer, 0, 1 << 20},
    {&GameSession::liveObjectCount, 0, 1 << 20},
    {&GameSession::probeStatus, 0, 2},
    {&GameSession::thrusting, 0, 1},
    {&GameSession::fireKeyLatch, 0, 1},
    {&GameSession::hyperspaceKeyLatch, 0, 1},
    {&GameSession::pauseKeyLatch, 0, 1},
    {&GameSession::gameOverTicks, 0, 1 << 20},
};

constexpr uint32_t StartStateVersion = 1;

} // namespace

// Appends to out: 91 bytes up to and including the particle count, then 54 for each live particle,
// so ten particles make 631 bytes.
void writeStartState(const StartState& state, std::vector<uint8_t>& out) {
    const GameSession& g = state.session;
    putU8(out, StartStateVersion);
    for (const SessionField& f : sessionFields)
        putU32(out, static_cast<uint32_t>(g.*f.field));
    putU8(out, g.paused);
    putU8(out, g.hyperspaceTimer);
    putU8(out, g.beatToggle);
    putU8(out, static_cast<uint8_t>(g.playerShotsInFlight));
    putF32(out, g.beatInterval);
    putU32(out, state.randomState);
    putU64(out, static_cast<uint64_t>(state.counterFrequency));
    // The count precedes the entries in the bytes, so the pool is walked once to count and again
    // to write.
    uint32_t live = 0;
    for (const Particle& p : state.particles.particles)
        live += p.x != 0.0f;
    putU16(out, live);
    for (int32_t i = 0; i < ParticleCapacity; ++i) {
        const Particle& p = state.particles.particles[i];
        if (p.x == 0.0f)
            continue;
        // Free slots are skipped, so each entry names its slot. The particle must return to the
        // same one, because stateDigest hashes the pool in slot order. Slots go out rising, which
        // the reader demands.
        putU16(out, static_cast<uint32_t>(i));
        putU32(out, static_cast<uint32_t>(p.lifetime));
        putU32(out, static_cast<uint32_t>(p.age));
        putU32(out, static_cast<uint32_t>(p.fadeStart));
        for (float v : {p.x, p.y, p.z, p.red, p.green, p.blue, p.fade, p.vx, p.vy, p.vz})
            putF32(out, v);
    }
}

// state is cleared first and filled as reading goes on, so after a false return it may be half
// filled and must not be used.
bool readStartState(const uint8_t* data, size_t size, StartState& state, std::string& error) {
    ByteReader in(data, size);
    state = StartState{};
    GameSession& g = state.session;
    // Empty input is not reported as an unknown version: the reads go on yielding 0 and a later
    // check refuses it.
    if (in.u8() != StartStateVersion && !in.failed) {
        error = "unknown start state";
        return false;
    }
    for (const SessionField& f : sessionFields) {
        int32_t v = in.i32();
        if (v < f.low || v > f.high) {
            error = "start state out of range";
            return false;
        }
        g.*f.field = v;
    }
    g.paused = static_cast<uint8_t>(in.u8());
    g.hyperspaceTimer = static_cast<uint8_t>(in.u8());
    g.beatToggle = static_cast<uint8_t>(in.u8());
    g.playerShotsInFlight = static_cast<int8_t>(in.u8());
    g.beatInterval = in.f32();
    state.randomState = in.u32();
    state.counterFrequency = static_cast<int64_t>(in.u64());
    uint32_t live = in.u16();
    if (in.failed) {
        error = "start state truncated";
        return false;
    }
    // The stored byte is read as signed, so 0xff becomes -1 shots and is refused. Holding live to
    // the pool's capacity bounds the loop below.
    if (g.paused > 1 || g.beatToggle > 1 || g.playerShotsInFlight < 0 ||
        g.playerShotsInFlight > 4 || !std::isfinite(g.beatInterval) ||
        std::fabs(g.beatInterval) > 1e6f || state.counterFrequency < 0 || live > ParticleCapacity) {
        error = "start state out of range";
        return false;
    }
    // Starting at -1 lets slot 0 pass, and demanding a rising index rules out the same slot twice.
    int32_t previous = -1;
    for (uint32_t n = 0; n < live; ++n) {
        auto i = static_cast<int32_t>(in.u16());
        Particle p{};
        p.lifetime = in.i32();
        p.age = in.i32();
        p.fadeStart = in.i32();
        for (float* v : {&p.x, &p.y, &p.z, &p.red, &p.green, &p.blue, &p.fade, &p.vx, &p.vy, &p.vz})
            *v = in.f32();
        if (in.failed) {
            error = "start state truncated";
            return false;
        }
        bool finite = true;
        for (float v : {p.x, p.y, p.z, p.red, p.green, p.blue, p.fade, p.vx, p.vy, p.vz})
            finite = finite && std::isfinite(v) && std::fabs(v) < 1e6f;
        // A live particle is one its pool made: past its fade start, and younger than its life.
        if (i <= previous || i >= ParticleCapacity || p.x == 0.0f || !finite || p.fadeStart < 0 ||
            p.lifetime <= p.fadeStart || p.lifetime > 1000 || p.age < 0 || p.age > p.lifetime) {
            error = "start state holds an impossible particle";
            return false;
        }
        // Stored only after every check; slots not listed keep what StartState{} gave them.
        state.particles.particles[i] = p;
        previous = i;
    }
    if (in.remaining() != 0) {
        error = "start state has trailing bytes";
        return false;
    }
    return true;
}
