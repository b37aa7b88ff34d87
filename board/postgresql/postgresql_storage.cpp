// postgresql_storage.cpp -- the board's storage in PostgreSQL (libpqxx), shared by several board
// processes, with versioned migrations
#include <pqxx/pqxx>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "secrets.h"
#include "storage/period_tables.h"
#include "storage/rank_counts.h"
#include "storage/storage.h"

namespace {

// Each step takes the schema from its index to the next; board_schema records how many have run.
// Two boards starting at once take turns through an advisory lock.
constexpr const char* Migrations[] = {
    R"(CREATE TABLE names (
           name_key TEXT PRIMARY KEY,
           key_hash TEXT NOT NULL,
           claimed_at BIGINT NOT NULL);
       CREATE TABLE games (
           id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
           identity TEXT NOT NULL UNIQUE,
           name_key TEXT NOT NULL,
           name TEXT NOT NULL,
           anonymous BOOLEAN NOT NULL,
           score INTEGER NOT NULL,
           level INTEGER NOT NULL,
           ticks BIGINT NOT NULL,
           platform TEXT NOT NULL,
           version TEXT NOT NULL,
           submitted_at BIGINT NOT NULL,
           hidden BOOLEAN NOT NULL DEFAULT FALSE,
           replay BYTEA NOT NULL);
       CREATE INDEX games_by_time ON games (hidden, submitted_at);
       CREATE INDEX games_by_name ON games (name_key, score DESC);
       CREATE TABLE audit (
           id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
           game_id BIGINT NOT NULL REFERENCES games (id),
           reason TEXT NOT NULL,
           at BIGINT NOT NULL);)",
    // Each name's best visible game, kept beside the games, so that an entry's rank counts rows
    // of this table instead of every game of every name.
    R"(CREATE TABLE bests (
           name_key TEXT PRIMARY KEY,
           game_id BIGINT NOT NULL,
           score INTEGER NOT NULL,
           submitted_at BIGINT NOT NULL);
       CREATE INDEX bests_by_rank ON bests (score, submitted_at, game_id);
       INSERT INTO bests SELECT name_key, id, score, submitted_at FROM (SELECT name_key, id, score,
           submitted_at, ROW_NUMBER() OVER (PARTITION BY name_key ORDER BY score DESC,
           submitted_at, id) AS place FROM games WHERE NOT hidden) ranked WHERE place = 1;)",
    // The all-time board read in its own order from the bests, one row a name, instead of ranking
    // every game on each read.
    R"(DROP INDEX bests_by_rank;
       CREATE INDEX bests_by_board ON bests (score DESC, submitted_at, game_id);)",
    // Games whose input came live at the game's pace.
    R"(ALTER TABLE games ADD COLUMN live BOOLEAN NOT NULL DEFAULT FALSE;)",
    // Ranks summed from counted buckets of the bests' scores, each period's games in a table of
    // its own (instead of ranking a period's games on each read), and a count of changes: see
    // periodSchema.
    nullptr,
};

// The step that brings in the counted buckets and the period tables, built from what is there.
std::string periodSchema() {
    const std::string now = "(EXTRACT(EPOCH FROM now()) * 1000)::BIGINT";
    std::string sql = "CREATE TABLE rank_counts (level INTEGER NOT NULL, bucket BIGINT NOT NULL, "
                      "names BIGINT NOT NULL, PRIMARY KEY (level, bucket)); ";
    sql += std::string(RankCountsFromBests) + "; ";
    for (const PeriodTable& p : PeriodTables) {
        sql += createPeriodTableSql(p, "BIGINT");
        sql += fillPeriodTableSql(p, "TRUE", now + " - " + std::to_string(p.length), "hidden = FALSE") + "; ";
    }
    sql += "CREATE TABLE board_changes (count BIGINT NOT NULL); INSERT INTO board_changes VALUES (0);";
    return sql;
}

// A walk that passes this many rows older than its period prunes them.
constexpr int64_t AgedRowsBeforePruning = 256;

// Any number that tells this board's lock from others' in the same database.
constexpr int64_t MigrationLock = 0x726f636b626c6173;

const std::string EntryColumns =
    "id, name, anonymous, score, level, ticks, platform, version, submitted_at, hidden, live";

Entry toEntry(const pqxx::row& r) {
    Entry e;
    e.id = r[0].as<int64_t>();
    e.name = r[1].as<std::string>();
    e.anonymous = r[2].as<bool>();
    e.score = r[3].as<int32_t>();
    e.level = r[4].as<int32_t>();
    e.ticks = static_cast<uint32_t>(r[5].as<int64_t>());
    e.platform = r[6].as<std::string>();
    e.version = r[7].as<std::string>();
    e.submittedAt = r[8].as<int64_t>();
    e.hidden = r[9].as<bool>();
    e.live = r[10].as<bool>();
    return e;
}

std::vector<Entry> toEntries(const pqxx::result& rows) {
    std::vector<Entry> out;
    for (const pqxx::row& r : rows)
        out.push_back(toEntry(r));
    return out;
}

// The database's connection, opened again by the first call after it was lost (the server
// restarted, or the connection dropped), so the board takes games again without a restart.
class Connection {
  public:
    explicit Connection(const std::string& url) : url(url) { open(); }
    operator pqxx::connection&() {
        if (!db || !db->is_open())
            open();
        return *db;
    }
    // A statement planned once per connection: planned again on each connection opened later.
    void prepare(const std::string& name, const std::string& sql) {
        prepared.emplace_back(name, sql);
        db->prepare(name, sql);
    }

  private:
    void open() {
        db.reset();
        db = std::make_unique<pqxx::connection>(url);
        // A game is answered "kept" only once its commit is on the server's disk, whatever the
        // server's or the database's settings say.
        pqxx::nontransaction(*db).exec("SET synchronous_commit = on");
        for (const auto& [name, sql] : prepared)
            db->prepare(name, sql);
    }

    std::string url;
    std::unique_ptr<pqxx::connection> db;
    std::vector<std::pair<std::string, std::string>> prepared;
};

class PostgresStorage : public Storage {
  public:
    explicit PostgresStorage(const std::string& url) : db(url) {
        migrate();
        {
            pqxx::nontransaction t(db);
            if (t.exec("SHOW fsync")[0][0].as<std::string>() == "off")
                std::fprintf(stderr, "rockblast-board: the database runs with fsync off: a power cut may "
                                     "lose games it has answered as kept\n");
        }
        // The period walks and the count are planned once per connection, not on every call. The
        // rank is planned for its own values each time: with one plan for every score, the rank at the
        // bottom of ten million entries (a common low score) took 5 ms instead of well under one.
        for (const PeriodTable& p : PeriodTables)
            db.prepare(p.table, walkSql(p, "", '$'));
        db.prepare("changes", "SELECT count FROM board_changes");
    }

    std::optional<std::string> nameKeyHash(const std::string& key) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        pqxx::result r = t.exec_params("SELECT key_hash FROM names WHERE name_key = $1", key);
        if (r.empty())
            return std::nullopt;
        return r[0][0].as<std::string>();
    }

    std::optional<Entry> findByIdentity(const std::string& identity) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        return findByIdentity(t, identity);
    }

    AddResult addGame(const NewGame& g) override {
        std::lock_guard lock(mutex);
        AddResult result;
        pqxx::work t(db);
        if (auto existing = findByIdentity(t, g.identity)) {
            result.kind = AddResult::Duplicate;
            result.entry = *existing;
            return result;
        }
        // Another board may claim the name or add the game at the same moment: ON CONFLICT waits
        // for its transaction and then does nothing, and what it made is read back.
        pqxx::result claimed = t.exec_params(
            "INSERT INTO names (name_key, key_hash, claimed_at) VALUES ($1, $2, $3) "
            "ON CONFLICT (name_key) DO NOTHING RETURNING name_key",
            g.nameKey, g.newKeyHash, g.submittedAt);
        if (claimed.empty()) {
            pqxx::result held = t.exec_params("SELECT key_hash FROM names WHERE name_key = $1", g.nameKey);
            if (held.empty() || !g.keyHash || !sameHash(held[0][0].as<std::string>(), *g.keyHash)) {
                result.kind = AddResult::WrongKey;
                return result;
            }
        } else {
            result.claimed = true;
        }
        pqxx::binarystring bytes(g.replay.data(), g.replay.size());
        pqxx::result added = t.exec_params(
            "INSERT INTO games (identity, name_key, name, anonymous, score, level, ticks, platform, "
            "version, submitted_at, replay, live) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
            "ON CONFLICT (identity) DO NOTHING RETURNING id",
            g.identity, g.nameKey, g.name, g.anonymous, g.score, g.level, int64_t(g.ticks), g.platform,
            g.version, g.submittedAt, bytes, g.live);
        if (added.empty()) {
            t.abort(); // undoes this game's claim of its name too
            pqxx::read_transaction again(db);
            result.kind = AddResult::Duplicate;
            result.claimed = false;
            result.entry = findByIdentity(again, g.identity).value();
            return result;
        }
        result.entry = Entry{added[0][0].as<int64_t>(), g.name, g.anonymous, g.score, g.level, g.ticks,
                             g.platform, g.version, g.submittedAt, false, g.live};
        // The name's row is locked until the commit: another board adding a game of this name
        // waits, so the best read here is the one this game replaces.
        t.exec_params("SELECT 1 FROM names WHERE name_key = $1 FOR UPDATE", g.nameKey);
        std::optional<BestKey> before = bestOf(t, g.nameKey);
        // The new game becomes its name's best if it scores higher (an equal score came later).
        t.exec_params("INSERT INTO bests (name_key, game_id, score, submitted_at) VALUES ($1, $2, $3, $4) "
                      "ON CONFLICT (name_key) DO UPDATE SET game_id = excluded.game_id, "
                      "score = excluded.score, submitted_at = excluded.submitted_at "
                      "WHERE excluded.score > bests.score",
                      g.nameKey, result.entry.id, g.score, g.submittedAt);
        if (!before || g.score > before->score) {
            CountChanges changes;
            if (before)
                countBest(changes, *before, -1);
            countBest(changes, BestKey{g.score, g.submittedAt}, 1);
            applyCounts(t, changes);
        }
        for (const PeriodTable& p : PeriodTables) {
            t.exec_params(pruneSql(p, '$'), g.submittedAt - p.length);
            t.exec_params(outscoredSql(p, '$'), g.nameKey, g.score, g.submittedAt);
            t.exec_params(addToPeriodSql(p, '$'), result.entry.id, g.nameKey, g.score, g.submittedAt);
        }
        t.exec("UPDATE board_changes SET count = count + 1");
        t.commit();
        return result;
    }

    // The ranking reads the entries' columns alone: with the replays read too, every read of the
    // board would go through every game's bytes.
    std::vector<Entry> board(Period period, int64_t now, int limit, int offset) override {
        std::lock_guard lock(mutex);
        if (period == Period::All) {
            // All time is the bests in their index's order.
            pqxx::read_transaction t(db);
            return toEntries(t.exec_params(
                "SELECT " + EntryColumns +
                    " FROM (SELECT game_id FROM bests ORDER BY score DESC, submitted_at, game_id "
                    "LIMIT $1 OFFSET $2) top JOIN games ON games.id = top.game_id "
                    "ORDER BY score DESC, submitted_at, id",
                limit, offset));
        }
        return walkPeriod(period == Period::Day ? DayTable : WeekTable, now, limit, offset);
    }

    std::vector<Entry> liveBoard(int64_t since, int limit, int offset) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        return toEntries(t.exec_params(
            "SELECT " + EntryColumns +
                " FROM (SELECT " + EntryColumns + ", ROW_NUMBER() OVER (PARTITION BY name_key "
                "ORDER BY score DESC, submitted_at, id) AS place FROM games "
                "WHERE NOT hidden AND live AND submitted_at >= $1) best WHERE place = 1 "
                "ORDER BY score DESC, submitted_at, id LIMIT $2 OFFSET $3",
            since, limit, offset));
    }

    int64_t rankOf(const Entry& e) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        auto runs = bucketsAbove(e.score);
        BucketRun ties = tiesBefore(e.score, e.submittedAt);
        pqxx::result r = t.exec_params(rankQuery, runs[0].low, runs[0].high, runs[1].low, runs[1].high,
                                       runs[2].low, runs[2].high, runs[3].low, runs[3].high,
                                       int64_t(e.score), e.submittedAt, e.id, ties.low, ties.high,
                                       tieStretch(e.submittedAt) << TieStretchShift);
        return r[0][0].as<int64_t>();
    }

    std::vector<Entry> playerGames(const std::string& key, int limit, int offset) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        return toEntries(t.exec_params("SELECT " + EntryColumns +
                                           " FROM games WHERE name_key = $1 AND NOT hidden AND "
                                           "NOT anonymous ORDER BY score DESC, submitted_at, id "
                                           "LIMIT $2 OFFSET $3",
                                       key, limit, offset));
    }

    std::optional<Entry> game(int64_t id) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        pqxx::result r = t.exec_params("SELECT " + EntryColumns + " FROM games WHERE id = $1", id);
        if (r.empty())
            return std::nullopt;
        return toEntry(r[0]);
    }

    std::optional<std::vector<uint8_t>> replay(int64_t id) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        pqxx::result r = t.exec_params("SELECT replay FROM games WHERE id = $1", id);
        if (r.empty())
            return std::nullopt;
        pqxx::binarystring bytes(r[0][0]);
        return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
    }

    bool hide(int64_t id, const std::string& reason, int64_t at) override {
        std::lock_guard lock(mutex);
        pqxx::work t(db);
        pqxx::result r = t.exec_params("UPDATE games SET hidden = TRUE WHERE id = $1 RETURNING id", id);
        if (r.empty())
            return false;
        t.exec_params("INSERT INTO audit (game_id, reason, at) VALUES ($1, $2, $3)", id, reason, at);
        std::string key = t.exec_params("SELECT name_key FROM games WHERE id = $1", id)[0][0].as<std::string>();
        t.exec_params("SELECT 1 FROM names WHERE name_key = $1 FOR UPDATE", key);
        // The name's best is found again among its games still shown, and so are its games of
        // each period.
        std::optional<BestKey> before = bestOf(t, key);
        t.exec_params("DELETE FROM bests WHERE name_key = $1", key);
        t.exec_params("INSERT INTO bests SELECT name_key, id, score, submitted_at FROM games "
                      "WHERE name_key = $1 AND NOT hidden ORDER BY score DESC, submitted_at, id LIMIT 1",
                      key);
        std::optional<BestKey> after = bestOf(t, key);
        if (before != after) {
            CountChanges changes;
            if (before)
                countBest(changes, *before, -1);
            if (after)
                countBest(changes, *after, 1);
            applyCounts(t, changes);
        }
        for (const PeriodTable& p : PeriodTables) {
            t.exec_params(std::string("DELETE FROM ") + p.table + " WHERE name_key = $1", key);
            t.exec_params(fillPeriodTableSql(p, "name_key = $1", "$2", "hidden = FALSE"), key, at - p.length);
        }
        t.exec("UPDATE board_changes SET count = count + 1");
        t.commit();
        return true;
    }

    std::vector<AuditRecord> audit() override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        std::vector<AuditRecord> out;
        for (const pqxx::row& r : t.exec("SELECT game_id, reason, at FROM audit ORDER BY id"))
            out.push_back(AuditRecord{r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<int64_t>()});
        return out;
    }

    int64_t changes() override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        return t.exec_prepared("changes")[0][0].as<int64_t>();
    }

  private:
    // A period's page: its table walked in the board's order, a stretch of rows at a time, each
    // name taken at its first row (its best) until the page is full. Rows older than the period
    // that no game has pruned yet are passed over, and pruned here once there are many.
    std::vector<Entry> walkPeriod(const PeriodTable& p, int64_t now, int limit, int offset) {
        const int64_t since = now - p.length;
        const size_t wanted = static_cast<size_t>(offset) + static_cast<size_t>(limit);
        std::unordered_set<std::string> names;
        std::vector<int64_t> page;
        int64_t aged = 0;
        std::vector<Entry> out;
        {
            pqxx::read_transaction t(db);
            int64_t stretch = static_cast<int64_t>(wanted) * 2 + 32;
            for (int64_t from = 0; names.size() < wanted; from += stretch, stretch *= 2) {
                pqxx::result rows = t.exec_prepared(p.table, stretch, from);
                for (const pqxx::row& r : rows) {
                    if (names.size() == wanted)
                        break;
                    if (r[2].as<int64_t>() < since) {
                        ++aged;
                        continue;
                    }
                    if (!names.insert(r[1].as<std::string>()).second)
                        continue;
                    if (names.size() > static_cast<size_t>(offset))
                        page.push_back(r[0].as<int64_t>());
                }
                if (static_cast<int64_t>(rows.size()) < stretch)
                    break;
            }
            std::string ids = "{";
            for (int64_t id : page) {
                if (ids.size() > 1)
                    ids += ',';
                ids += std::to_string(id);
            }
            ids += '}';
            std::unordered_map<int64_t, Entry> byId;
            for (const pqxx::row& r :
                 t.exec_params("SELECT " + EntryColumns + " FROM games WHERE id = ANY($1::BIGINT[])", ids))
                byId.emplace(r[0].as<int64_t>(), toEntry(r));
            for (int64_t id : page)
                if (auto it = byId.find(id); it != byId.end())
                    out.push_back(it->second);
        }
        if (aged > AgedRowsBeforePruning) {
            pqxx::work prune(db);
            prune.exec_params(pruneSql(p, '$'), since);
            prune.commit();
        }
        return out;
    }

    std::optional<BestKey> bestOf(pqxx::work& t, const std::string& key) {
        pqxx::result r = t.exec_params("SELECT score, submitted_at FROM bests WHERE name_key = $1", key);
        if (r.empty())
            return std::nullopt;
        return BestKey{r[0][0].as<int64_t>(), r[0][1].as<int64_t>()};
    }

    // In the changes' order, so that boards counting at once lock the rows in one order.
    void applyCounts(pqxx::work& t, const CountChanges& changes) {
        for (const auto& [bucket, names] : changes) {
            if (names == 0)
                continue;
            t.exec_params("INSERT INTO rank_counts (level, bucket, names) VALUES ($1, $2, $3) "
                          "ON CONFLICT (level, bucket) DO UPDATE SET names = rank_counts.names + excluded.names",
                          bucket.first, bucket.second, names);
        }
    }

    template <class Transaction>
    std::optional<Entry> findByIdentity(Transaction& t, const std::string& identity) {
        pqxx::result r = t.exec_params("SELECT " + EntryColumns + " FROM games WHERE identity = $1", identity);
        if (r.empty())
            return std::nullopt;
        return toEntry(r[0]);
    }

    void migrate() {
        pqxx::work t(db);
        t.exec_params("SELECT pg_advisory_xact_lock($1)", MigrationLock);
        t.exec("CREATE TABLE IF NOT EXISTS board_schema (version INTEGER NOT NULL)");
        pqxx::result r = t.exec("SELECT version FROM board_schema");
        int64_t version = r.empty() ? 0 : r[0][0].as<int64_t>();
        if (r.empty())
            t.exec("INSERT INTO board_schema (version) VALUES (0)");
        constexpr int64_t latest = static_cast<int64_t>(std::size(Migrations));
        if (version > latest)
            throw std::runtime_error("the database was made by a newer board (schema " +
                                     std::to_string(version) + ")");
        for (int64_t i = version; i < latest; ++i)
            t.exec(Migrations[i] ? std::string(Migrations[i]) : periodSchema());
        t.exec_params("UPDATE board_schema SET version = $1", latest);
        t.commit();
    }

    Connection db;
    std::mutex mutex;
    const std::string rankQuery = rankSql('$');
};

// Whether an error the database gave is a fault of the store, which may be gone by the next
// request, rather than of this program's queries: the connection (SQLSTATE class 08), resources
// such as a full disk (53), a shutdown or a server starting (57), the system (58), a read-only
// standby (25006), a lock not granted (55P03), damaged pages (XX001, XX002); a commit whose outcome
// is unknown, a serialization failure or a deadlock (the client sends again and the same game is
// found if it was kept).
bool storeFault(const std::exception& e, bool& damaged) {
    damaged = false;
    if (dynamic_cast<const pqxx::broken_connection*>(&e) || dynamic_cast<const pqxx::in_doubt_error*>(&e) ||
        dynamic_cast<const pqxx::transaction_rollback*>(&e) ||
        dynamic_cast<const pqxx::insufficient_resources*>(&e))
        return true;
    auto sql = dynamic_cast<const pqxx::sql_error*>(&e);
    if (!sql)
        return false;
    const std::string state = sql->sqlstate();
    damaged = state == "XX001" || state == "XX002";
    return damaged || state.starts_with("08") || state.starts_with("53") || state.starts_with("57") ||
           state.starts_with("58") || state == "25006" || state == "55P03";
}

// One call of the board's, with the store's faults thrown as StorageUnavailable.
template <class Call> auto guarded(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const StorageUnavailable&) {
        throw;
    } catch (const std::exception& e) {
        bool damaged = false;
        if (storeFault(e, damaged))
            throw StorageUnavailable(std::string("the database: ") + e.what(), damaged);
        throw;
    }
}

// Every call of the board's, with the store's faults thrown as StorageUnavailable.
class GuardedPostgresStorage final : public PostgresStorage {
  public:
    using PostgresStorage::PostgresStorage;

    std::optional<std::string> nameKeyHash(const std::string& key) override {
        return guarded([&] { return PostgresStorage::nameKeyHash(key); });
    }
    std::optional<Entry> findByIdentity(const std::string& identity) override {
        return guarded([&] { return PostgresStorage::findByIdentity(identity); });
    }
    AddResult addGame(const NewGame& game) override {
        return guarded([&] { return PostgresStorage::addGame(game); });
    }
    std::vector<Entry> board(Period period, int64_t now, int limit, int offset) override {
        return guarded([&] { return PostgresStorage::board(period, now, limit, offset); });
    }
    std::vector<Entry> liveBoard(int64_t since, int limit, int offset) override {
        return guarded([&] { return PostgresStorage::liveBoard(since, limit, offset); });
    }
    int64_t rankOf(const Entry& entry) override {
        return guarded([&] { return PostgresStorage::rankOf(entry); });
    }
    std::vector<Entry> playerGames(const std::string& key, int limit, int offset) override {
        return guarded([&] { return PostgresStorage::playerGames(key, limit, offset); });
    }
    std::optional<Entry> game(int64_t id) override {
        return guarded([&] { return PostgresStorage::game(id); });
    }
    std::optional<std::vector<uint8_t>> replay(int64_t id) override {
        return guarded([&] { return PostgresStorage::replay(id); });
    }
    bool hide(int64_t id, const std::string& reason, int64_t at) override {
        return guarded([&] { return PostgresStorage::hide(id, reason, at); });
    }
    std::vector<AuditRecord> audit() override {
        return guarded([&] { return PostgresStorage::audit(); });
    }
    int64_t changes() override {
        return guarded([&] { return PostgresStorage::changes(); });
    }
};

// A server that cannot be reached is given up on after a few seconds rather than the system's
// minutes, as the call holds every other request to the store meanwhile.
std::string withConnectTimeout(const std::string& url) {
    if (url.find("connect_timeout=") != std::string::npos)
        return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
}

} // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& url) {
    return std::make_unique<GuardedPostgresStorage>(withConnectTimeout(url));
}
