// game_session.h -- the state of the game as a whole, its phases, and the fixed 60 Hz tick
#pragma once

#include <cstdint>

struct AppWindow;

enum class GamePhase : uint8_t {
    Title = 0,
    Playing = 1,
    GameOver = 2,
};

// Virtual-key codes the simulation reads (the platform's VK_ codes, named so as not to clash
// with its headers).
enum VirtualKey : int32_t {
    KeyShift = 16,
    KeyEscape = 27,
    KeySpace = 32,
    KeyLeft = 37,
    KeyUp = 38,
    KeyRight = 39,
    KeyP = 80,
    KeyF1 = 112,
};

constexpr int32_t KeyCount = 256;

struct GameSession {
    GamePhase phase = GamePhase::Title;
    uint8_t paused = 0;
    uint8_t initialised = 0;
    int32_t level = 0;
    int32_t lastTick = 0;
    int32_t score = 0;
    int32_t lives = 0;
    int32_t nextBonusScore = 0;
    int32_t bonusStep = 0;
    int32_t extraLifeChimes = 0;
    int32_t respawnTimer = 0;
    uint8_t hyperspaceTimer = 0;
    float beatInterval = 0.0f;
    int32_t beatCounter = 0;
    uint8_t beatToggle = 0;
    int32_t levelClearTimer = 0;
    int32_t liveObjectCount = 0;
    int32_t shipIndex = 0;
    int32_t probeIndex = 0;
    int32_t probeStatus = 0;
    int32_t saucerIndex = 0;
    int32_t saucerShotIndex = 0;
    int8_t playerShotsInFlight = 0;
    int32_t thrusting = 0;
    int32_t fireKeyLatch = 0;
    int32_t hyperspaceKeyLatch = 0;
    int32_t pauseKeyLatch = 0;
    int32_t gameOverTicks = 0;
    AppWindow* window = nullptr;
    const int32_t* keys = nullptr; // KeyState: 256 entries by virtual-key code
};

extern GameSession game;

// A key counts as down only while its entry is exactly 1.
bool keyDown(int32_t virtualKey);

void initGame();
void updateGame(uint32_t elapsedMs);

void resetToTitle();
void startGame();
void startLevel();
void titleControls();
void gameOverControls();
void playingTick();

// Runs one tick in its fixed order; updateGame calls it once per due tick.
void runTick();

// Returns every static of the simulation (session, registry, particles, generator, clock, tables)
// to its program-start state, so tests and tools can begin from a fresh program.
void resetSimulation();
