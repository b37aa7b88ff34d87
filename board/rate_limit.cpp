// rate_limit.cpp -- the per-address buckets of submissions
#include "rate_limit.h"

#include <algorithm>
#include <cmath>

namespace {
// Full buckets are dropped once a minute, so the map holds only the addresses of the last minute.
constexpr std::chrono::seconds SweepEvery{60};
} // namespace

bool RateLimiter::take(const std::string& address, int& retryAfter, Clock::time_point now) {
    std::lock_guard lock(mutex);
    // Sweeping runs inside a call, under the lock take() already holds, so it needs no thread of
    // its own.
    if (now - lastSweep >= SweepEvery)
        forgetFullBuckets(now);
    double perSecond = perMinute / 60.0;
    auto [it, inserted] = buckets.try_emplace(address);
    Bucket& b = it->second;
    if (inserted) {
        b.tokens = perMinute;
    } else {
        double elapsed = std::chrono::duration<double>(now - b.updated).count();
        b.tokens = std::min<double>(perMinute, b.tokens + elapsed * perSecond);
    }
    // Moved on a refusal too: the tokens already include the time up to now, and an older mark
    // would count it twice.
    b.updated = now;
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return true;
    }
    // At 6 a minute, 0.1 a second, a bucket holding 0.25 waits 0.75 / 0.1 = 7.5, rounded up to 8.
    retryAfter = std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / perSecond)));
    return false;
}

void RateLimiter::forgetFullBuckets(Clock::time_point now) {
    double perSecond = perMinute / 60.0;
    for (auto it = buckets.begin(); it != buckets.end();) {
        double elapsed = std::chrono::duration<double>(now - it->second.updated).count();
        // A bucket full by now equals the one take() makes for an unknown address, so erasing it
        // changes no answer.
        if (it->second.tokens + elapsed * perSecond >= perMinute)
            it = buckets.erase(it);
        else
            ++it;
    }
    lastSweep = now;
}
