// hooks.cpp -- the default clocks and the installed implementations of the simulation's seams
#include "hooks.h"

#include <chrono>

namespace {
// Holds one current implementation for each seam and hands it out by reference. The pointers start
// at built-in defaults, and installing null goes back to them, so callers need no null test.
// Installed objects are borrowed, not owned.
Clocks defaultClocks;
SoundCues silentCues;
ShellRequests ignoredRequests;
EntityPainter invisiblePainter;
TickObserver unobserved;

Clocks* currentClocks = &defaultClocks;
SoundCues* currentCues = &silentCues;
ShellRequests* currentShell = &ignoredRequests;
EntityPainter* currentPainter = &invisiblePainter;
TickObserver* currentObserver = &unobserved;

using SteadyClock = std::chrono::steady_clock;
} // namespace

int64_t Clocks::counterFrequency() {
    // A nanosecond period of 1/1000000000 gives 1000000000 counts per second, the unit in which
    // counterValue counts.
    return SteadyClock::period::den / SteadyClock::period::num;
}

int64_t Clocks::counterValue() {
    return SteadyClock::now().time_since_epoch().count();
}

uint32_t Clocks::milliseconds() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        SteadyClock::now().time_since_epoch());
    // Only the low 32 bits are kept, so the value wraps to 0 about every 49.7 days.
    return static_cast<uint32_t>(ms.count());
}

void installClocks(Clocks* c) {
    // initGame reads the frequency once, so clocks with another rate must be installed before it
    // runs.
    currentClocks = c ? c : &defaultClocks;
}
void installSoundCues(SoundCues* c) {
    currentCues = c ? c : &silentCues;
}
void installShellRequests(ShellRequests* s) {
    currentShell = s ? s : &ignoredRequests;
}
void installEntityPainter(EntityPainter* p) {
    currentPainter = p ? p : &invisiblePainter;
}
void installTickObserver(TickObserver* o) {
    currentObserver = o ? o : &unobserved;
}

Clocks& clocks() {
    return *currentClocks;
}
SoundCues& soundCues() {
    return *currentCues;
}
ShellRequests& shellRequests() {
    return *currentShell;
}
EntityPainter& entityPainter() {
    return *currentPainter;
}
TickObserver& tickObserver() {
    return *currentObserver;
}
