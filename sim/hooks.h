// hooks.h -- the simulation's seams to the outside: clocks, sound cues, shell requests, drawing, ticks
#pragma once

#include <cstdint>

struct AppWindow; // owned by the shell; the simulation only hands it back in requests
class Ship;
class Bullet;
class Rock;
class Saucer;

// The high-resolution counter and the millisecond clock. The default reads the real monotonic
// clock; tests and tools install their own to drive the game tick by tick.
class Clocks {
  public:
    virtual ~Clocks() = default;
    virtual int64_t counterFrequency();
    virtual int64_t counterValue();
    virtual uint32_t milliseconds();
};

// Sound cues by number (1 Fire .. 10 SaucerSmall). The default is silent.
class SoundCues {
  public:
    virtual ~SoundCues() = default;
    virtual void createSoundBank(AppWindow* /*window*/) {}
    virtual void playCue(int32_t /*id*/) {}
    virtual void stopCue(int32_t /*id*/) {}
    virtual bool isCuePlaying(int32_t /*id*/) { return false; }
};

// The two requests the game makes of the shell while Esc or F1 is held. The default ignores them.
class ShellRequests {
  public:
    virtual ~ShellRequests() = default;
    virtual bool requestQuit(AppWindow* /*window*/) { return false; }
    virtual bool requestDisplayToggle(AppWindow* /*window*/) { return false; }
};

// How each visible kind is drawn; the presentation layer installs the OpenGL painter.
class EntityPainter {
  public:
    virtual ~EntityPainter() = default;
    virtual void drawShip(const Ship&) {}
    virtual void drawBullet(const Bullet&) {}
    virtual void drawRock(const Rock&) {}
    virtual void drawSaucer(const Saucer&) {}
};

// Told of every tick updateGame runs, just before and just after it. A recorder installs one to
// see the state a game starts from and the keys of each tick. The default does nothing.
class TickObserver {
  public:
    virtual ~TickObserver() = default;
    virtual void beforeTick() {}
    virtual void afterTick() {}
};

// Installing nullptr restores the default. The installed object must outlive its use.
void installClocks(Clocks* clocks);
void installSoundCues(SoundCues* cues);
void installShellRequests(ShellRequests* shell);
void installEntityPainter(EntityPainter* painter);
void installTickObserver(TickObserver* observer);

Clocks& clocks();
SoundCues& soundCues();
ShellRequests& shellRequests();
EntityPainter& entityPainter();
TickObserver& tickObserver();

// The cue calls the rules make, by the names the game uses for them.
inline void playCue(int32_t id) {
    soundCues().playCue(id);
}
inline void stopCue(int32_t id) {
    soundCues().stopCue(id);
}
inline bool isCuePlaying(int32_t id) {
    return soundCues().isCuePlaying(id);
}

// Cue numbers.
enum SoundCue : int32_t {
    CueFire = 1,
    CueThrust = 2,
    CueExplodeLarge = 3,
    CueExplodeMedium = 4,
    CueExplodeSmall = 5,
    CueBeatA = 6,
    CueBeatB = 7,
    CueExtraLife = 8,
    CueSaucerBig = 9,
    CueSaucerSmall = 10,
};
