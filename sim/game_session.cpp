// game_session.cpp -- the one-time start, the phase and level transitions, and the 60 Hz tick
#include "game_session.h"

#include "bullet.h"
#include "entity.h"
#include "hooks.h"
#include "motion.h"
#include "particles.h"
#include "random.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"
#include "spawn_probe.h"

GameSession game;

namespace {
constexpr int32_t GameOverFrames = 120;

Entity* probe() {
    return entityAt(game.probeIndex);
}
} // namespace

bool keyDown(int32_t virtualKey) {
    return game.keys != nullptr && game.keys[virtualKey] == 1;
}

void initGame() {
    if (game.initialised)
        return;
    clearEntityTable();
    buildTrigTables();
    tickClock.perfFrequency = clocks().counterFrequency();
    game.initialised = 1;
    game.bonusStep = 10000;
    resetToTitle();
    soundCues().createSoundBank(game.window);
    // The first update runs only the ticks that fall due from here on.
    game.lastTick = readTickClock();
}

void resetToTitle() {
    game.phase = GamePhase::Title;
    // Removal requests ignore inactive entities; the ship and the probe may be switched off.
    if (Entity* ship = entityAt(game.shipIndex))
        ship->active = 1;
    if (Entity* p = probe())
        p->active = 1;
    removeAllEntities();
    game.shipIndex = 0;

    // The generator is never seeded: discarding a clock-dependent count is what varies the game.
    uint32_t discard = clocks().milliseconds() % 1000;
    for (uint32_t i = 0; i < discard; ++i)
        nextRandom();

    // The limit is drawn afresh before every rock, so 5 to 12 rocks appear. Every title rock keeps
    // the radius of a large rock whatever outline size it is given.
    for (int32_t i = 0; i < nextRandom() % 8 + 5; ++i) {
        int32_t rock = spawnRock();
        int32_t size = nextRandom() % 3;
        if (rock != 0)
            entity(rock).size(size);
    }

    game.lives = 3;
    game.score = 0;
    game.nextBonusScore = game.bonusStep;
}

void startGame() {
    removeAllEntities();
    game.shipIndex = createEntity(EntityKind::Ship);
    game.probeIndex = createEntity(EntityKind::SpawnProbe);
    // The probe never counts the ship as an obstacle.
    entity(game.probeIndex).owner = game.shipIndex;
    game.saucerIndex = 0;
    game.saucerShotIndex = 0;
    game.phase = GamePhase::Playing;
    game.gameOverTicks = 0;
    game.level = 0;
    game.respawnTimer = -1;
    placeShip(320, 240);
    startLevel();
}

void startLevel() {
    game.liveObjectCount = 0;
    game.level += 1;
    if (Ship* ship = currentShip(); ship && ship->active == 0)
        placeShip(320, 240);
    armProbe(FollowShip);
    game.respawnTimer = -1;

    int32_t rocks;
    if (game.level >= 7) {
        game.beatInterval = 24.0f;
        rocks = 10;
    } else {
        game.beatInterval = static_cast<float>((11 - game.level) * 6);
        rocks = game.level + 3;
    }

    // While guarding, the probe around the ship pushes every new rock at least 128 units away.
    game.probeStatus = Guarding;
    for (int32_t i = 0; i < rocks; ++i)
        spawnRock();
    game.probeStatus = Pending;
    if (Entity* p = probe())
        p->active = 0;
}

namespace {
// The fire key needs a fresh press for every transition; the same latch guards the gun.
void fireKeyTransition(void (*transition)()) {
    if (keyDown(KeySpace)) {
        if (game.fireKeyLatch == 0) {
            transition();
            game.fireKeyLatch = 1;
        }
    } else {
        game.fireKeyLatch = 0;
    }
}
} // namespace

void titleControls() {
    fireKeyTransition(startGame);
}

void gameOverControls() {
    fireKeyTransition(resetToTitle);
}

void updateGame(uint32_t /*elapsedMs*/) {
    int32_t target = readTickClock();
    // A clock that stands still, goes back or wraps is simply followed.
    if (game.lastTick >= target) {
        game.lastTick = target;
        return;
    }
    // No limit: after the window was hidden every missed tick runs at once.
    do {
        tickObserver().beforeTick();
        runTick();
        tickObserver().afterTick();
        game.lastTick += 1;
    } while (game.lastTick < target);
    game.lastTick = target;
}

void runTick() {
    if (entityTable.removalPending) {
        flushRemovals();
        entityTable.removalPending = 0;
    }
    // No latch on these: the requests repeat on every tick while the key is down.
    if (keyDown(KeyF1))
        shellRequests().requestDisplayToggle(game.window);
    if (keyDown(KeyEscape))
        shellRequests().requestQuit(game.window);

    if (game.phase == GamePhase::Title)
        titleControls();
    // Read again: on the tick that starts a game the ship's controls already run.
    if (game.phase == GamePhase::Playing)
        playerControls();
    if (game.phase == GamePhase::GameOver && game.gameOverTicks >= GameOverFrames)
        gameOverControls();

    // Chimes play back to back, one started per tick at most, even while paused.
    if (game.extraLifeChimes != 0 && !isCuePlaying(CueExtraLife)) {
        playCue(CueExtraLife);
        game.extraLifeChimes -= 1;
    }

    if (game.paused)
        return;
    updateParticles();
    if (game.saucerIndex != 0)
        entity(game.saucerIndex).update();
    if (Entity* p = probe(); p && p->active == 1)
        p->update();
    for (int32_t slot = 0; slot < SlotCount; ++slot) {
        if (int32_t bullet = entityTable.bulletSlots[slot])
            entity(bullet).update();
    }
    // A rock broken earlier in this tick keeps its slot until the next flush, so it still moves.
    for (int32_t slot = 0; slot < SlotCount; ++slot) {
        if (int32_t rock = entityTable.rockSlots[slot])
            entity(rock).update();
    }
    if (game.phase == GamePhase::Playing)
        playingTick();
}

void playingTick() {
    if (game.hyperspaceTimer != 0) {
        game.hyperspaceTimer -= 1;
        if (game.hyperspaceTimer == 0) {
            Entity* p = probe();
            if (game.probeStatus == Clear && p) {
                placeShip(static_cast<int32_t>(p->x), static_cast<int32_t>(p->y));
                p->active = 0;
            } else {
                game.hyperspaceTimer = 1; // try again next tick
            }
        }
    }

    if (game.respawnTimer != -1) {
        game.respawnTimer -= 1;
        if (game.respawnTimer == 0) {
            Entity* p = probe();
            if (game.saucerIndex == 0 && game.saucerShotIndex == 0 && game.probeStatus == Clear &&
                p) {
                placeShip(320, 240);
                game.respawnTimer = -1;
                p->active = 0;
            } else {
                game.respawnTimer = 1; // try again next tick
            }
        }
    }

    // Each beat shortens the next interval by 0.6, in single precision, until it is no longer
    // above 18; a beat falls every ceil(beatInterval) ticks.
    game.beatCounter += 1;
    if (!(double(game.beatCounter) < double(game.beatInterval))) {
        if (game.beatInterval > 18.0f)
            game.beatInterval = static_cast<float>(double(game.beatInterval) - 0.6);
        game.beatCounter = 0;
        game.beatToggle = !game.beatToggle;
        playCue(game.beatToggle ? CueBeatA : CueBeatB);
    }

    if (game.saucerIndex == 0 && game.saucerShotIndex == 0)
        trySpawnSaucer();

    // The countdown stands still while anything lives and is never reset, not even by a new game.
    if (game.liveObjectCount == 0) {
        if (game.levelClearTimer != 0) {
            game.levelClearTimer -= 1;
            if (game.levelClearTimer == 0)
                startLevel();
        } else {
            game.levelClearTimer = 60;
        }
    }

    if (Ship* ship = currentShip(); ship && ship->active == 1)
        ship->update();
}

void resetSimulation() {
    clearEntityTable();
    game = GameSession{};
    particlePool = ParticlePool{};
    tickClock = TickClock{};
    setRandomState(1);
}
