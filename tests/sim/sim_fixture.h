// sim_fixture.h -- a fresh simulation driven tick by tick: manual clocks, a key array, recorders
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "bullet.h"
#include "entity.h"
#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "particles.h"
#include "random.h"
#include "rock.h"
#include "saucer.h"
#include "ship.h"
#include "spawn_probe.h"

// The counter runs at 3600 counts per second and sits half a tick past each whole tick, so the
// tick clock reads exactly the tick number the test set.
class ManualClocks : public Clocks {
  public:
    int64_t counterFrequency() override { return 3600; }
    int64_t counterValue() override { return 60 * tick + 30; }
    uint32_t milliseconds() override { return ms; }

    int64_t tick = 1000;
    uint32_t ms = 0;
};

// Records every cue call; a cue counts as playing while the test says so.
class RecordingCues : public SoundCues {
  public:
    void playCue(int32_t id) override { played.push_back(id); }
    void stopCue(int32_t id) override { stopped.push_back(id); }
    bool isCuePlaying(int32_t id) override { return playing[id]; }

    int count(int32_t id) const {
        return static_cast<int>(std::count(played.begin(), played.end(), id));
    }

    std::vector<int32_t> played;
    std::vector<int32_t> stopped;
    std::map<int32_t, bool> playing;
};

class RecordingShell : public ShellRequests {
  public:
    bool requestQuit(AppWindow*) override {
        ++quits;
        return true;
    }
    bool requestDisplayToggle(AppWindow*) override {
        ++toggles;
        return true;
    }
    int quits = 0;
    int toggles = 0;
};

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSimulation();
        installClocks(&clock);
        installSoundCues(&cues);
        installShellRequests(&shell);
        game.keys = keys;
        initGame();
    }
    void TearDown() override {
        installClocks(nullptr);
        installSoundCues(nullptr);
        installShellRequests(nullptr);
        resetSimulation();
    }

    // Runs n ticks through the real catch-up.
    void tick(int n = 1) {
        clock.tick += n;
        updateGame(16);
    }
    void press(int32_t key) { keys[key] = 1; }
    void release(int32_t key) { keys[key] = 0; }

    // Starts a game by a press of the fire key on the title screen, then releases it.
    void startPlaying() {
        press(KeySpace);
        tick();
        release(KeySpace);
        tick();
    }

    Ship& ship() { return *currentShip(); }
    Entity& probe() { return entity(game.probeIndex); }

    // Removes every rock at once, so a scene can be laid out by hand.
    void clearRocks() {
        for (int32_t slot = 0; slot < SlotCount; ++slot) {
            if (int32_t r = entityTable.rockSlots[slot]) {
                if (entity(r).active)
                    game.liveObjectCount -= 1;
                removeEntity(r);
            }
        }
        flushRemovals();
    }

    // A large rock placed by hand at rest.
    Rock& rockAt(float x, float y, int32_t size = 3) {
        int32_t index = spawnRock();
        Rock& rock = static_cast<Rock&>(entity(index));
        rock.x = x;
        rock.y = y;
        rock.vx = 0.0f;
        rock.vy = 0.0f;
        rock.size(size);
        rock.radius = size == 3 ? 28 : size == 2 ? 14 : 7;
        return rock;
    }

    // A saucer placed by hand at rest, as trySpawnSaucer would make it.
    Saucer& saucerAt(float x, float y, int32_t cls) {
        int32_t index = createEntity(EntityKind::Saucer);
        Saucer& s = static_cast<Saucer&>(entity(index));
        s.owner = index;
        s.setup(cls);
        s.x = x;
        s.y = y;
        game.liveObjectCount += 1;
        game.saucerIndex = index;
        return s;
    }

    int liveRocks() const {
        int n = 0;
        for (int32_t r : entityTable.rockSlots)
            n += r != 0 && entity(r).active;
        return n;
    }

    ManualClocks clock;
    RecordingCues cues;
    RecordingShell shell;
    int32_t keys[KeyCount] = {};
};
