// period_tables.h -- the statements that keep a day's and a week's games in tables of their own
#pragma once

#include <cstdint>
#include <string>

#include "storage/rank_counts.h"

// Each rolling period has a table of its visible games: (game_id, name_key, score,
// submitted_at), walked in the board's order on its own index. A game leaves it once older than
// the period, and as soon as a later game of the same name scores higher: from then on the later
// game is in the period whenever the earlier one is, and ranks ahead of it, so the earlier one can
// never be its name's best again. What stays of a name is a short staircase of its games, best and
// oldest first, and a walk that takes each name at its first row passes few rows it does not show.
struct PeriodTable {
    const char* table;
    int64_t length; // milliseconds
};
constexpr PeriodTable DayTable{"day_games", DayMilliseconds};
constexpr PeriodTable WeekTable{"week_games", WeekMilliseconds};
constexpr PeriodTable PeriodTables[] = {DayTable, WeekTable};

// Written for both databases; mark is the parameter sign ('?' or '$'), integer the type of a
// time ("INTEGER" or "BIGINT").
inline std::string createPeriodTableSql(const PeriodTable& p, const char* integer) {
    std::string t = p.table;
    return "CREATE TABLE " + t + " (game_id " + integer + " PRIMARY KEY, name_key TEXT NOT NULL, " +
           "score INTEGER NOT NULL, submitted_at " + integer + " NOT NULL); " +
           "CREATE INDEX " + t + "_by_board ON " + t + " (score DESC, submitted_at, game_id, name_key); " +
           "CREATE INDEX " + t + "_by_time ON " + t + " (submitted_at); " +
           "CREATE INDEX " + t + "_by_name ON " + t + " (name_key, score);";
}

// The period's staircases of the games of the names picked by `which` (an SQL condition on g),
// for the period that starts at the time given by `since` (an SQL expression).
inline std::string fillPeriodTableSql(const PeriodTable& p, const std::string& which, const std::string& since,
                                      const char* visible) {
    return std::string("INSERT INTO ") + p.table + " (game_id, name_key, score, submitted_at) " +
           "SELECT id, name_key, score, submitted_at FROM games g WHERE " + which + " AND " + visible +
           " AND submitted_at >= " + since + " AND NOT EXISTS (SELECT 1 FROM games h WHERE h.name_key = "
           "g.name_key AND h." + visible + " AND h.submitted_at >= g.submitted_at AND h.score > g.score)";
}

// The games that left the period by `since` (parameter 1).
inline std::string pruneSql(const PeriodTable& p, char mark) {
    return std::string("DELETE FROM ") + p.table + " WHERE submitted_at < " + mark + "1";
}

// A new game (1 name_key, 2 score, 3 submitted_at) ends the name's earlier lower games.
inline std::string outscoredSql(const PeriodTable& p, char mark) {
    std::string m(1, mark);
    return std::string("DELETE FROM ") + p.table + " WHERE name_key = " + m + "1 AND score < " + m +
           "2 AND submitted_at <= " + m + "3";
}
// The new game itself (1 id, 2 name_key, 3 score, 4 submitted_at).
inline std::string addToPeriodSql(const PeriodTable& p, char mark) {
    std::string m(1, mark);
    return std::string("INSERT INTO ") + p.table + " (game_id, name_key, score, submitted_at) VALUES (" + m +
           "1, " + m + "2, " + m + "3, " + m + "4)";
}

// The period's rows in the board's order from the given row (parameter 1, an offset), for the walk.
inline std::string walkSql(const PeriodTable& p, const char* indexedBy, char mark) {
    return std::string("SELECT game_id, name_key, submitted_at FROM ") + p.table + indexedBy +
           " ORDER BY score DESC, submitted_at, game_id LIMIT " + mark + "1 OFFSET " + mark + "2";
}
