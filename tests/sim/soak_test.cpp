// soak_test.cpp -- a scripted player plays a long session; the registry and session indices are
// checked after every tick
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "bullet.h"
#include "entity.h"
#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "particles.h"
#include "rock.h"

namespace {

// Runs the simulation for a million ticks by default with a seeded random player and checks after
// each one that the registry and the session agree. In each round the player writes the key array,
// the clock moves on by one tick, updateGame runs it and checkInvariants reads the global tables.
// Violations are counted and do not stop the run; the total decides the exit code. Clock and
// player are both deterministic, so a failing tick can be reached again with the same build.
class SoakClocks : public Clocks {
  public:
    int64_t counterFrequency() override { return 3600; }
    // Sixty counts make a tick, and the extra 30 keeps the reading half a tick away from both
    // edges: tick 2 reads 150, or 2.5 ticks.
    int64_t counterValue() override { return 60 * tick + 30; }
    // Close to the length of a sixtieth of a second. The title screen seeds the random sequence
    // from this clock, so games begun at different times can differ.
    uint32_t milliseconds() override { return static_cast<uint32_t>(tick * 17); }
    int64_t tick = 0;
};

// Plays as a restless human would: holds turns and thrust for a while, taps fire often, jumps now
// and then, pauses briefly, and keeps pressing fire on the title and game-over screens.
class ScriptedPlayer {
  public:
    explicit ScriptedPlayer(uint32_t seed) : rng(seed) {}

    void play(int32_t* keys) {
        // True about per1000 times in a thousand. Every call draws from rng, so adding, dropping
        // or reordering calls changes the whole session that follows.
        auto chance = [&](int per1000) { return static_cast<int>(rng() % 1000) < per1000; };
        // When there is no ship or rock to aim with, the call returns false and the random keys
        // take over.
        if (aiming && aimAtNearestRock(keys)) {
            keys[KeyUp] = chance(20);
        } else {
            // Each key flips with a chance of 40 in 1000, so it keeps its state for about 25 ticks
            // on average.
            for (int32_t key : {KeyLeft, KeyRight, KeyUp}) {
                if (chance(40))
                    keys[key] = !keys[key];
            }
        }
        if (chance(1))
            aiming = !aiming;
        keys[KeySpace] = chance(300);
        // A jump needs a fresh press, so danger presses the key only if it was up on the tick
        // before; under lasting danger it alternates.
        keys[KeyShift] = (danger && !keys[KeyShift]) || chance(1);
        // Only aiming sets the flag again. Left standing, it would go on causing jumps while the
        // player steers at random.
        danger = false;
        if (keys[KeyP])
            keys[KeyP] = !chance(200); // release soon
        else
            keys[KeyP] = chance(1);
    }

  private:
    // Turns the nose toward the nearest rock; false when there is nothing to aim at.
    bool aimAtNearestRock(int32_t* keys) {
        const Entity* ship = entityAt(game.shipIndex);
        if (!ship || !ship->active)
            return false;
        const Entity* nearest = nullptr;
        double best = 1e9;
        for (int32_t r : entityTable.rockSlots) {
            const Entity* rock = entityAt(r);
            if (!rock || !rock->active)
                continue;
            double d = std::hypot(double(rock->x) - ship->x, double(rock->y) - ship->y);
            if (d < best) {
                best = d;
                nearest = rock;
            }
        }
        if (!nearest)
            return false;
        // Jumps away when a rock comes too close, as a careful player would.
        danger = best < 60.0 + nearest->radius;
        // Shots leave at the heading plus 180, so the bearing is turned by half a circle: a target
        // at 270, straight up, needs heading 90.
        int32_t want =
            (wholeDegrees(bearing(ship->x, ship->y, nearest->x, nearest->y)) + 180) % 360;
        // The remainder keeps the sign in C++, hence the second step into 0 to 359. Want 10 at
        // heading 350: -340 becomes 20, a short turn to the right.
        int32_t diff = ((want - ship->heading) % 360 + 360) % 360;
        // A turn moves by 5, so small errors are left alone, or the nose would swing to and fro:
        // differences of 3 and 357 press neither key.
        keys[KeyLeft] = diff > 180 && diff < 355;
        keys[KeyRight] = diff >= 5 && diff <= 180;
        return true;
    }

    std::mt19937 rng;
    bool aiming = true;
    bool danger = false;
};

int violations = 0;

void violation(int64_t tick, const std::string& what) {
    // Prints just the first 20, so one lasting fault does not flood the output; the count goes on.
    if (violations < 20)
        std::fprintf(stderr, "tick %lld: %s\n", static_cast<long long>(tick), what.c_str());
    ++violations;
}

// Checks that the entry exists and has the kind, not that it is active: removed entities still
// pass until the flush.
bool holds(int32_t index, EntityKind kind) {
    const Entity* e = entityAt(index);
    return e != nullptr && e->entityKind() == kind;
}

void checkInvariants(int64_t tick) {
    const auto& t = entityTable;
    int occupied = 0;
    for (int32_t i = 1; i < EntityCapacity; ++i) {
        const Entity* e = entityAt(i);
        if (!e)
            continue;
        ++occupied;
        if (e->index != i)
            violation(tick,
                      "entry " + std::to_string(i) + " holds index " + std::to_string(e->index));
        if (t.drawList[e->drawPos] != i)
            violation(tick, "drawPos of " + std::to_string(i) + " is wrong");
    }
    // Equal counts, together with the loop below finding no empty or repeated entry, prove that
    // the draw list names each occupied entry exactly once.
    if (t.drawListCount != occupied)
        violation(tick, "draw list count differs from the table");
    std::set<int32_t> listed;
    for (int32_t pos = 0; pos < t.drawListCount; ++pos) {
        if (!entityAt(t.drawList[pos]) || !listed.insert(t.drawList[pos]).second)
            violation(tick, "draw list entry is empty or repeated");
    }
    std::set<int32_t> queued;
    // The queue starts at place 1 and ends at the first 0. What waits in it must be inactive but
    // still in the table, since the flush comes with the next tick.
    for (int32_t q = 1; q < EntityCapacity && t.removalQueue[q] != 0; ++q) {
        const Entity* e = entityAt(t.removalQueue[q]);
        if (!e || e->active != 0 || !queued.insert(t.removalQueue[q]).second)
            violation(tick, "bad removal queue entry");
    }
    int activeRocks = 0, bullets = 0, saucers = 0;
    for (int32_t pos = 0; pos < t.drawListCount; ++pos) {
        const Entity& e = entity(t.drawList[pos]);
        switch (e.entityKind()) {
        case EntityKind::Rock:
            // A struck rock leaves liveObjectCount at once, so just active ones are added. Bullets
            // and saucers leave it in their clean-up at the flush, so they count here even when
            // inactive.
            activeRocks += e.active;
            if (t.rockSlots[e.slot] != e.index)
                violation(tick, "rock slot lost");
            break;
        case EntityKind::Bullet:
            ++bullets;
            // A rock holds its slot until the flush, but a bullet may give its own up on expiry,
            // so inactive bullets are not tested.
            if (e.active && t.bulletSlots[e.slot] != e.index)
                violation(tick, "bullet slot lost");
            // A player's shot belongs to the ship; a saucer's shot may outlive its saucer, whose
            // index is then a bare number that may be reused.
            if (e.owner == 0 || (e.owner == game.shipIndex) != holds(e.owner, EntityKind::Ship))
                violation(tick, "bullet owner");
            break;
        case EntityKind::Saucer:
            ++saucers;
            break;
        default:
            break;
        }
    }
    if (game.shipIndex != 0 && !holds(game.shipIndex, EntityKind::Ship))
        violation(tick, "shipIndex");
    if (game.probeIndex != 0 && !holds(game.probeIndex, EntityKind::SpawnProbe))
        violation(tick, "probeIndex");
    // Stricter than the other indices: it must be cleared as soon as the saucer turns inactive,
    // not at the flush.
    if (game.saucerIndex != 0 &&
        !(holds(game.saucerIndex, EntityKind::Saucer) && entity(game.saucerIndex).active))
        violation(tick, "saucerIndex");
    if (game.saucerShotIndex != 0 && !holds(game.saucerShotIndex, EntityKind::Bullet))
        violation(tick, "saucerShotIndex");
    // The title screen has drifting rocks but no ship or probe, so these rules hold just for a
    // game and its game-over screen.
    if (game.phase != GamePhase::Title) {
        if (game.liveObjectCount != activeRocks + bullets + saucers)
            violation(tick, "liveObjectCount " + std::to_string(game.liveObjectCount) + " vs " +
                                std::to_string(activeRocks + bullets + saucers));
        if (game.shipIndex == 0 || game.probeIndex == 0)
            violation(tick, "ship or probe missing in a game");
    }
}

} // namespace

int main(int argc, char** argv) {
    const int64_t ticks = argc > 1 ? std::atoll(argv[1]) : 1000000;
    SoakClocks clock;
    installClocks(&clock);
    // The session keeps a pointer to this array, so it has to live as long as the loop; the player
    // writes it and the simulation reads it.
    int32_t keys[KeyCount] = {};
    resetSimulation();
    game.keys = keys;
    initGame();

    ScriptedPlayer player(20261217);
    int games = 0, maxLevel = 0, saucers = 0;
    int32_t lastSaucer = 0;
    GamePhase lastPhase = game.phase;
    for (int64_t i = 0; i < ticks; ++i) {
        player.play(keys);
        // One step per update makes the catch-up run a single tick, so no state between ticks
        // escapes the check.
        clock.tick += 1;
        updateGame(16);
        // The game-over counter counts drawn frames; one frame is drawn per tick here.
        if (game.phase == GamePhase::GameOver && game.gameOverTicks < 120)
            game.gameOverTicks += 1;
        checkInvariants(i);
        if (game.phase == GamePhase::Playing && lastPhase != GamePhase::Playing)
            ++games;
        // Counts a saucer on the tick its index appears, not on each tick of its crossing.
        if (game.saucerIndex != 0 && game.saucerIndex != lastSaucer)
            ++saucers;
        lastSaucer = game.saucerIndex;
        lastPhase = game.phase;
        if (game.level > maxLevel)
            maxLevel = game.level;
    }
    std::printf("soak: %lld ticks run, %d games, highest level %d, %d saucers, %d violations\n",
                static_cast<long long>(ticks), games, maxLevel, saucers, violations);
    return violations == 0 ? 0 : 1;
}
