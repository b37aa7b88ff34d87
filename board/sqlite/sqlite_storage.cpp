// sqlite_storage.cpp -- the board's storage in one SQLite file (WAL), with versioned migrations
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <stdexcept>

#include "secrets.h"
#include "storage/storage.h"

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
};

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
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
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
            throw std::runtime_error(sqlite3_errmsg(db));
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
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

class SqliteStorage final : public Storage {
  public:
    SqliteStorage(const std::string& path, int periodWalkRows) : periodWalkRows(periodWalkRows) {
        if (sqlite3_open_v2(path.c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(db, 5000);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        migrate();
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
        Statement best(db, UpdateBest);
        best.bind(1, g.nameKey).bind(2, result.entry.id).bind(3, g.score).bind(4, g.submittedAt).step();
        t.commit();
        return result;
    }

    // The ranking reads the entries' columns alone: with the replays read too, every read of the
    // board would go through every game's bytes.
    std::vector<Entry> board(int64_t since, int limit, int offset) override {
        std::lock_guard lock(mutex);
        if (since == 0) {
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
        if (std::optional<std::vector<Entry>> page = walkPeriod(since, limit, offset))
            return *page;
        std::string sql = std::string("SELECT ") + EntryColumns +
                          " FROM (SELECT " + EntryColumns + ", name_key, ROW_NUMBER() OVER (PARTITION BY name_key "
                          "ORDER BY score DESC, submitted_at, id) AS place FROM games "
                          "WHERE hidden = 0 AND submitted_at >= ?) WHERE place = 1 "
                          "ORDER BY score DESC, submitted_at, id LIMIT ? OFFSET ?";
        Statement s(db, sql.c_str());
        s.bind(1, since).bind(2, limit).bind(3, offset);
        return entries(s);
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
        // The names whose best stands ahead, counted on the bests' index alone (a higher score, or
        // the same one sent earlier), less the entry's own name where its best stands ahead.
        Statement s(db, "SELECT (SELECT COUNT(*) FROM bests WHERE score > ?1) + "
                        "(SELECT COUNT(*) FROM bests WHERE score = ?1 AND "
                        "(submitted_at, game_id) < (?2, ?3)) - "
                        "(SELECT COUNT(*) FROM bests WHERE name_key = "
                        "(SELECT name_key FROM games WHERE id = ?3) AND (score > ?1 OR "
                        "(score = ?1 AND (submitted_at, game_id) < (?2, ?3))))");
        s.bind(1, e.score).bind(2, e.submittedAt).bind(3, e.id);
        s.step();
        return s.integer(0) + 1;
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
        // The name's best is found again among its games still shown.
        Statement drop(db, "DELETE FROM bests WHERE name_key = (SELECT name_key FROM games WHERE id = ?)");
        drop.bind(1, id).step();
        Statement again(db, "INSERT INTO bests SELECT name_key, id, score, submitted_at FROM games "
                            "WHERE name_key = (SELECT name_key FROM games WHERE id = ?) AND hidden = 0 "
                            "ORDER BY score DESC, submitted_at, id LIMIT 1");
        again.bind(1, id).step();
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

    // A period's page, found by walking every visible game in the board's order on the games'
    // own index and taking each name at its first game of the period, its best; the walk stops
    // once the page is full. Ranking the whole period instead sorts every one of its games, which
    // a busy day makes slow. Where the walk passes periodWalkRows games first (the period's games
    // are few among the best of all time), nullopt: the period is then small enough to rank.
    std::optional<std::vector<Entry>> walkPeriod(int64_t since, int limit, int offset) {
        Statement walk(db, "SELECT id, name_key, submitted_at FROM games INDEXED BY games_by_board "
                           "WHERE hidden = 0 ORDER BY score DESC, submitted_at, id");
        const size_t wanted = static_cast<size_t>(offset) + static_cast<size_t>(limit);
        std::unordered_set<std::string> names;
        std::vector<int64_t> page;
        for (int rows = 0; names.size() < wanted && walk.step(); ++rows) {
            if (rows == periodWalkRows)
                return std::nullopt;
            if (walk.integer(2) < since || !names.insert(walk.text(1)).second)
                continue;
            if (names.size() > static_cast<size_t>(offset))
                page.push_back(walk.integer(0));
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

    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string why = message ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error(why);
        }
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
            exec(Migrations[i]);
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

    sqlite3* db = nullptr;
    std::mutex mutex;
    const int periodWalkRows;
};

} // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::string& dataDir, int periodWalkRows) {
    std::filesystem::create_directories(dataDir);
    return std::make_unique<SqliteStorage>(dataDir + "/board.sqlite", periodWalkRows);
}
