// session_test.cpp -- the catch-up tick, phases, levels, heartbeat, level clear and requests
#include "sim_fixture.h"

namespace {

using SessionTest = SimTest;

// A particle that never expires counts the ticks that ran.
int32_t startTickCounter() {
    Particle p{};
    p.lifetime = 1 << 30;
    p.fadeStart = 1 << 30;
    p.x = 1.0f;
    spawnParticle(p);
    return 0;
}
int32_t ticksCounted() {
    for (const Particle& p : particlePool.particles)
        if (p.lifetime == (1 << 30) + 1)
            return p.age;
    return -1;
}

TEST_F(SessionTest, CatchUpRunsExactlyTheTicksDue) {
    startTickCounter();
    updateGame(0); // the first update after initGame runs nothing: no tick fell due yet
    EXPECT_EQ(ticksCounted(), 0);
    clock.tick += 5;
    updateGame(0);
    EXPECT_EQ(ticksCounted(), 5);
    EXPECT_EQ(game.lastTick, clock.tick);
    updateGame(0); // clock standing still
    EXPECT_EQ(ticksCounted(), 5);
    clock.tick -= 100; // clock going back is followed, nothing runs
    updateGame(0);
    EXPECT_EQ(ticksCounted(), 5);
    EXPECT_EQ(game.lastTick, clock.tick);
    clock.tick += 1000; // no limit on the catch-up
    updateGame(0);
    EXPECT_EQ(ticksCounted(), 1005);
}

TEST_F(SessionTest, InitGameActsOnlyOnce) {
    int32_t rocks = entityTable.drawListCount;
    uint32_t state = randomState();
    initGame();
    EXPECT_EQ(entityTable.drawListCount, rocks);
    EXPECT_EQ(randomState(), state);
}

TEST_F(SessionTest, TitleHasFiveToTwelveRocksAllWithLargeRadius) {
    for (uint32_t ms : {0u, 1u, 499u, 999u, 123456u}) {
        clock.ms = ms;
        resetToTitle();
        int n = entityTable.drawListCount;
        EXPECT_GE(n, 5);
        EXPECT_LE(n, 12);
        for (int32_t pos = 0; pos < n; ++pos) {
            Entity& r = entity(entityTable.drawList[pos]);
            EXPECT_EQ(r.entityKind(), EntityKind::Rock);
            EXPECT_EQ(r.radius, 28);
        }
        EXPECT_EQ(game.lives, 3);
        EXPECT_EQ(game.score, 0);
        EXPECT_EQ(game.nextBonusScore, 10000);
    }
}

TEST_F(SessionTest, TheMillisecondClockDecidesTheRandomSequence) {
    auto titleAfter = [&](uint32_t ms) {
        resetSimulation();
        game.keys = keys;
        clock.ms = ms;
        initGame();
        return randomState();
    };
    EXPECT_EQ(titleAfter(1234), titleAfter(5234)); // only the value modulo 1000 counts
    EXPECT_NE(titleAfter(1234), titleAfter(1235));
}

struct LevelCase {
    int32_t level;
    int32_t rocks;
    float beatInterval;
};

TEST_F(SessionTest, LevelsSetRockCountAndBeatAwayFromTheShip) {
    startPlaying();
    const LevelCase cases[] = {{1, 4, 60}, {2, 5, 54}, {6, 9, 30}, {7, 10, 24}, {12, 10, 24}};
    for (const auto& c : cases) {
        clearRocks();
        game.level = c.level - 1;
        startLevel();
        EXPECT_EQ(game.level, c.level);
        EXPECT_EQ(liveRocks(), c.rocks) << c.level;
        EXPECT_EQ(game.liveObjectCount, c.rocks);
        EXPECT_EQ(game.beatInterval, c.beatInterval);
        EXPECT_EQ(game.probeStatus, Pending);
        EXPECT_EQ(probe().active, 0);
        for (int32_t r : entityTable.rockSlots) {
            if (r == 0)
                continue;
            double d = std::hypot(double(entity(r).x) - ship().x, double(entity(r).y) - ship().y);
            EXPECT_GT(d, 128.0);
        }
    }
}

// Runs playingTick alone with nothing on the field and returns the gaps between beats.
std::vector<int> beatPeriods(RecordingCues& cues, int beats) {
    game.liveObjectCount = 1;  // the level never clears
    game.saucerShotIndex = -1; // and no saucer comes
    std::vector<int> periods;
    int since = 0;
    while (static_cast<int>(periods.size()) < beats) {
        size_t before = cues.played.size();
        playingTick();
        ++since;
        if (cues.played.size() != before) {
            periods.push_back(since);
            since = 0;
        }
    }
    game.saucerShotIndex = 0;
    return periods;
}

TEST_F(SessionTest, HeartbeatQuickensToEighteenTicks) {
    game.shipIndex = 0;
    game.beatCounter = 0;
    game.beatInterval = 60.0f;
    auto periods = beatPeriods(cues, 80);
    EXPECT_EQ(std::vector<int>(periods.begin(), periods.begin() + 10),
              (std::vector<int>{60, 60, 59, 59, 58, 58, 57, 56, 56, 55}));
    auto first18 = std::find(periods.begin(), periods.end(), 18) - periods.begin();
    EXPECT_EQ(first18, 71); // the 72nd beat
    for (size_t i = 71; i < periods.size(); ++i)
        EXPECT_EQ(periods[i], 18);
    // Alternating cues, BeatA first.
    EXPECT_EQ(cues.played[0], CueBeatA);
    EXPECT_EQ(cues.played[1], CueBeatB);

    cues.played.clear();
    game.beatCounter = 0;
    game.beatInterval = 24.0f;
    periods = beatPeriods(cues, 14);
    EXPECT_EQ(periods, (std::vector<int>{24, 24, 23, 23, 22, 21, 21, 20, 20, 19, 18, 18, 18, 18}));
}

TEST_F(SessionTest, LevelClearWaitsWhileAnythingLives) {
    startPlaying();
    clearRocks();
    game.liveObjectCount = 1; // say, a saucer still crossing
    game.levelClearTimer = 0;
    tick();
    EXPECT_EQ(game.levelClearTimer, 0);
    game.liveObjectCount = 0;
    tick(); // the first tick with nothing left starts the countdown
    EXPECT_EQ(game.levelClearTimer, 60);
    tick(20);
    EXPECT_EQ(game.levelClearTimer, 40);
    game.liveObjectCount = 1;
    tick(30);
    EXPECT_EQ(game.levelClearTimer, 40); // held, not reset
    game.liveObjectCount = 0;
    tick(39);
    EXPECT_EQ(game.level, 1);
    tick();
    EXPECT_EQ(game.level, 2);
    EXPECT_EQ(liveRocks(), 5);
}

TEST_F(SessionTest, FireHeldFromTitleStartsButDoesNotShoot) {
    press(KeySpace);
    tick();
    EXPECT_EQ(game.phase, GamePhase::Playing);
    tick(10);
    EXPECT_EQ(game.playerShotsInFlight, 0);
    release(KeySpace);
    tick();
    press(KeySpace);
    tick();
    EXPECT_EQ(game.playerShotsInFlight, 1);
}

TEST_F(SessionTest, GameOverAcceptsFireOnlyAfter120Frames) {
    startPlaying();
    game.phase = GamePhase::GameOver;
    game.gameOverTicks = 119;
    press(KeySpace);
    tick();
    EXPECT_EQ(game.phase, GamePhase::GameOver);
    // At 120 frames a press already down acts at once when the latch is clear...
    game.gameOverTicks = 120;
    game.fireKeyLatch = 0;
    tick();
    EXPECT_EQ(game.phase, GamePhase::Title);
    EXPECT_EQ(game.shipIndex, 0);
    // ...and the press held over into the title screen does not start a game.
    tick(3);
    EXPECT_EQ(game.phase, GamePhase::Title);
    release(KeySpace);
    tick();

    // With the latch set a fresh press is needed.
    startPlaying();
    game.phase = GamePhase::GameOver;
    game.gameOverTicks = 120;
    game.fireKeyLatch = 1;
    press(KeySpace);
    tick(5);
    EXPECT_EQ(game.phase, GamePhase::GameOver);
    release(KeySpace);
    tick();
    press(KeySpace);
    tick();
    EXPECT_EQ(game.phase, GamePhase::Title);
}

TEST_F(SessionTest, EscAndF1RequestOnEveryTickWhileHeld) {
    press(KeyF1);
    tick(3);
    EXPECT_EQ(shell.toggles, 3);
    release(KeyF1);
    press(KeyEscape);
    tick(2);
    EXPECT_EQ(shell.quits, 2);
    EXPECT_EQ(shell.toggles, 3);
}

TEST_F(SessionTest, ChimesPlayOneAfterAnotherEvenWhilePaused) {
    startPlaying();
    ship().addScore(10001);
    cues.playing[CueExtraLife] = true;
    press(KeyP);
    tick();
    release(KeyP);
    EXPECT_TRUE(game.paused);
    tick(5);
    EXPECT_EQ(cues.count(CueExtraLife), 0); // waits while the chime still sounds
    cues.playing[CueExtraLife] = false;
    tick(20);
    EXPECT_EQ(cues.count(CueExtraLife), 10);
    EXPECT_EQ(game.extraLifeChimes, 0);
}

TEST_F(SessionTest, PausedWorldStandsStill) {
    startPlaying();
    std::vector<float> before;
    for (int32_t r : entityTable.rockSlots)
        if (r)
            before.push_back(entity(r).x);
    press(KeyP);
    tick();
    release(KeyP);
    tick(30);
    std::vector<float> after;
    for (int32_t r : entityTable.rockSlots)
        if (r)
            after.push_back(entity(r).x);
    EXPECT_EQ(before, after); // paused from the pressing tick on
    press(KeyP);
    tick();
    release(KeyP);
    after.clear();
    for (int32_t r : entityTable.rockSlots)
        if (r)
            after.push_back(entity(r).x);
    EXPECT_NE(before, after);
}

} // namespace

namespace {

// The whole game follows from the millisecond clock read at the title and the keys of each tick.
TEST_F(SessionTest, AGameReplaysExactlyFromTheClockAndTheKeys) {
    auto play = [&](uint32_t ms) {
        resetSimulation();
        game.keys = keys;
        std::fill(std::begin(keys), std::end(keys), 0);
        clock.ms = ms;
        initGame();
        std::vector<float> trace;
        for (int t = 0; t < 20000; ++t) {
            keys[KeySpace] = (t / 3) % 2;
            keys[KeyLeft] = (t / 40) % 3 == 0;
            keys[KeyUp] = (t / 90) % 4 == 0;
            keys[KeyShift] = t % 700 == 0;
            tick();
            if (game.phase == GamePhase::GameOver)
                game.gameOverTicks = 120;
            if (t % 100 == 0)
                for (int32_t pos = 0; pos < entityTable.drawListCount; ++pos)
                    trace.push_back(entity(entityTable.drawList[pos]).x);
        }
        trace.push_back(static_cast<float>(game.score));
        trace.push_back(static_cast<float>(randomState()));
        return trace;
    };
    EXPECT_EQ(play(4321), play(4321));
    EXPECT_NE(play(4321), play(4322));
}

} // namespace
