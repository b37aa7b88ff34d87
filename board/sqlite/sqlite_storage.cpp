// sqlite_storage.cpp -- the board's storage in one SQLite file (WAL), with versioned migrations
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <stdexcept>

#include "secrets.h"
#include "sqlite_fault.h"
#include "storage/period_tables.h"
#include "storage/rank_counts.h"
#include "storage/storage.h"

[[noreturn]] void throwSqliteError(sqlite3* db, int rc, const char* message) {
    const char* file = sqlite3_db_filename(db, "main");
    std::string why = std::string(file && *file ? file : "the board's file") + ": " +
                      (message ? message : sqlite3_errmsg(db));
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        // Nothing more is written to a file found damaged, so the damage cannot spread; its reads
        // go on only where SQLite finds the pages sound.
        sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
        throw StorageUnavailable(why + " (the file is damaged)", true);
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_NOMEM:
    case SQLITE_NOLFS:
        throw StorageUnavailable(why);
    default:
        throw std::runtime_error(why);
    }
}

namespace {

// Each step takes the schema from its index to the next; a database records how many it has
// run in user_version, so an older file is brought forward on open and a newer one is refused.
constexpr const char* Migrations[] = {
    R"(CREATE TABLE names (
           name_key TEXT PRIMARY KEY,
           key_hash TEXT NOT NULL,
           claimed_at INTEGER NOT NULL);
       CREATE TABLE games (
           id INTEGER PRIMARY KEY AUTOINCREMENT,
           identity TEXT NOT NULL UNIQUE,
           name_key TEXT NOT NULL,
           name TEXT NOT NULL,
           anonymous INTEGER NOT NULL,
           score INTEGER NOT NULL,
           level INTEGER NOT NULL,
           ticks INTEGER NOT NULL,
           platform TEXT NOT NULL,
           version TEXT NOT NULL,
           submitted_at INTEGER NOT NULL,
           hidden INTEGER NOT NULL DEFAULT 0,
           replay BLOB NOT NULL);
       CREATE INDEX games_by_time ON games (hidden, submitted_at);
       CREATE INDEX games_by_name ON games (name_key, score DESC);
       CREATE TABLE audit (
           id INTEGER PRIMARY KEY AUTOINCREMENT,
           game_id INTEGER NOT NULL REFERENCES games (id),
           reason TEXT NOT NULL,
           at INTEGER NOT NULL);)",
    // Each name's best visible game, kept beside the games, so that an entry's rank counts rows
    // of this table instead of every game of every name.
    R"(CREATE TABLE bests (
           name_key TEXT PRIMARY KEY,
           game_id INTEGER NOT NULL,
           score INTEGER NOT NULL,
           submitted_at INTEGER NOT NULL);
       CREATE INDEX bests_by_rank ON bests (score, submitted_at, game_id);
       INSERT INTO bests SELECT name_key, id, score, submitted_at FROM (SELECT name_key, id, score,
           submitted_at, ROW_NUMBER() OVER (PARTITION BY name_key ORDER BY score DESC,
           submitted_at, id) AS place FROM games WHERE hidden = 0) WHERE place = 1;)",
    // The all-time board read in its own order from the bests, one row a name, instead of ranking
    // every game on each read.
    R"(DROP INDEX bests_by_rank;
       CREATE INDEX bests_by_board ON bests (score DESC, submitted_at, game_id);)",
    // A day's or a week's board walked in the board's order on this index alone.
    R"(CREATE INDEX games_by_board ON games (hidden, score DESC, submitted_at, id, name_key);)",
    // Games whose input came live at the game's pace.
    R"(ALTER TABLE games ADD COLUMN live INTEGER NOT NULL DEFAULT 0;)",
    // Ranks summed from counted buckets of the bests' scores, each period's games in a table of
    // its own (instead of a walk over every game), and a count of changes: see periodSchema.
    nullptr,
};

// The step that brings in the counted buckets and the period tables, built from what is there.
std::string periodSchema() {
    const std::string now = "(CAST(strftime('%s', 'now') AS INTEGER) * 1000)";
    std::string sql = "DROP INDEX games_by_board; "
                      "CREATE TABLE rank_counts (level INTEGER NOT NULL, bucket INTEGER NOT NULL, "
                      "names INTEGER NOT NULL, PRIMARY KEY (level, bucket)) WITHOUT ROWID; ";
    sql += std::string(RankCountsFromBests) + "; ";
    for (const PeriodTable& p : PeriodTables) {
        sql += createPeriodTableSql(p, "INTEGER");
        sql += fillPeriodTableSql(p, "1", now + " - " + std::to_string(p.length), "hidden = 0") + "; ";
    }
    sql += "CREATE TABLE board_changes (count INTEGER NOT NULL); INSERT INTO board_changes VALUES (0);";
    return sql;
}

// The new game becomes its name's best if it scores higher (an equal score came later).
constexpr const char* UpdateBest =
    "INSERT INTO bests (name_key, game_id, score, submitted_at) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (name_key) DO UPDATE SET game_id = excluded.game_id, score = excluded.score, "
    "submitted_at = excluded.submitted_at WHERE excluded.score > bests.score";

constexpr const char* EntryColumns =
    "id, name, anonymous, score, level, ticks, platform, version, submitted_at, hidden, live";


class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db(db) {
        if (int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); rc != SQLITE_OK)
            throwSqliteError(db, rc);
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, int64_t v) {
        check(sqlite3_bind_int64(stmt, i, v));
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        check(sqlite3_bind_text(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int i, const std::vector<uint8_t>& v) {
        check(sqlite3_bind_blob(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool step() {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throwSqliteError(db, rc);
        return false;
    }
    // Ready to run again, with new values bound.
    void reset() { sqlite3_reset(stmt); }
    int64_t integer(int col) { return sqlite3_column_int64(stmt, col); }
    std::string text(int col) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
    }
    std::vector<uint8_t> blob(int col) {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, col));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(stmt, col)) : std::vector<uint8_t>();
    }
    Entry entry() {
        Entry e;
        e.id = integer(0);
        e.name = text(1);
        e.anonymous = integer(2) != 0;
        e.score = static_cast<int32_t>(integer(3));
        e.level = static_cast<int32_t>(integer(4));
        e.ticks = static_cast<uint32_t>(integer(5));
        e.platform = text(6);
        e.version = text(7);
        e.submittedAt = integer(8);
        e.hidden = integer(9) != 0;
        e.live = integer(10) != 0;
        return e;
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            throwSqliteError(db, rc);
    }
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

class SqliteStorage final : public Storage {
  public:
    explicit SqliteStorage(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db, 5000);
        try {
            exec("PRAGMA journal_mode = WAL");
            // Each commit waits for its log to be on disk, so a game answered "kept" outlives a
            // power cut, not only the process.
            exec("PRAGMA synchronous = FULL");
            exec("PRAGMA foreign_keys = ON");
            migrate();
            checkSchema(path);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
    }
    ~SqliteStorage() override { sqlite3_close(db); }

    std::optional<std::string> nameKeyHash(const std::string& key) override {
        std::lock_guard lock(mutex);
        Statement s(db, "SELECT key_hash FROM names WHERE name_key = ?");
        s.bind(1, key);
        if (!s.step())
            return std::nullopt;
        return s.text(0);
    }

    std::optional<Entry> findByIdentity(const std::string& identity) override {
        std::lock_guard lock(mutex);
        return findByIdentityLocked(identity);
    }

    AddResult addGame(const NewGame& g) override {
        std::lock_guard lock(mutex);
        Transaction t(*this);
        AddResult result;
        if (auto existing = findByIdentityLocked(g.identity)) {
            result.kind = AddResult::Duplicate;
            result.entry = *existing;
            return result;
        }
        Statement name(db, "SELECT key_hash FROM names WHERE name_key = ?");
        name.bind(1, g.nameKey);
        if (name.step()) {
            if (!g.keyHash || !sameHash(name.text(0), *g.keyHash)) {
                result.kind = AddResult::WrongKey;
                return result;
            }
        } else {
            Statement claim(db, "INSERT INTO names (name_key, key_hash, claimed_at) VALUES (?, ?, ?)");
            claim.bind(1, g.nameKey).bind(2, g.newKeyHash).bind(3, g.submittedAt).step();
            result.claimed = true;
        }
        Statement insert(db, "INSERT INTO games (identity, name_key, name, anonymous, score, level, "
                             "ticks, platform, version, submitted_at, replay, live) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, g.identity).bind(2, g.nameKey).bind(3, g.name).bind(4, g.anonymous ? 1 : 0);
        insert.bind(5, g.score).bind(6, g.level).bind(7, int64_t(g.ticks)).bind(8, g.platform);
        insert.bind(9, g.version).bind(10, g.submittedAt).bindBlob(11, g.replay).bind(12, g.live ? 1 : 0).step();
        result.entry = Entry{sqlite3_last_insert_rowid(db), g.name, g.anonymous, g.score, g.level,
                             g.ticks, g.platform, g.version, g.submittedAt, false, g.live};
        std::optional<BestKey> before = bestOf(g.nameKey);
        Statement best(db, UpdateBest);
        best.bind(1, g.nameKey).bind(2, result.entry.id).bind(3, g.score).bind(4, g.submittedAt).step();
        if (!before || g.score > before->score)
            recount(before, BestKey{g.score, g.submittedAt});
        for (const PeriodTable& p : PeriodTables) {
            Statement prune(db, pruneSql(p, '?').c_str());
            prune.bind(1, g.submittedAt - p.length).step();
            Statement outscored(db, outscoredSql(p, '?').c_str());
            outscored.bind(1, g.nameKey).bind(2, g.score).bind(3, g.submittedAt).step();
            Statement add(db, addToPeriodSql(p, '?').c_str());
            add.bind(1, result.entry.id).bind(2, g.nameKey).bind(3, g.score).bind(4, g.submittedAt).step();
        }
        exec("UPDATE board_changes SET count = count + 1");
        t.commit();
        return result;
    }

    // The ranking reads the entries' columns alone: with the replays read too, every read of the
    // board would go through every game's bytes.
    std::vector<Entry> board(Period period, int64_t now, int limit, int offset) override {
        std::lock_guard lock(mutex);
        if (period == Period::All) {
            // All time is the bests in their index's order.
            std::string sql = std::string("SELECT ") + EntryColumns +
                              " FROM (SELECT game_id FROM bests ORDER BY score DESC, "
                              "submitted_at, game_id LIMIT ? OFFSET ?) AS top "
                              "JOIN games ON games.id = top.game_id "
                              "ORDER BY score DESC, submitted_at, id";
            Statement s(db, sql.c_str());
            s.bind(1, limit).bind(2, offset);
            return entries(s);
        }
        return walkPeriod(period == Period::Day ? DayTable : WeekTable, now, limit, offset);
    }

    // Live games are few: each name's best of them is ranked from the games themselves.
    std::vector<Entry> liveBoard(int64_t since, int limit, int offset) override {
        std::lock_guard lock(mutex);
        std::string sql = std::string("SELECT ") + EntryColumns +
                          " FROM (SELECT " + EntryColumns + ", name_key, ROW_NUMBER() OVER (PARTITION BY name_key "
                          "ORDER BY score DESC, submitted_at, id) AS place FROM games "
                          "WHERE hidden = 0 AND live = 1 AND submitted_at >= ?) WHERE place = 1 "
                          "ORDER BY score DESC, submitted_at, id LIMIT ? OFFSET ?";
        Statement s(db, sql.c_str());
        s.bind(1, since).bind(2, limit).bind(3, offset);
        return entries(s);
    }

    int64_t rankOf(const Entry& e) override {
        std::lock_guard lock(mutex);
        Statement s(db, rankQuery.c_str());
        int i = 1;
        for (const BucketRun& run : bucketsAbove(e.score)) {
            s.bind(i, run.low).bind(i + 1, run.high);
            i += 2;
        }
        BucketRun ties = tiesBefore(e.score, e.submittedAt);
        s.bind(9, e.score).bind(10, e.submittedAt).bind(11, e.id).bind(12, ties.low).bind(13, ties.high);
        s.bind(14, tieStretch(e.submittedAt) << TieStretchShift);
        s.step();
        return s.integer(0);
    }

    std::vector<Entry> playerGames(const std::string& key, int limit, int offset) override {
        std::lock_guard lock(mutex);
        std::string sql = std::string("SELECT ") + EntryColumns +
                          " FROM games WHERE name_key = ? AND hidden = 0 AND anonymous = 0 "
                          "ORDER BY score DESC, submitted_at, id LIMIT ? OFFSET ?";
        Statement s(db, sql.c_str());
        s.bind(1, key).bind(2, limit).bind(3, offset);
        std::vector<Entry> out;
        while (s.step())
            out.push_back(s.entry());
        return out;
    }

    std::optional<Entry> game(int64_t id) override {
        std::lock_guard lock(mutex);
        std::string sql = std::string("SELECT ") + EntryColumns + " FROM games WHERE id = ?";
        Statement s(db, sql.c_str());
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return s.entry();
    }

    std::optional<std::vector<uint8_t>> replay(int64_t id) override {
        std::lock_guard lock(mutex);
        Statement s(db, "SELECT replay FROM games WHERE id = ?");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return s.blob(0);
    }

    bool hide(int64_t id, const std::string& reason, int64_t at) override {
        std::lock_guard lock(mutex);
        Transaction t(*this);
        Statement s(db, "UPDATE games SET hidden = 1 WHERE id = ?");
        s.bind(1, id).step();
        if (sqlite3_changes(db) == 0)
            return false;
        Statement log(db, "INSERT INTO audit (game_id, reason, at) VALUES (?, ?, ?)");
        log.bind(1, id).bind(2, reason).bind(3, at).step();
        std::string key;
        {
            Statement name(db, "SELECT name_key FROM games WHERE id = ?");
            name.bind(1, id).step();
            key = name.text(0);
        }
        // The name's best is found again among its games still shown, and so are its games of
        // each period.
        std::optional<BestKey> before = bestOf(key);
        Statement drop(db, "DELETE FROM bests WHERE name_key = ?");
        drop.bind(1, key).step();
        Statement again(db, "INSERT INTO bests SELECT name_key, id, score, submitted_at FROM games "
                            "WHERE name_key = ? AND hidden = 0 ORDER BY score DESC, submitted_at, id LIMIT 1");
        again.bind(1, key).step();
        std::optional<BestKey> after = bestOf(key);
        if (before != after) {
            CountChanges changes;
            if (before)
                countBest(changes, *before, -1);
            if (after)
                countBest(changes, *after, 1);
            applyCounts(changes);
        }
        for (const PeriodTable& p : PeriodTables) {
            Statement dropPeriod(db, (std::string("DELETE FROM ") + p.table + " WHERE name_key = ?").c_str());
            dropPeriod.bind(1, key).step();
            Statement refill(db, fillPeriodTableSql(p, "name_key = ?1", "?2", "hidden = 0").c_str());
            refill.bind(1, key).bind(2, at - p.length).step();
        }
        exec("UPDATE board_changes SET count = count + 1");
        t.commit();
        return true;
    }

    std::vector<AuditRecord> audit() override {
        std::lock_guard lock(mutex);
        Statement s(db, "SELECT game_id, reason, at FROM audit ORDER BY id");
        std::vector<AuditRecord> out;
        while (s.step())
            out.push_back(AuditRecord{s.integer(0), s.text(1), s.integer(2)});
        return out;
    }

    int64_t changes() override {
        std::lock_guard lock(mutex);
        Statement s(db, "SELECT count FROM board_changes");
        s.step();
        return s.integer(0);
    }

  private:
    // Rolls back unless committed; BEGIN IMMEDIATE takes the write lock at once, so a second
    // process on the same file waits instead of failing half-way.
    class Transaction {
      public:
        explicit Transaction(SqliteStorage& s) : s(s) { s.exec("BEGIN IMMEDIATE"); }
        ~Transaction() {
            if (!done)
                sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit() {
            s.exec("COMMIT");
            done = true;
        }

      private:
        SqliteStorage& s;
        bool done = false;
    };

    static std::vector<Entry> entries(Statement& s) {
        std::vector<Entry> out;
        while (s.step())
            out.push_back(s.entry());
        return out;
    }

    // A period's page: its table walked in the board's order, each name taken at its first row
    // (its best) until the page is full. Rows older than the period that no game has pruned yet are
    // passed over, and pruned here once there are many.
    std::vector<Entry> walkPeriod(const PeriodTable& p, int64_t now, int limit, int offset) {
        const int64_t since = now - p.length;
        const size_t wanted = static_cast<size_t>(offset) + static_cast<size_t>(limit);
        std::unordered_set<std::string> names;
        std::vector<int64_t> page;
        int64_t aged = 0;
        {
            Statement walk(db, walkSql(p, (std::string(" INDEXED BY ") + p.table + "_by_board").c_str(), '?')
                                   .c_str());
            walk.bind(1, -1).bind(2, 0);
            while (names.size() < wanted && walk.step()) {
                if (walk.integer(2) < since) {
                    ++aged;
                    continue;
                }
                if (!names.insert(walk.text(1)).second)
                    continue;
                if (names.size() > static_cast<size_t>(offset))
                    page.push_back(walk.integer(0));
            }
        }
        if (aged > AgedRowsBeforePruning) {
            Statement prune(db, pruneSql(p, '?').c_str());
            prune.bind(1, since).step();
        }
        std::vector<Entry> out;
        Statement one(db, (std::string("SELECT ") + EntryColumns + " FROM games WHERE id = ?").c_str());
        for (int64_t id : page) {
            one.reset();
            one.bind(1, id);
            if (one.step())
                out.push_back(one.entry());
        }
        return out;
    }

    std::optional<BestKey> bestOf(const std::string& key) {
        Statement s(db, "SELECT score, submitted_at FROM bests WHERE name_key = ?");
        s.bind(1, key);
        if (!s.step())
            return std::nullopt;
        return BestKey{s.integer(0), s.integer(1)};
    }

    // A name's best moved from `before` (none: the name had no best) to `after`.
    void recount(std::optional<BestKey> before, const BestKey& after) {
        CountChanges changes;
        if (before)
            countBest(changes, *before, -1);
        countBest(changes, after, 1);
        applyCounts(changes);
    }

    void applyCounts(const CountChanges& changes) {
        Statement add(db, "INSERT INTO rank_counts (level, bucket, names) VALUES (?, ?, ?) "
                          "ON CONFLICT (level, bucket) DO UPDATE SET names = names + excluded.names");
        for (const auto& [bucket, names] : changes) {
            if (names == 0)
                continue;
            add.reset();
            add.bind(1, bucket.first).bind(2, bucket.second).bind(3, names).step();
        }
    }

    void exec(const char* sql) {
        char* message = nullptr;
        if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
            std::string why = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            throwSqliteError(db, rc, why.c_str());
        }
    }

    // The check made at start, cheap at any size: opening read the header, and this reads the
    // whole schema (a damaged first page or schema fails here) and finds the board's tables. The
    // tables' own pages are left to --check, which reads them all.
    void checkSchema(const std::string& path) {
        Statement s(db, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND "
                        "name IN ('names', 'games', 'audit', 'bests')");
        s.step();
        if (s.integer(0) != 4)
            throw std::runtime_error(path + ": not a board's file (its tables are missing)");
    }

    void migrate() {
        Transaction t(*this);
        // The version's statement is finished before any step runs: a statement still reading
        // the schema locks it against DROP.
        int64_t version = 0;
        {
            Statement v(db, "PRAGMA user_version");
            v.step();
            version = v.integer(0);
        }
        constexpr int64_t latest = static_cast<int64_t>(std::size(Migrations));
        if (version > latest)
            throw std::runtime_error("the database was made by a newer board (schema " +
                                     std::to_string(version) + ")");
        for (int64_t i = version; i < latest; ++i)
            exec(Migrations[i] ? Migrations[i] : periodSchema().c_str());
        exec(("PRAGMA user_version = " + std::to_string(latest)).c_str());
        t.commit();
    }

    std::optional<Entry> findByIdentityLocked(const std::string& identity) {
        std::string sql = std::string("SELECT ") + EntryColumns + " FROM games WHERE identity = ?";
        Statement s(db, sql.c_str());
        s.bind(1, identity);
        if (!s.step())
            return std::nullopt;
        return s.entry();
    }

    // A walk that passes this many rows older than its period prunes them.
    static constexpr int64_t AgedRowsBeforePruning = 256;
    sqlite3* db = nullptr;
    std::mutex mutex;
    const std::string rankQuery = rankSql('?');
};

} // namespace

std::string sqliteFile(const std::string& dataDir) { return dataDir + "/board.sqlite"; }

std::unique_ptr<Storage> openSqliteStorage(const std::string& dataDir) {
    std::filesystem::create_directories(dataDir);
    return std::make_unique<SqliteStorage>(sqliteFile(dataDir));
}

namespace {

// A board's file opened from another process (--check, --backup) beside a board that may be
// serving it: never created, and waiting out the board's writes.
sqlite3* openBeside(const std::string& path, int flags, std::string& line) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        line = path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// The games a sound board file holds, or -1 with line saying why not.
int64_t countGames(sqlite3* db, std::string& line) {
    sqlite3_stmt* s = nullptr;
    int64_t games = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM games", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        games = sqlite3_column_int64(s, 0);
    else
        line = sqlite3_db_filename(db, "main") + std::string(": ") + sqlite3_errmsg(db);
    sqlite3_finalize(s);
    return games;
}

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

bool checkSqliteFile(const std::string& dataDir, std::string& line) {
    const std::string path = sqliteFile(dataDir);
    if (!std::filesystem::exists(path)) {
        line = path + ": no such file";
        return false;
    }
    sqlite3* db = openBeside(path, SQLITE_OPEN_READONLY, line);
    if (!db)
        return false;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    std::string first;
    int faults = 0;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(s)) != SQLITE_ROW)
            break;
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        std::string row = text ? text : "";
        if (row != "ok" && faults++ == 0)
            first = row;
    }
    bool sound = rc == SQLITE_DONE && faults == 0;
    if (rc != SQLITE_DONE)
        line = path + " is damaged: " + sqlite3_errmsg(db);
    else if (faults > 0)
        line = path + " is damaged: " + first + (faults > 1 ? " (and " + std::to_string(faults - 1) + " more)" : "");
    sqlite3_finalize(s);
    int64_t games = sound ? countGames(db, line) : -1;
    sqlite3_close(db);
    if (sound && games >= 0)
        line = path + ": sound, " + std::to_string(games) + " games";
    return sound && games >= 0;
}

bool backupSqliteFile(const std::string& dataDir, const std::string& to, std::string& line) {
    namespace fs = std::filesystem;
    const std::string from = sqliteFile(dataDir);
    std::error_code ec;
    if (!fs::exists(from)) {
        line = from + ": no such file";
        return false;
    }
    // A board serving on `to` keeps its log beside it: a copy renamed over it would lose that
    // board's games, and a log left beside a new copy would be played into it.
    for (const std::string& live : {to, to + "-wal", to + "-shm"}) {
        if (fs::exists(live, ec) && fs::equivalent(live, from, ec)) {
            line = "refusing to write over the board's own file " + from;
            return false;
        }
    }
    if (fs::exists(to + "-wal", ec)) {
        line = "refusing to write over " + to + ": a board may be serving it (" + to + "-wal is beside it)";
        return false;
    }
    const std::string partial = to + ".partial";
    for (const char* part : {"", "-journal", "-wal", "-shm"})
        fs::remove(partial + part, ec);
    sqlite3* source = openBeside(from, SQLITE_OPEN_READONLY, line);
    if (!source)
        return false;
    sqlite3* copy = openBeside(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, line);
    if (!copy) {
        sqlite3_close(source);
        return false;
    }
    // One step copies every page in one read transaction: the copy is the board as of its start,
    // and the board's writes go on beside it into its log.
    int rc = SQLITE_ERROR;
    if (sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main")) {
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
    int64_t games = -1;
    if (rc != SQLITE_DONE)
        line = "cannot copy " + from + ": " + sqlite3_errmsg(copy);
    else
        games = countGames(copy, line);
    sqlite3_close(copy);
    sqlite3_close(source);
    if (games < 0 || !syncPath(partial, O_RDONLY)) {
        if (games >= 0)
            line = "cannot write " + partial + " to disk";
        fs::remove(partial, ec);
        return false;
    }
    fs::rename(partial, to, ec);
    if (ec) {
        line = "cannot rename " + partial + " to " + to + ": " + ec.message();
        fs::remove(partial, ec);
        return false;
    }
    fs::path folder = fs::absolute(to).parent_path();
    syncPath(folder.string(), O_RDONLY | O_DIRECTORY);
    line = "copied " + from + " to " + to + ", " + std::to_string(games) + " games";
    return true;
}
