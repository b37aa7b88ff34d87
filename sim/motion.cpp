// motion.cpp -- the tick clock, the trigonometric tables, movement with wrap, overlap and bearing
#include "motion.h"

#include <cmath>

#include "entity.h"
#include "hooks.h"

TickClock tickClock;
float sinTable[360];
float cosTable[360];

int32_t readTickClock() {
    if (tickClock.perfFrequency == 0)
        return 0;
    double ticks = double(clocks().counterValue()) / double(tickClock.perfFrequency) * 60.0;
    // Only differences of the result matter, so the low 32 bits of the count are enough.
    auto whole = static_cast<int64_t>(ticks);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

void buildTrigTables() {
    // The factor is the double nearest 3.1415927 / 180, not pi / 180: the tables must carry its
    // small error (cosTable[90] is about -2.3e-8, not 0).
    for (int d = 0; d < 360; ++d) {
        double angle = d * 0.01745329277777778;
        sinTable[d] = static_cast<float>(std::sin(angle));
        cosTable[d] = static_cast<float>(std::cos(angle));
    }
}

void moveAndWrap(int32_t index) {
    Entity& e = entity(index);
    e.x = e.x + e.vx;
    e.y = e.y + e.vy;
    double r = e.radius;
    // The overshoot is dropped: an entity comes back exactly one radius beyond the other edge.
    if (e.x < -r)
        e.x = static_cast<float>(640 + r);
    else if (e.x > 640 + r)
        e.x = static_cast<float>(-r);
    if (e.y < -r)
        e.y = static_cast<float>(480 + r);
    else if (e.y > 480 + r)
        e.y = static_cast<float>(-r);
}

namespace {
// Only the mover's own flag counts: an inactive entity can still be touched by others.
bool excluded(const Entity& self, int32_t otherIndex) {
    return otherIndex == self.index || otherIndex == self.owner || self.active == 0;
}
} // namespace

bool overlaps(const Entity& self, int32_t otherIndex) {
    if (excluded(self, otherIndex))
        return false;
    const Entity& o = entity(otherIndex);
    double dx = double(self.x) - double(o.x);
    double dy = double(self.y) - double(o.y);
    double distance = std::sqrt(dx * dx + dy * dy);
    return self.radius + o.radius >= distance;
}

bool overlapsAhead(const Entity& self, int32_t otherIndex, float ticks) {
    if (excluded(self, otherIndex))
        return false;
    const Entity& o = entity(otherIndex);
    double dx = double(self.x) + double(ticks) * double(self.vx) - double(o.x);
    float dy = static_cast<float>(double(self.y) + double(ticks) * double(self.vy) - double(o.y));
    double distance = std::sqrt(dx * dx + double(dy) * double(dy));
    return self.radius + o.radius >= distance;
}

double bearing(float x1, float y1, float x2, float y2) {
    double dx = double(x2) - double(x1);
    double dy = double(y2) - double(y1);
    if (dx == 0.0) {
        if (dy > 0.0)
            return 90.0;
        if (dy < 0.0)
            return 270.0;
        return 0.0;
    }
    // The factor is 180 / 3.14159, not 180 / pi: the game's aim carries that small error.
    double l = std::atan(std::fabs(dy) / std::fabs(dx)) * 57.29582790879778;
    if (dx > 0.0) {
        if (dy > 0.0)
            return l;
        if (dy < 0.0)
            return 360.0 - l;
        return 0.0;
    }
    if (dy > 0.0)
        return 180.0 - l;
    if (dy < 0.0)
        return 180.0 + l;
    return 180.0;
}

int32_t wholeDegrees(double degrees) {
    // 360 - l rounds to 360.0 for a vanishingly small l; that is the direction 0.
    auto whole = static_cast<int32_t>(degrees);
    return whole >= 360 ? whole - 360 : whole;
}
