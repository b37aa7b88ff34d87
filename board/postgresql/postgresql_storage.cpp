// postgresql_storage.cpp -- the board's storage in PostgreSQL (libpqxx), shared by several board
// processes, with versioned migrations
#include <pqxx/pqxx>

#include <mutex>
#include <stdexcept>

#include "secrets.h"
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
};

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

class PostgresStorage final : public Storage {
  public:
    explicit PostgresStorage(const std::string& url) : db(url) { migrate(); }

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
        // The new game becomes its name's best if it scores higher (an equal score came later).
        t.exec_params("INSERT INTO bests (name_key, game_id, score, submitted_at) VALUES ($1, $2, $3, $4) "
                      "ON CONFLICT (name_key) DO UPDATE SET game_id = excluded.game_id, "
                      "score = excluded.score, submitted_at = excluded.submitted_at "
                      "WHERE excluded.score > bests.score",
                      g.nameKey, result.entry.id, g.score, g.submittedAt);
        t.commit();
        return result;
    }

    // The ranking reads the entries' columns alone: with the replays read too, every read of the
    // board would go through every game's bytes.
    std::vector<Entry> board(int64_t since, int limit, int offset) override {
        std::lock_guard lock(mutex);
        pqxx::read_transaction t(db);
        // All time is the bests in their index's order; a period ranks its own games.
        if (since == 0)
            return toEntries(t.exec_params(
                "SELECT " + EntryColumns +
                    " FROM (SELECT game_id FROM bests ORDER BY score DESC, submitted_at, game_id "
                    "LIMIT $1 OFFSET $2) top JOIN games ON games.id = top.game_id "
                    "ORDER BY score DESC, submitted_at, id",
                limit, offset));
        return toEntries(t.exec_params(
            "SELECT " + EntryColumns +
                " FROM (SELECT " + EntryColumns + ", ROW_NUMBER() OVER (PARTITION BY name_key "
                "ORDER BY score DESC, submitted_at, id) AS place FROM games "
                "WHERE NOT hidden AND submitted_at >= $1) best WHERE place = 1 "
                "ORDER BY score DESC, submitted_at, id LIMIT $2 OFFSET $3",
            since, limit, offset));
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
        // The names whose best stands ahead, counted on the bests' index alone (a higher score, or
        // the same one sent earlier), less the entry's own name where its best stands ahead.
        pqxx::result r = t.exec_params(
            "SELECT (SELECT COUNT(*) FROM bests WHERE score > $1) + "
            "(SELECT COUNT(*) FROM bests WHERE score = $1 AND (submitted_at, game_id) < ($2, $3)) - "
            "(SELECT COUNT(*) FROM bests WHERE name_key = (SELECT name_key FROM games WHERE id = $3) "
            "AND (score > $1 OR (score = $1 AND (submitted_at, game_id) < ($2, $3))))",
            e.score, e.submittedAt, e.id);
        return r[0][0].as<int64_t>() + 1;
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
        // The name's best is found again among its games still shown.
        t.exec_params("DELETE FROM bests WHERE name_key = (SELECT name_key FROM games WHERE id = $1)", id);
        t.exec_params("INSERT INTO bests SELECT name_key, id, score, submitted_at FROM games "
                      "WHERE name_key = (SELECT name_key FROM games WHERE id = $1) AND NOT hidden "
                      "ORDER BY score DESC, submitted_at, id LIMIT 1",
                      id);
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

  private:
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
            t.exec(Migrations[i]);
        t.exec_params("UPDATE board_schema SET version = $1", latest);
        t.commit();
    }

    pqxx::connection db;
    std::mutex mutex;
};

} // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& url) {
    return std::make_unique<PostgresStorage>(url);
}
