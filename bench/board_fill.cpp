// board_fill.cpp -- fills a board's database with N entries written directly (not verified), and
// measures a rank's cost at several depths and each period's read on the storage itself
#include <pqxx/pqxx>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "storage/period_tables.h"
#include "storage/rank_counts.h"
#include "storage/storage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Durations use the steady clock, which does not jump when the system time is corrected;
// nowMilliseconds uses the wall clock, since game times must be real dates.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Advances the caller's state and returns a scrambled copy of it, so successive calls on one
// variable give a sequence. The arithmetic wraps modulo 2^64, which is well defined for unsigned
// values.
uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// N names with one game each, and one more game for every tenth name drawn at random, spread over
// the last year in the order of their ids. Scores are tens, most of them low, a few very high.
struct Filled {
    // Parallel arrays: index g is the same game in all three. The fills write that game with id g
    // + 1, and the name is a number that nameOf turns into text.
    std::vector<int32_t> name;  // per game
    std::vector<int32_t> score; // per game
    std::vector<int64_t> at;    // per game
};

constexpr int64_t Year = 365 * DayMilliseconds;

Filled makeGames(int64_t entries, int64_t now) {
    Filled f;
    const int64_t games = entries + entries / 10;
    f.name.resize(static_cast<size_t>(games));
    f.score.resize(static_cast<size_t>(games));
    f.at.resize(static_cast<size_t>(games));
    // The seed is fixed, so the same N draws the same names and scores on every run; only the
    // times move with now.
    uint64_t rng = 12345;
    int32_t fresh = 0;
    for (int64_t g = 0; g < games; ++g) {
        auto i = static_cast<size_t>(g);
        // Every eleventh game goes to a name already in use. With 100 entries there are 110 games:
        // g = 10, 21, ... 109 are the 10 repeats, and the other 100 bring in names 0 to 99. So
        // each name ends up with at least one game, which the bests tables rely on. The test on
        // fresh keeps the modulo below from dividing by zero.
        bool again = fresh > 0 && (g % 11 == 10 || fresh == entries);
        f.name[i] = again ? static_cast<int32_t>(splitmix(rng) % static_cast<uint64_t>(fresh)) : fresh++;
        // The shift keeps 53 random bits, as many as a double holds exactly, and the divisor is
        // 2^53. Adding a half keeps u above 0, where the logarithm below would be infinite.
        double u = (static_cast<double>(splitmix(rng) >> 11) + 0.5) / 9007199254740992.0;
        // An exponential draw: u = 0.5 gives 0.693 * 1500 = 1039.7, cut to 1039, so a score of
        // 10390. The cap bounds the result at 2,000,000,000, which still fits an int32_t.
        f.score[i] = 10 * static_cast<int32_t>(std::min(-std::log(u) * 1500.0, 200'000'000.0));
        // Times never decrease as g grows, and periodGames and bestsOf depend on it. Multiplying
        // before dividing keeps the spacing even; the first game falls at now - Year and the last
        // just before now.
        f.at[i] = now - Year + (g * Year) / games;
    }
    return f;
}

// Zero padding makes text order equal number order (42 becomes f00000042), so rows written by
// rising n arrive in key order. Eight digits are enough for the largest N that main accepts, whose
// last name is f99999999.
std::string nameOf(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "f%08d", n);
    return text;
}
std::string identityOf(int64_t g) {
    char text[32];
    std::snprintf(text, sizeof text, "fill-%012lld", static_cast<long long>(g));
    return text;
}

// A score of -1 means no game seen yet. Real scores start at 0, so even a first game worth nothing
// replaces it.
struct Best {
    int32_t score = -1;
    int64_t at = 0;
    int64_t id = 0;
};

// Each name's best: the higher score, then the earlier game (games come in time order).
std::vector<Best> bestsOf(const Filled& f, int64_t names) {
    std::vector<Best> bests(static_cast<size_t>(names));
    for (size_t g = 0; g < f.name.size(); ++g) {
        Best& b = bests[static_cast<size_t>(f.name[g])];
        // The comparison is strict so that a later game with an equal score does not displace the
        // earlier one. The stored id is g + 1, matching the id the fills give the game's own row.
        if (f.score[g] > b.score)
            b = Best{f.score[g], f.at[g], static_cast<int64_t>(g) + 1};
    }
    return bests;
}

// The games a period's table keeps: in the period, and no later game of the name scores higher.
std::vector<size_t> periodGames(const Filled& f, int64_t since, int64_t names) {
    std::vector<int32_t> laterBest(static_cast<size_t>(names), -1);
    std::vector<size_t> kept;
    // Walks from the newest game back and stops at the first one before the period, which is right
    // only because times never decrease with g. The result is therefore in newest-first order.
    for (size_t g = f.name.size(); g-- > 0 && f.at[g] >= since;) {
        int32_t& later = laterBest[static_cast<size_t>(f.name[g])];
        // A tie is kept. For one name scoring 500, 300, 400, 400 in time order, the walk keeps
        // both 400s, drops the 300 because a later game beat it, and keeps the 500.
        if (f.score[g] >= later)
            kept.push_back(g);
        later = std::max(later, f.score[g]);
    }
    return kept;
}

// Counts each name once, by its best game. The fills write one rank_counts row per entry of the
// result, with the two halves of its key as level and bucket.
CountChanges countsOf(const std::vector<Best>& bests) {
    CountChanges counts;
    for (const Best& b : bests)
        if (b.score >= 0)
            countBest(counts, BestKey{b.score, b.at}, 1);
    return counts;
}

// The tables whose plain indexes fillPostgres drops before loading and builds again afterwards.
// The SQLite fill finds its indexes through sqlite_master and does not use this list.
const char* const FilledTables[] = {"games", "names", "bests", "day_games", "week_games"};

// ---- SQLite ----

void sqliteExec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied and freed before the throw leaves the
        // function.
        std::string why = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(why + " in " + sql.substr(0, 120));
    }
}

// A prepared statement used for many rows. i and t bind a value to a column counted from 1 and
// return the object so that calls chain; run executes the row and resets the statement for the
// next. The destructor finalizes it, so an Insert must go out of scope before its connection is
// closed.
struct Insert {
    Insert(sqlite3* db, const char* sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Insert() { sqlite3_finalize(stmt); }
    Insert& i(int col, int64_t v) {
        sqlite3_bind_int64(stmt, col, v);
        return *this;
    }
    Insert& t(int col, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text during the call. The games loop needs this:
        // it binds a temporary identity and then alters key before the row is run.
        sqlite3_bind_text(stmt, col, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    void run() {
        // An INSERT that returns no rows ends with SQLITE_DONE, so any other result is an error.
        // The reset leaves the bindings in place, and the callers bind every column again for each
        // row.
        if (sqlite3_step(stmt) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

void fillSqlite(const std::string& dir, const Filled& f, int64_t names, int64_t now) {
    openSqliteStorage(dir); // makes the schema
    sqlite3* db = nullptr;
    if (sqlite3_open((dir + "/board.sqlite").c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open the board's file");
    // These settings last only as long as this connection. With synchronous off, writes do not
    // wait for the disk; a negative cache_size counts in KiB, so the cache may grow to about 1 GB;
    // temp_store keeps sorting in memory where it can.
    sqliteExec(db, "PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000; PRAGMA temp_store = MEMORY");
    // The indexes are built once the rows are in: a sort each, instead of ten million inserts.
    std::vector<std::string> indexes;
    {
        sqlite3_stmt* s = nullptr;
        // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have no sql text
        // and cannot be dropped, so the query passes over them.
        sqlite3_prepare_v2(db,
                           "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
                           -1, &s, nullptr);
        // Names are gathered first and dropped after the query is finalized, because SQLite
        // refuses to drop an index while a SELECT is still running on the connection.
        std::vector<std::string> drop;
        while (sqlite3_step(s) == SQLITE_ROW) {
            drop.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        }
        sqlite3_finalize(s);
        for (const std::string& name : drop)
            sqliteExec(db, "DROP INDEX " + name);
    }
    auto start = Clock::now();
    // One transaction for all the rows; otherwise each INSERT would commit by itself. The block
    // below ends before COMMIT, so its statements are finalized by then.
    sqliteExec(db, "BEGIN");
    {
        Insert name(db, "INSERT INTO names (name_key, key_hash, claimed_at) VALUES (?, ?, ?)");
        const std::string hash(64, '0');
        for (int32_t n = 0; n < names; ++n)
            name.t(1, nameOf(n)).t(2, hash).i(3, now - Year).run();
        Insert game(db, "INSERT INTO games (id, identity, name_key, name, anonymous, score, level, ticks, "
                        "platform, version, submitted_at, replay) VALUES (?, ?, ?, ?, 0, ?, ?, 36000, "
                        "'linux', 'test', ?, x'00')");
        for (size_t g = 0; g < f.name.size(); ++g) {
            std::string key = nameOf(f.name[g]);
            game.i(1, static_cast<int64_t>(g) + 1).t(2, identityOf(static_cast<int64_t>(g))).t(3, key);
            // The shown name differs from its key only in the capital first letter. Column 3
            // already holds its own copy of the lowercase key.
            key[0] = 'F';
            // The level follows from the score, one more for every 10,000 points: 25,000 gives
            // level 3.
            game.t(4, key).i(5, f.score[g]).i(6, 1 + f.score[g] / 10000).i(7, f.at[g]).run();
        }
        std::vector<Best> bests = bestsOf(f, names);
        Insert best(db, "INSERT INTO bests (name_key, game_id, score, submitted_at) VALUES (?, ?, ?, ?)");
        for (int32_t n = 0; n < names; ++n) {
            const Best& b = bests[static_cast<size_t>(n)];
            best.t(1, nameOf(n)).i(2, b.id).i(3, b.score).i(4, b.at).run();
        }
        Insert count(db, "INSERT INTO rank_counts (level, bucket, names) VALUES (?, ?, ?)");
        for (const auto& [bucket, n] : countsOf(bests))
            count.i(1, bucket.first).i(2, bucket.second).i(3, n).run();
        for (const PeriodTable& p : PeriodTables) {
            // The statement comes from the storage's own header, and its four parameters are bound
            // as game id, name key, score and time.
            Insert row(db, addToPeriodSql(p, '?').c_str());
            for (size_t g : periodGames(f, now - p.length, names))
                row.i(1, static_cast<int64_t>(g) + 1).t(2, nameOf(f.name[g])).i(3, f.score[g]).i(4, f.at[g]).run();
        }
    }
    sqliteExec(db, "COMMIT");
    std::printf("rows written in %.1f s\n", secondsSince(start));
    start = Clock::now();
    for (const std::string& sql : indexes)
        sqliteExec(db, sql);
    // Runs after the indexes exist, since the statistics it gathers for the query planner describe
    // them.
    sqliteExec(db, "ANALYZE");
    std::printf("indexes built in %.1f s\n", secondsSince(start));
    sqlite3_close(db);
}

// ---- PostgreSQL ----

void fillPostgres(const std::string& url, const Filled& f, int64_t names, int64_t now) {
    openPostgresStorage(url); // makes the schema
    pqxx::connection db(url);
    std::vector<std::string> indexes;
    {
        pqxx::work t(db);
        // Plain indexes only: the keys and the unique identity stay, as their rows come in order.
        for (const char* table : FilledTables)
            for (const pqxx::row& r : t.exec_params("SELECT indexname, indexdef FROM pg_indexes WHERE "
                                                    "tablename = $1 AND indexdef NOT LIKE 'CREATE UNIQUE%'",
                                                    std::string(table))) {
                // An identifier cannot be passed as a parameter, so it is quoted into the text.
                // The query's result is already held in full on the client, so dropping indexes
                // while looping over it is fine.
                t.exec("DROP INDEX " + t.quote_name(r[0].as<std::string>()));
                indexes.push_back(r[1].as<std::string>());
            }
        t.commit();
    }
    auto start = Clock::now();
    {
        pqxx::work t(db);
        // LOCAL limits the setting to this transaction, whose commit then returns without waiting
        // for the log to reach the disk.
        t.exec("SET LOCAL synchronous_commit = off");
        {
            pqxx::stream_to out(t, "names", std::vector<std::string>{"name_key", "key_hash", "claimed_at"});
            const std::string hash(64, '0');
            for (int32_t n = 0; n < names; ++n)
                out << std::make_tuple(nameOf(n), hash, now - Year);
            // Ends the COPY and reports any error from it. The transaction can run nothing else
            // while a stream is open, which is why each table's stream has its own block.
            out.complete();
        }
        {
            pqxx::stream_to out(t, "games",
                                std::vector<std::string>{"id", "identity", "name_key", "name", "anonymous", "score",
                                                         "level", "ticks", "platform", "version", "submitted_at",
                                                         "replay"});
            const std::string replay = "\\x00"; // bytea's hex form of one byte
            for (size_t g = 0; g < f.name.size(); ++g) {
                std::string key = nameOf(f.name[g]);
                std::string shown = key;
                shown[0] = 'F';
                out << std::make_tuple(static_cast<int64_t>(g) + 1, identityOf(static_cast<int64_t>(g)), key, shown,
                                       false, f.score[g], 1 + f.score[g] / 10000, 36000, "linux", "test", f.at[g],
                                       replay);
            }
            out.complete();
        }
        std::vector<Best> bests = bestsOf(f, names);
        {
            pqxx::stream_to out(t, "bests", std::vector<std::string>{"name_key", "game_id", "score", "submitted_at"});
            for (int32_t n = 0; n < names; ++n) {
                const Best& b = bests[static_cast<size_t>(n)];
                out << std::make_tuple(nameOf(n), b.id, b.score, b.at);
            }
            out.complete();
        }
        {
            pqxx::stream_to out(t, "rank_counts", std::vector<std::string>{"level", "bucket", "names"});
            for (const auto& [bucket, n] : countsOf(bests))
                out << std::make_tuple(bucket.first, bucket.second, n);
            out.complete();
        }
        for (const PeriodTable& p : PeriodTables) {
            pqxx::stream_to out(t, p.table,
                                std::vector<std::string>{"game_id", "name_key", "score", "submitted_at"});
            for (size_t g : periodGames(f, now - p.length, names))
                out << std::make_tuple(static_cast<int64_t>(g) + 1, nameOf(f.name[g]), f.score[g], f.at[g]);
            out.complete();
        }
        // The ids were written explicitly, so the sequence behind the column has not moved.
        // Setting it to the number of games makes the next generated id follow the last one: after
        // 110 games it is 111.
        t.exec_params("SELECT setval(pg_get_serial_sequence('games', 'id'), $1)", int64_t(f.name.size()));
        t.commit();
    }
    std::printf("rows written in %.1f s\n", secondsSince(start));
    start = Clock::now();
    {
        pqxx::work t(db);
        // Gives the index sorts more memory, for this transaction only.
        t.exec("SET LOCAL maintenance_work_mem = '1GB'");
        for (const std::string& sql : indexes)
            t.exec(sql);
        t.commit();
    }
    // The visibility map lets a count read the index alone.
    pqxx::nontransaction n(db);
    // PostgreSQL refuses VACUUM inside a transaction block, hence the nontransaction. It can be
    // opened only because the work objects above have gone out of scope.
    n.exec("VACUUM ANALYZE");
    std::printf("indexes built and vacuumed in %.1f s\n", secondsSince(start));
}

// ---- Measures on the storage itself ----

std::unique_ptr<Storage> openStorage(const std::string& kind, const std::string& where) {
    // Any kind other than "sqlite" is opened as PostgreSQL, with where as its URL.
    return kind == "sqlite" ? openSqliteStorage(where) : openPostgresStorage(where);
}

// Values are in microseconds; the period report divides them by 1e3 to print milliseconds.
struct Spread {
    double p50, p99, max;
};
// Times each call separately and picks from the sorted times: with 200 calls, p50 is element 100,
// p99 element 198 and max element 199. times must be at least 1, since the last element is read
// without a check.
template <class F> Spread timeEach(int times, F&& f) {
    std::vector<double> us;
    for (int i = 0; i < times; ++i) {
        auto start = Clock::now();
        f();
        us.push_back(secondsSince(start) * 1e6);
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * double(us.size())))]; };
    return {at(0.5), at(0.99), us.back()};
}

int probe(const std::string& kind, const std::string& where) {
    auto start = Clock::now();
    std::unique_ptr<Storage> storage = openStorage(kind, where);
    std::printf("storage opened in %.1f ms\n", secondsSince(start) * 1e3);
    const int64_t now = nowMilliseconds();
    int64_t last = 1;
    for (int64_t depth : {10LL, 10'000LL, 1'000'000LL, 10'000'000LL}) {
        // The entry at this depth is found once (a long walk down the index at 10^7), then its
        // rank is asked for again and again.
        auto found = Clock::now();
        // Asks for one entry after skipping depth - 1, so depth 10 skips 9 and the entry found
        // should have rank 10.
        std::vector<Entry> at = storage->board(Period::All, now, 1, static_cast<int>(depth - 1));
        if (at.empty()) {
            std::printf("rank at depth %lld: the board has fewer entries\n", static_cast<long long>(depth));
            continue;
        }
        double seek = secondsSince(found);
        int64_t rank = 0;
        // Besides the timing, this checks the filled counts: the rank returned must equal the
        // depth at which the board listed the entry, or the line prints WRONG.
        Spread s = timeEach(200, [&] { rank = storage->rankOf(at[0]); });
        std::printf("rank at depth %lld: p50 %.0f us, p99 %.0f us, max %.0f us (rank %lld %s; entry found in "
                    "%.1f s)\n",
                    static_cast<long long>(depth), s.p50, s.p99, s.max, static_cast<long long>(rank),
                    rank == depth ? "exact" : "WRONG", seek);
        last = depth;
    }
    (void)last;
    for (auto [period, label] : {std::pair{Period::All, "all"}, std::pair{Period::Week, "week"},
                                 std::pair{Period::Day, "day"}}) {
        size_t shown = 0;
        // Takes the time afresh for each call, so the period moves along with the clock. shown
        // keeps the size of the last answer, which is below 100 when the period holds fewer
        // entries.
        Spread s = timeEach(300, [&] { shown = storage->board(period, nowMilliseconds(), 100, 0).size(); });
        std::printf("period %s, first 100, read from the storage (no kept answer): p50 %.2f ms, p99 %.2f ms, "
                    "max %.2f ms (%zu entries)\n",
                    label, s.p50 / 1e3, s.p99 / 1e3, s.max / 1e3, shown);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Tested first because a probe also has four arguments, but in other places: the kind is
    // argv[2] and the directory or URL argv[3], where a fill has N.
    if (argc == 4 && std::strcmp(argv[1], "probe") == 0)
        return probe(argv[2], argv[3]);
    if (argc != 4 || (std::strcmp(argv[1], "sqlite") != 0 && std::strcmp(argv[1], "postgresql") != 0)) {
        std::fprintf(stderr, "usage: board_fill sqlite DIR N | board_fill postgresql URL N\n"
                             "       board_fill probe sqlite DIR | board_fill probe postgresql URL\n");
        return 2;
    }
    // atoll gives 0 for text that does not start with a number, and the range test then refuses
    // it. The upper limit also keeps name numbers within the eight digits of nameOf.
    int64_t entries = std::atoll(argv[3]);
    if (entries < 1 || entries > 100'000'000) {
        std::fprintf(stderr, "board_fill: N is 1 to 100000000\n");
        return 2;
    }
    auto start = Clock::now();
    // One moment serves both the game times and the start of each period, so a long fill does not
    // shift which games count as the last day's or week's.
    const int64_t now = nowMilliseconds();
    Filled f = makeGames(entries, now);
    std::printf("%lld entries (%zu games) made in %.1f s\n", static_cast<long long>(entries), f.name.size(),
                secondsSince(start));
    try {
        if (std::strcmp(argv[1], "sqlite") == 0)
            fillSqlite(argv[2], f, entries, now);
        else
            fillPostgres(argv[2], f, entries, now);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board_fill: %s\n", e.what());
        return 1;
    }
    std::printf("filled in %.1f s\n", secondsSince(start));
    return 0;
}
