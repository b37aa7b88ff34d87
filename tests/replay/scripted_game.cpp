// scripted_game.cpp -- a scripted player, stepped clocks with catch-up frames, and a busy sound layer
#include "scripted_game.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "entity.h"
#include "game_session.h"
#include "hooks.h"
#include "motion.h"
#include "player.h"
#include "random.h"
#include "recorder.h"
#include "saucer.h"
#include "ship.h"

namespace {

class ScriptClocks final : public Clocks {
  public:
    int64_t counterFrequency() override { return 6000; }
    int64_t counterValue() override { return tick * 100 + 50; }
    uint32_t milliseconds() override { return ms; }
    int64_t tick = 0;
    uint32_t ms = 0;
};

// A sound layer with two voices per cue that stay busy for a while after each start: when both
// are busy it draws from the game's generator, as the real one does.
class BusySounds final : public SoundCues {
  public:
    explicit BusySounds(const ScriptClocks& clock) : clock(clock) {}
    void playCue(int32_t id) override {
        auto& v = voices[id & 15];
        int64_t now = clock.tick;
        int64_t length = 5 + 7 * (id % 4);
        if (v[0] > now && v[1] > now) {
            v[static_cast<uint32_t>(nextRandom()) % 2] = now + length;
            ++draws;
        } else {
            (v[0] <= now ? v[0] : v[1]) = now + length;
        }
    }
    void stopCue(int32_t id) override { voices[id & 15] = {0, 0}; }
    bool isCuePlaying(int32_t id) override {
        const auto& v = voices[id & 15];
        return v[0] > clock.tick || v[1] > clock.tick;
    }
    int32_t draws = 0;

  private:
    const ScriptClocks& clock;
    std::array<std::array<int64_t, 2>, 16> voices{};
};

// Plays as a person might: holds keys for a while rather than flicking them, turns toward the
// nearest rock or saucer (aiming ahead of it) and taps fire when lined up, thrusts in bursts,
// jumps when something comes too close, and pauses now and then. Skill (0..100) is how much of
// the time it aims, and how often it jumps away from danger.
class ScriptedPlayer {
  public:
    ScriptedPlayer(uint32_t seed, int32_t skill) : rng(seed), skill(skill) {}

    void play(int32_t* keys) {
        auto chance = [&](int per10000) { return static_cast<int>(rng() % 10000) < per10000; };
        if (keys[KeyP]) {
            keys[KeyP] = !chance(1500);
            return;
        }
        if (chance(3)) {
            keys[KeyP] = 1; // pause, or resume a pause
            return;
        }
        if (aimTicks == 0 && chance(200))
            aimTicks = chance(skill * 100) ? 300 + int32_t(rng() % 900) : 0;
        bool linedUp = false;
        if (aimTicks > 0) {
            --aimTicks;
            linedUp = aim(keys);
        } else {
            for (int32_t key : {KeyLeft, KeyRight}) {
                if (chance(150))
                    keys[key] = !keys[key];
            }
        }
        if (thrustTicks > 0) {
            keys[KeyUp] = --thrustTicks > 0;
        } else if (chance(aimTicks > 0 ? 20 : 80)) {
            thrustTicks = 5 + int32_t(rng() % 40);
        }
        // Fire needs a fresh press each time: a tap is one tick down, then at least one up.
        keys[KeySpace] = !keys[KeySpace] && (linedUp ? chance(5000) : chance(60));
        keys[KeyShift] = !keys[KeyShift] && ((danger && chance(skill * 30)) || chance(5));
        danger = false;
    }

  private:
    // Turns the nose toward where the nearest rock or saucer will be when a shot reaches it;
    // true when lined up within reach.
    bool aim(int32_t* keys) {
        const Entity* ship = entityAt(game.shipIndex);
        if (!ship || !ship->active)
            return false;
        const Entity* nearest = nullptr;
        double best = 1e9;
        auto consider = [&](const Entity* e) {
            if (!e || !e->active)
                return;
            double d = std::hypot(double(e->x) - ship->x, double(e->y) - ship->y);
            if (d < best) {
                best = d;
                nearest = e;
            }
        };
        for (int32_t r : entityTable.rockSlots)
            consider(entityAt(r));
        consider(entityAt(game.saucerIndex));
        if (!nearest)
            return false;
        danger = best < 40.0 + nearest->radius;
        double flight = best / 5.0;
        auto tx = static_cast<float>(nearest->x + nearest->vx * flight);
        auto ty = static_cast<float>(nearest->y + nearest->vy * flight);
        int32_t want = (wholeDegrees(bearing(ship->x, ship->y, tx, ty)) + 180) % 360;
        int32_t diff = ((want - ship->heading) % 360 + 360) % 360;
        keys[KeyLeft] = diff > 180 && diff < 357;
        keys[KeyRight] = diff >= 3 && diff <= 180;
        return (diff < 6 || diff > 354) && best < 300.0;
    }

    std::mt19937 rng;
    int32_t skill;
    int32_t aimTicks = 0;
    int32_t thrustTicks = 0;
    bool danger = false;
};

} // namespace

ScriptedGame playScriptedGame(uint32_t seed, int32_t skill, uint32_t maxTicks) {
    return playScriptedGame(seed, skill, maxTicks, nullptr);
}

ScriptedGame playScriptedGame(uint32_t seed, int32_t skill, uint32_t maxTicks,
                              const std::function<void(const ReplayRecorder&)>& eachFrame) {
    ScriptedGame result;
    ScriptClocks clock;
    clock.ms = seed * 7919u;
    BusySounds sounds(clock);
    bool done = false;
    ReplayRecorder recorder(&sounds, "test", "linux", [&](const Replay& r) {
        result.replay = r;
        done = true;
    });

    installClocks(&clock);
    installSoundCues(&recorder);
    installTickObserver(&recorder);
    int32_t keys[KeyCount] = {};
    resetSimulation();
    game.keys = keys;
    initGame();

    std::mt19937 frames(seed ^ 0x5eedu);
    ScriptedPlayer player(seed, skill);
    int32_t lastSaucer = 0;
    int32_t lives = 0;
    uint8_t hyperspace = 0;
    int32_t title = 0;
    uint32_t recorded = 0;
    while (!done) {
        // Linger on the title for a while, then press fire; on the game-over screen wait.
        if (game.phase == GamePhase::Title) {
            std::fill(std::begin(keys), std::end(keys), 0);
            keys[KeySpace] = ++title > 90 && title % 2 == 0;
        } else if (game.phase == GamePhase::GameOver) {
            std::fill(std::begin(keys), std::end(keys), 0);
            keys[KeySpace] = game.gameOverTicks >= GameOverPromptFrames && frames() % 4 == 0;
        } else if (recorded >= maxTicks) {
            std::fill(std::begin(keys), std::end(keys), 0);
            keys[KeyEscape] = 1; // a game ended by the player quitting
        } else {
            player.play(keys);
        }
        // Most frames carry one tick; some none (a fast display), some several (a stall).
        uint32_t roll = frames() % 100;
        int32_t step = roll < 80 ? 1 : roll < 90 ? 0 : 2 + int32_t(frames() % 5);
        if (step > 1)
            ++result.catchUpFrames;
        clock.tick += step;
        updateGame(16);
        // The game-over screen counts drawn frames.
        countGameOverFrame();
        if (recorder.recording()) {
            recorded += uint32_t(step);
            result.maxLevel = std::max(result.maxLevel, game.level);
            if (game.saucerIndex != 0 && game.saucerIndex != lastSaucer) {
                if (entity(game.saucerIndex).saucerClass() == 2)
                    ++result.smallSaucers;
                else
                    ++result.bigSaucers;
            }
            lastSaucer = game.saucerIndex;
            if (game.lives > lives && lives != 0)
                ++result.extraShips;
            lives = game.lives;
            if (game.hyperspaceTimer != 0 && hyperspace == 0)
                ++result.hyperspaceJumps;
            hyperspace = game.hyperspaceTimer;
        }
        if (eachFrame && recorder.recording())
            eachFrame(recorder);
        if (keys[KeyEscape] && recorder.recording())
            recorder.finish();
    }
    installTickObserver(nullptr);
    installSoundCues(nullptr);
    installClocks(nullptr);
    game.keys = nullptr;
    result.voiceDraws = sounds.draws;
    return result;
}
