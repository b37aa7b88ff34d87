// rate_limit.h -- submissions per client address, counted in memory only and forgotten soon
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

// A bucket per address that holds `perMinute` submissions and fills again at that pace. The
// address is only a key of this map: it is never written to disk or to a log.
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimiter(int perMinute) : perMinute(perMinute) {}

    // Takes one submission from the address's bucket. When it is empty, returns false and sets
    // retryAfter to the whole seconds until it holds one again.
    bool take(const std::string& address, int& retryAfter, Clock::time_point now = Clock::now());

  private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
    };
    void forgetFullBuckets(Clock::time_point now);

    int perMinute;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    Clock::time_point lastSweep;
};
