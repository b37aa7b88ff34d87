// live_store_sqlite.cpp -- live sessions and chunks in the board's SQLite file, on a connection of their own
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <thread>
#include <mutex>
#include <stdexcept>

#include "live/live_store.h"
#include "sqlite_fault.h"

namespace {

// Tables of their own beside the board's, made when missing.
constexpr const char* Schema = R"(
    CREATE TABLE IF NOT EXISTS live_sessions (
        id INTEGER PRIMARY KEY,
        token_hash TEXT NOT NULL,
        name TEXT NOT NULL,
        name_key TEXT NOT NULL,
        anonymous INTEGER NOT NULL,
        key_hash TEXT,
        new_key_hash TEXT NOT NULL,
        opening BLOB NOT NULL,
        started_at INTEGER NOT NULL,
        state INTEGER NOT NULL DEFAULT 0,
        in_pace INTEGER NOT NULL DEFAULT 1,
        game_id INTEGER NOT NULL DEFAULT 0,
        outcome TEXT NOT NULL DEFAULT '');
    CREATE UNIQUE INDEX IF NOT EXISTS live_open_names ON live_sessions (name_key) WHERE state = 0;
    CREATE TABLE IF NOT EXISTS live_chunks (
        session_id INTEGER NOT NULL,
        seq INTEGER NOT NULL,
        bytes BLOB NOT NULL,
        ticks INTEGER NOT NULL,
        received_at INTEGER NOT NULL,
        PRIMARY KEY (session_id, seq));)";

// A prepared statement owned for one scope and finalized on the way out, by return or exception,
// which is why it cannot be copied. Parameters are numbered from 1 and result columns from 0, as
// SQLite does. Each bind returns the statement, so binds chain up to a final step().
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) : db(db) {
        if (int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); rc != SQLITE_OK)
            throwSqliteError(db, rc);
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& bind(int i, int64_t v) { return check(sqlite3_bind_int64(s, i, v)); }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may be gone before
    // step() runs.
    Stmt& bind(int i, const std::string& v) {
        return check(sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
    }
    Stmt& bind(int i, const std::vector<uint8_t>& v) {
        return check(sqlite3_bind_blob(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
    }
    Stmt& bindNull(int i) { return check(sqlite3_bind_null(s, i)); }
    // True while there is a row; a constraint broken is told by the result, not thrown.
    bool step() {
        // The code compared here is the primary one, because extended result codes are not turned
        // on for this connection. With them on, a broken unique index would come back as a
        // different number and be thrown instead of reported by violated().
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT)
            throwSqliteError(db, rc);
        return false;
    }
    // Speaks of the last step() only; the next one overwrites rc.
    bool violated() const { return rc == SQLITE_CONSTRAINT; }
    sqlite3_stmt* raw() { return s; }
    int64_t integer(int c) { return sqlite3_column_int64(s, c); }
    bool null(int c) { return sqlite3_column_type(s, c) == SQLITE_NULL; }
    std::string text(int c) {
        // The text is fetched before its length is asked for: fetching may convert the value, and
        // the byte count must be that of the converted text. A NULL column comes back as an empty
        // string, so a caller that must tell the two apart asks null() first.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        return p ? std::string(p, size_t(sqlite3_column_bytes(s, c))) : std::string();
    }
    std::vector<uint8_t> blob(int c) {
        // SQLite gives a null pointer for a zero-length blob as well as for NULL; both become an
        // empty vector.
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s, c));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(s, c)) : std::vector<uint8_t>();
    }

  private:
    Stmt& check(int r) {
        if (r != SQLITE_OK)
            throwSqliteError(db, r);
        return *this;
    }
    sqlite3* db;
    sqlite3_stmt* s = nullptr;
    int rc = SQLITE_OK;
};

// Two locks split the work. `mutex` covers the connection, held for a whole transaction so that no
// other thread's statement lands inside it; `queueMutex` covers the queue and the stopping flag.
// The writer releases the second before taking the first, so queuing a chunk does not wait for a
// disk sync.
class SqliteLiveStore final : public LiveStore {
  public:
    explicit SqliteLiveStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails. The message belongs to that
            // handle, so it is copied before the close.
            std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + path + ": " + why);
        }
        // The board's storage writes to the same file through another connection; a statement that
        // meets its lock retries for up to 5000 ms before failing as busy.
        sqlite3_busy_timeout(db, 5000);
        exec("PRAGMA journal_mode = WAL");
        // A chunk acknowledged survives a power cut: each commit is synced.
        exec("PRAGMA synchronous = FULL");
        exec(Schema);
    }
    ~SqliteLiveStore() override {
        // The writer uses the connection and the members below, so it is joined before anything is
        // closed.
        drain();
        sqlite3_close(db);
    }

    // Returns once the chunks already queued have been written, or have failed, and their
    // callbacks have run. A second call finds no thread to join and does nothing, which lets the
    // destructor call it again.
    void drain() override {
        {
            std::lock_guard lock(queueMutex);
            stopping = true;
        }
        queued.notify_all();
        if (writer.joinable())
            writer.join();
    }

    // Returns before the chunk is stored. `done` later runs on the writer thread, with a null
    // pointer once the chunk's transaction is committed or with the exception that stopped it.
    void addChunkLater(int64_t id, LiveChunkRecord chunk, bool inPace,
                       std::function<void(std::exception_ptr)> done) override {
        {
            std::lock_guard lock(queueMutex);
            // The thread starts with the first queued chunk; the check is made under the queue's
            // lock, so two callers cannot both start one.
            if (!writer.joinable())
                writer = std::thread([this] { writeLoop(); });
            queue.push_back(Pending{id, std::move(chunk), inPace, std::move(done)});
        }
        queued.notify_one();
    }

    // Gives the new session's id, or nothing when the insert breaks a constraint, as when a
    // session still open has the same name_key. Ended sessions fall outside that partial index, so
    // their names can be opened again.
    std::optional<int64_t> open(const LiveSessionRecord& r) override {
        std::lock_guard lock(mutex);
        // The write lock is taken before the highest id is read, so another connection cannot use
        // the same id between the read and the insert.
        exec("BEGIN IMMEDIATE");
        try {
            // MAX over an empty table is NULL, and so is NULL + 1, so the first session gets
            // LiveIdBase; if the highest id is LiveIdBase + 4, the next is LiveIdBase + 5. An
            // aggregate yields one row even then, so the result of step() needs no test.
            Stmt next(db, "SELECT COALESCE(MAX(id) + 1, ?) FROM live_sessions");
            next.bind(1, LiveIdBase).step();
            int64_t id = next.integer(0);
            Stmt s(db, "INSERT INTO live_sessions (id, token_hash, name, name_key, anonymous, key_hash, "
                       "new_key_hash, opening, started_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.bind(1, id).bind(2, r.tokenHash).bind(3, r.name).bind(4, r.nameKey).bind(5, r.anonymous ? 1 : 0);
            if (r.keyHash)
                s.bind(6, *r.keyHash);
            else
                s.bindNull(6);
            s.bind(7, r.newKeyHash).bind(8, r.opening).bind(9, r.startedAt).step();
            if (s.violated()) {
                exec("ROLLBACK");
                return std::nullopt;
            }
            exec("COMMIT");
            return id;
        } catch (...) {
            // Called directly and its result ignored: exec() would throw if SQLite had already
            // rolled back by itself, and that would hide the first error.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Stores the chunk and the session's pace together or not at all. A seq the session already
    // has gives false and leaves in_pace as it was.
    bool addChunk(int64_t id, const LiveChunkRecord& c, bool inPace) override {
        std::lock_guard lock(mutex);
        exec("BEGIN IMMEDIATE");
        try {
            Stmt s(db, "INSERT INTO live_chunks (session_id, seq, bytes, ticks, received_at) VALUES (?, ?, ?, ?, ?)");
            s.bind(1, id).bind(2, c.seq).bind(3, c.bytes).bind(4, int64_t(c.ticks)).bind(5, c.receivedAt).step();
            if (s.violated()) {
                exec("ROLLBACK");
                return false;
            }
            Stmt pace(db, "UPDATE live_sessions SET in_pace = ? WHERE id = ?");
            pace.bind(1, inPace ? 1 : 0).bind(2, id).step();
            exec("COMMIT");
            return true;
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::optional<LiveSessionRecord> session(int64_t id) override {
        std::lock_guard lock(mutex);
        Stmt s(db, "SELECT id, token_hash, name, name_key, anonymous, key_hash, new_key_hash, opening, "
                   "started_at, state, in_pace, game_id, outcome FROM live_sessions WHERE id = ?");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        LiveSessionRecord r;
        r.id = s.integer(0);
        r.tokenHash = s.text(1);
        r.name = s.text(2);
        r.nameKey = s.text(3);
        r.anonymous = s.integer(4) != 0;
        // NULL means the session was opened without a key hash, which is kept distinct from an
        // empty one.
        if (!s.null(5))
            r.keyHash = s.text(5);
        r.newKeyHash = s.text(6);
        r.opening = s.blob(7);
        r.startedAt = s.integer(8);
        // The enum's number is what the file holds, and the queries here take 0 as open, so
        // renumbering LiveState would change the meaning of rows already stored.
        r.state = static_cast<LiveState>(s.integer(9));
        r.inPace = s.integer(10) != 0;
        r.gameId = s.integer(11);
        r.outcome = s.text(12);
        return r;
    }

    // afterSeq itself is left out: with chunks 6 to 9 stored, 7 gives 8 and 9.
    std::vector<LiveChunkRecord> chunks(int64_t id, int64_t afterSeq) override {
        std::lock_guard lock(mutex);
        Stmt s(db, "SELECT seq, bytes, ticks, received_at FROM live_chunks WHERE session_id = ? AND seq > ? "
                   "ORDER BY seq");
        s.bind(1, id).bind(2, afterSeq);
        std::vector<LiveChunkRecord> out;
        while (s.step())
            out.push_back(LiveChunkRecord{s.integer(0), s.blob(1), uint32_t(s.integer(2)), s.integer(3)});
        return out;
    }

    std::vector<int64_t> openSessions() override {
        std::lock_guard lock(mutex);
        Stmt s(db, "SELECT id FROM live_sessions WHERE state = 0 ORDER BY id");
        std::vector<int64_t> out;
        while (s.step())
            out.push_back(s.integer(0));
        return out;
    }

    std::vector<Listing> listOpen(int limit) override {
        std::lock_guard lock(mutex);
        // The newest session comes first, as ids only grow. `id` inside the subquery is the outer
        // session's, live_chunks having no such column, and a session with no chunks yet shows 0
        // ticks.
        Stmt s(db, "SELECT id, name, anonymous, started_at, COALESCE((SELECT MAX(ticks) FROM live_chunks "
                   "WHERE session_id = id), 0) FROM live_sessions WHERE state = 0 ORDER BY id DESC LIMIT ?");
        s.bind(1, int64_t(limit));
        std::vector<Listing> out;
        while (s.step())
            out.push_back(Listing{s.integer(0), s.text(1), s.integer(2) != 0, s.integer(3), uint32_t(s.integer(4))});
        return out;
    }

    // Leaving state 0 takes the session out of openSessions() and listOpen() and frees its name;
    // its chunks stay. An unknown id changes nothing and raises no error.
    void end(int64_t id, LiveState state, int64_t gameId, const std::string& outcome) override {
        std::lock_guard lock(mutex);
        Stmt s(db, "UPDATE live_sessions SET state = ?, game_id = ?, outcome = ? WHERE id = ?");
        s.bind(1, int64_t(state)).bind(2, gameId).bind(3, outcome).bind(4, id).step();
    }

  private:
    struct Pending {
        int64_t id;
        LiveChunkRecord chunk;
        bool inPace;
        std::function<void(std::exception_ptr)> done;
    };

    // Takes every chunk waiting and keeps them in one transaction: a synced commit costs the
    // same for one chunk or for the chunks of two hundred games.
    void writeLoop() {
        std::unique_lock lock(queueMutex);
        for (;;) {
            queued.wait(lock, [&] { return stopping || !queue.empty(); });
            // An empty queue here means stopping was set. Testing the queue rather than the flag
            // lets chunks queued before the stop be written first.
            if (queue.empty())
                return;
            std::deque<Pending> batch;
            // The swap leaves an empty queue for callers to fill while this batch is synced; what
            // arrives meanwhile forms the next batch.
            batch.swap(queue);
            lock.unlock();
            std::exception_ptr failure;
            try {
                std::lock_guard dbLock(mutex);
                exec("BEGIN IMMEDIATE");
                try {
                    // Unlike addChunk(), a repeated seq is skipped quietly: the stored chunk
                    // stays, the pace is still updated, and `done` hears of no failure.
                    Stmt insert(db, "INSERT OR IGNORE INTO live_chunks (session_id, seq, bytes, ticks, received_at) "
                                    "VALUES (?, ?, ?, ?, ?)");
                    Stmt pace(db, "UPDATE live_sessions SET in_pace = ? WHERE id = ?");
                    for (const Pending& p : batch) {
                        // A statement that has been stepped refuses new bindings until it is
                        // reset.
                        sqlite3_reset(insert.raw());
                        insert.bind(1, p.id).bind(2, p.chunk.seq).bind(3, p.chunk.bytes);
                        insert.bind(4, int64_t(p.chunk.ticks)).bind(5, p.chunk.receivedAt).step();
                        sqlite3_reset(pace.raw());
                        // Chunks are taken in the order they were queued, so the last one of a
                        // session decides: in pace, then not, leaves 0.
                        pace.bind(1, p.inPace ? 1 : 0).bind(2, p.id).step();
                    }
                    exec("COMMIT");
                } catch (...) {
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            // The batch shares one transaction, so one failure is reported to every chunk in it.
            // Neither lock is held here, so a callback may use the store again. It must not throw,
            // as nothing on this thread would catch it.
            for (Pending& p : batch)
                p.done(failure);
            lock.lock();
        }
    }

    void exec(const char* sql) {
        char* message = nullptr;
        if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
            // The message is copied and then freed, because throwSqliteError() does not return.
            std::string why = message ? message : "unknown error";
            sqlite3_free(message);
            throwSqliteError(db, rc, why.c_str());
        }
    }
    sqlite3* db = nullptr;
    std::mutex mutex;
    std::mutex queueMutex;
    std::condition_variable queued;
    std::deque<Pending> queue;
    bool stopping = false;
    std::thread writer;
};

} // namespace

// The path must stay the one sqliteFile() builds, so that live sessions share the board's file. A
// directory that already exists is left as it is.
std::unique_ptr<LiveStore> openSqliteLiveStore(const std::string& dataDir) {
    std::filesystem::create_directories(dataDir);
    return std::make_unique<SqliteLiveStore>(dataDir + "/board.sqlite");
}
