// metrics.h -- counters the board keeps for /metrics, in Prometheus's text format
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// How a submission ended; each is one value of the outcome label.
enum class Outcome { Created, Duplicate, BadName, BadKey, TooLarge, RateLimited, Busy, Refused, Failed, Unavailable,
                     Count };

class Metrics {
  public:
    void count(Outcome outcome) { submissions[static_cast<size_t>(outcome)]++; }
    // Called by a verifying worker's thread after each game.
    void verified(double seconds);
    // queueDepth is asked when the text is made.
    std::string text(const std::function<size_t()>& queueDepth) const;

  private:
    static constexpr std::array<double, 10> Bounds = {0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,  0.1,    0.25,  0.5,  1.0};
    std::array<std::atomic<uint64_t>, static_cast<size_t>(Outcome::Count)> submissions{};
    std::array<std::atomic<uint64_t>, Bounds.size()> buckets{};
    std::atomic<uint64_t> verifyCount{0};
    std::atomic<uint64_t> verifyMicroseconds{0};
};
