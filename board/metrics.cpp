// metrics.cpp -- rendering the counters as Prometheus text
#include "metrics.h"

#include <cstdio>

namespace {
// Counts how submissions end and how long verification takes, and renders both as Prometheus text.
// Worker threads add to the counters through verified while text reads them; the counters are
// atomics with no common lock, so one rendering may catch a game half counted.
constexpr const char* OutcomeNames[] = {"created", "duplicate", "bad_name", "bad_key",  "too_large",
                                        "rate_limited", "busy", "refused", "failed",
                                        "unavailable"};
// Names are looked up by the enum's position. This checks only their number, so a reordered
// Outcome needs the same reordering here.
static_assert(std::size(OutcomeNames) == static_cast<size_t>(Outcome::Count));
} // namespace

void Metrics::verified(double seconds) {
    for (size_t i = 0; i < Bounds.size(); ++i) {
        // Buckets are cumulative, as Prometheus expects: 0.03 s raises the five from 0.05 up. A
        // game over 1 s raises none and shows only in +Inf.
        if (seconds <= Bounds[i])
            buckets[i]++;
    }
    verifyCount++;
    // Kept as whole microseconds, any fraction dropped; text divides by 1e6 to get seconds back.
    verifyMicroseconds += static_cast<uint64_t>(seconds * 1e6);
}

std::string Metrics::text(const std::function<size_t()>& queueDepth) const {
    std::string out;
    char line[160];
    out += "# HELP rockblast_board_submissions_total Games submitted, by how each ended.\n"
           "# TYPE rockblast_board_submissions_total counter\n";
    for (size_t i = 0; i < submissions.size(); ++i) {
        std::snprintf(line, sizeof line, "rockblast_board_submissions_total{outcome=\"%s\"} %llu\n",
                      OutcomeNames[i], static_cast<unsigned long long>(submissions[i].load()));
        out += line;
    }
    out += "# HELP rockblast_board_verify_seconds Time to re-run a submitted game.\n"
           "# TYPE rockblast_board_verify_seconds histogram\n";
    for (size_t i = 0; i < Bounds.size(); ++i) {
        std::snprintf(line, sizeof line, "rockblast_board_verify_seconds_bucket{le=\"%g\"} %llu\n",
                      Bounds[i], static_cast<unsigned long long>(buckets[i].load()));
        out += line;
    }
    // Read once so that the +Inf bucket and _count agree, as the format requires.
    unsigned long long count = verifyCount.load();
    std::snprintf(line, sizeof line,
                  "rockblast_board_verify_seconds_bucket{le=\"+Inf\"} %llu\n"
                  "rockblast_board_verify_seconds_sum %.6f\n"
                  "rockblast_board_verify_seconds_count %llu\n",
                  count, verifyMicroseconds.load() / 1e6, count);
    out += line;
    std::snprintf(line, sizeof line,
                  "# HELP rockblast_board_queue_depth Games waiting for a verifying worker.\n"
                  "# TYPE rockblast_board_queue_depth gauge\n"
                  "rockblast_board_queue_depth %zu\n",
                  queueDepth());
    out += line;
    return out;
}
