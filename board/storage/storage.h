// storage.h -- what the board keeps, behind one interface with one folder per database
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// One accepted game as the board shows it. Times are milliseconds since 1970 in UTC.
struct Entry {
    int64_t id = 0;
    std::string name; // as given with this game
    bool anonymous = false;
    int32_t score = 0;
    int32_t level = 0;
    uint32_t ticks = 0;
    std::string platform;
    std::string version;
    int64_t submittedAt = 0;
    bool hidden = false;
    // Its input came live at the game's own pace.
    bool live = false;
};

struct NewGame {
    std::string identity; // gameIdentity() of the replay
    std::string nameKey;
    std::string name;
    bool anonymous = false;
    int32_t score = 0;
    int32_t level = 0;
    uint32_t ticks = 0;
    std::string platform;
    std::string version;
    int64_t submittedAt = 0;
    bool live = false;
    std::vector<uint8_t> replay;
    // The hash of the key the sender gave, if any, and the hash of the key to claim the name
    // with when nobody has it yet.
    std::optional<std::string> keyHash;
    std::string newKeyHash;
};

struct AddResult {
    enum Kind { Created, Duplicate, WrongKey } kind = Created;
    Entry entry;       // the new entry, or the one already there
    bool claimed = false; // this game claimed its name
};

// The boards shown: all time, and the rolling windows of the last week and the last day.
enum class Period { All, Week, Day };

struct AuditRecord {
    int64_t gameId = 0;
    std::string reason;
    int64_t at = 0;
};

// A fault of the store rather than of the request or the program: its disk full, an I/O error,
// its file damaged, a lock held past its timeout, the database's connection lost or its server
// shutting down. The request may succeed later, so it is answered 503 with Retry-After. damaged
// says the store's file is unsound: that lasts until an operator restores it.
class StorageUnavailable : public std::runtime_error {
  public:
    explicit StorageUnavailable(const std::string& why, bool damaged = false)
        : std::runtime_error(why), damaged(damaged) {}
    bool damaged;
};

// Both storages throw StorageUnavailable for the faults of their store and std::runtime_error
// for anything else (a query the store refuses is a fault of this program).
class Storage {
  public:
    virtual ~Storage() = default;
    // The hash of the key that holds a name, if the name is claimed.
    virtual std::optional<std::string> nameKeyHash(const std::string& nameKey) = 0;
    virtual std::optional<Entry> findByIdentity(const std::string& identity) = 0;
    // Adds a verified game in one transaction: the same game already there wins (Duplicate); a
    // name claimed since the key was checked is checked again (WrongKey).
    virtual AddResult addGame(const NewGame& game) = 0;
    // Each name's best visible game of the period ending at `now`, ranked: higher score first,
    // then the earlier submission. A read never ranks a period's games whole: the page is walked
    // in the board's order on an index, so its cost follows the page, not the entries.
    virtual std::vector<Entry> board(Period period, int64_t now, int limit, int offset) = 0;
    // Each name's best visible game among those marked live, submitted at or after `since`, in the
    // same order. Live games are few: these are ranked from the games themselves.
    virtual std::vector<Entry> liveBoard(int64_t since, int limit, int offset) = 0;
    // The all-time rank the entry's score and time would hold among the other names' bests.
    virtual int64_t rankOf(const Entry& entry) = 0;
    // A name's visible games that are not anonymous, best first.
    virtual std::vector<Entry> playerGames(const std::string& nameKey, int limit, int offset) = 0;
    virtual std::optional<Entry> game(int64_t id) = 0;
    virtual std::optional<std::vector<uint8_t>> replay(int64_t id) = 0;
    // Hides an entry and records why in the audit log. False if there is no such entry.
    virtual bool hide(int64_t id, const std::string& reason, int64_t at) = 0;
    virtual std::vector<AuditRecord> audit() = 0;
    // A count of the changes to the boards (games added or hidden) by any board on this database,
    // read from the database itself: an answer kept from before is stale once it moves.
    virtual int64_t changes() = 0;
};

// SQLite: one file in dataDir, in WAL mode, each commit on disk before it returns. Throws
// std::runtime_error when it cannot be opened or migrated, or when the file fails the check made
// at start (its header, and its schema read whole), with one line naming the file.
std::unique_ptr<Storage> openSqliteStorage(const std::string& dataDir);

// The path of the SQLite file a board keeps in dataDir.
std::string sqliteFile(const std::string& dataDir);
// SQLite's integrity check of a board's file, which may be serving: true when it is sound. line
// is one line saying so, or the first fault found, naming the file.
bool checkSqliteFile(const std::string& dataDir, std::string& line);
// Copies a board's file, which may be serving, to `to` with SQLite's online backup: a snapshot as
// of the copy's start, written under a temporary name beside `to` and renamed when it is whole
// and on disk. Refuses to write over the board's own file. line says what was done, or why not.
bool backupSqliteFile(const std::string& dataDir, const std::string& to, std::string& line);

// PostgreSQL at a postgresql:// URL, which several board processes may share. Throws when it
// cannot connect or migrate. A lost connection is opened again on the next call.
std::unique_ptr<Storage> openPostgresStorage(const std::string& url);
