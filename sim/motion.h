// motion.h -- the tick clock, the trigonometric tables, movement with wrap, overlap and bearing
#pragma once

#include <cstdint>

class Entity;

struct TickClock {
    int64_t perfFrequency = 0; // counts per second; 0 when there is no counter
};

extern TickClock tickClock;
extern float sinTable[360];
extern float cosTable[360];

// Whole 60 Hz ticks since the counter's origin, as the low 32 bits.
int32_t readTickClock();

void buildTrigTables();

// Moves the entity by its velocity and wraps it once it has fully left the playfield.
void moveAndWrap(int32_t index);

// Whether the active entity self touches the entity at otherIndex (which may be inactive).
bool overlaps(const Entity& self, int32_t otherIndex);

// The same test with self moved ticks ticks along its own velocity.
bool overlapsAhead(const Entity& self, int32_t otherIndex, float ticks);

// Direction in degrees, in [0, 360), from (x1, y1) to (x2, y2).
double bearing(float x1, float y1, float x2, float y2);

// A bearing truncated to a whole degree usable as a table index: 360 wraps to 0.
int32_t wholeDegrees(double degrees);
