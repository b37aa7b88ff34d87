// rank_counts.h -- the counted buckets of the names' best scores that a rank is summed from
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// Every name's best score is counted in four levels of buckets, each level 256 times finer than
// the one above: level 0 counts scores by score >> 24, level 3 by the exact score. The names with
// a higher score than s are then the counts of at most four short runs of buckets, one per level
// (the higher buckets of s's own bucket one level up), whatever the number of entries: a rank
// reads a few hundred rows at most instead of an index's every entry ahead of it.
// A fifth level counts the names of each exact score by the stretch of time their best was sent
// in (TieStretch milliseconds, about three days): of the names with s's own score, those sent in
// an earlier stretch are one run of counts, and only those of the entry's own stretch are counted
// one by one on the bests' index. Common low scores are shared by thousands of names.
constexpr int RankLevels = 4;
constexpr int TieLevel = RankLevels;
constexpr int TieStretchShift = 28; // 2^28 ms, 3.1 days
constexpr int64_t ScoreStride = int64_t(1) << 24; // stretches of time a score's buckets have room for

inline int64_t rankBucket(int level, int64_t score) { return score >> (8 * (RankLevels - 1 - level)); }
inline int64_t tieStretch(int64_t at) { return at >> TieStretchShift; }
inline int64_t tieBucket(int64_t score, int64_t at) { return score * ScoreStride + tieStretch(at); }

// A name's best as the counts see it.
struct BestKey {
    int64_t score = 0;
    int64_t at = 0;
    bool operator==(const BestKey&) const = default;
};

// The buckets of one level, strictly between low and high, that hold only scores above s.
struct BucketRun {
    int level;
    int64_t low;  // exclusive
    int64_t high; // exclusive
};

inline std::array<BucketRun, RankLevels> bucketsAbove(int64_t score) {
    std::array<BucketRun, RankLevels> runs{};
    for (int level = 0; level < RankLevels; ++level) {
        int64_t own = rankBucket(level, score);
        // Level 0 has no parent: every higher bucket counts.
        int64_t high = level == 0 ? INT64_MAX : (rankBucket(level - 1, score) + 1) << 8;
        runs[static_cast<size_t>(level)] = BucketRun{level, own, high};
    }
    return runs;
}

// The tie level's run: the names of this score sent in an earlier stretch than `at`.
inline BucketRun tiesBefore(int64_t score, int64_t at) {
    return BucketRun{TieLevel, score * ScoreStride - 1, tieBucket(score, at)};
}

// What one change of a name's best does to the counts: (level, bucket) -> names added. Applied in
// this map's order, so that two boards changing counts at once take the rows' locks in one order.
using CountChanges = std::map<std::pair<int, int64_t>, int64_t>;

inline void countBest(CountChanges& changes, const BestKey& best, int64_t names) {
    for (int level = 0; level < RankLevels; ++level)
        changes[{level, rankBucket(level, best.score)}] += names;
    changes[{TieLevel, tieBucket(best.score, best.at)}] += names;
}

// The counts built from the bests in one statement (a migration). Written for both databases:
// `>>` is an arithmetic shift on integers in each, and division by a power of two the same on
// times, which are positive.
constexpr const char* RankCountsFromBests =
    "INSERT INTO rank_counts (level, bucket, names) "
    "SELECT 0, score >> 24, COUNT(*) FROM bests GROUP BY score >> 24 UNION ALL "
    "SELECT 1, score >> 16, COUNT(*) FROM bests GROUP BY score >> 16 UNION ALL "
    "SELECT 2, score >> 8, COUNT(*) FROM bests GROUP BY score >> 8 UNION ALL "
    "SELECT 3, score, COUNT(*) FROM bests GROUP BY score UNION ALL "
    "SELECT 4, CAST(score AS BIGINT) * 16777216 + submitted_at / 268435456, COUNT(*) FROM bests "
    "GROUP BY CAST(score AS BIGINT) * 16777216 + submitted_at / 268435456";

// An entry's all-time rank in one statement: the names whose best scores higher, summed from
// the counts; those of the same score sent earlier, summed from the counts of earlier stretches
// and counted on the bests' index within the entry's own stretch; less the entry's own name where
// its best stands ahead of it. mark is the database's parameter sign ('?' or '$'); the parameters
// are the runs' low and high in bucketsAbove's order (1 to 8), the score (9), the time (10), the
// game's id (11), the tie run's low and high (12, 13) and the start of the entry's stretch (14).
inline std::string rankSql(char mark) {
    auto p = [mark](int n) { return std::string(1, mark) + std::to_string(n); };
    std::string sql = "SELECT 1";
    for (int level = 0; level <= TieLevel; ++level) {
        int low = level == TieLevel ? 12 : 2 * level + 1;
        sql += " + (SELECT COALESCE(SUM(names), 0) FROM rank_counts WHERE level = " + std::to_string(level) +
               " AND bucket > " + p(low) + " AND bucket < " + p(low + 1) + ")";
    }
    sql += " + (SELECT COUNT(*) FROM bests WHERE score = " + p(9) + " AND submitted_at >= " + p(14) +
           " AND (submitted_at, game_id) < (" + p(10) + ", " + p(11) + ")) - (SELECT COUNT(*) FROM bests "
           "WHERE name_key = (SELECT name_key FROM games WHERE id = " + p(11) + ") AND (score > " + p(9) +
           " OR (score = " + p(9) + " AND (submitted_at, game_id) < (" + p(10) + ", " + p(11) + "))))";
    return sql;
}

// A day's and a week's boards are walked on tables of the period's games alone, one table each.
constexpr int64_t DayMilliseconds = 24LL * 3600 * 1000;
constexpr int64_t WeekMilliseconds = 7 * DayMilliseconds;
