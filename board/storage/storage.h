// storage.h -- what the board keeps, behind one interface with one folder per database
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

struct AuditRecord {
    int64_t gameId = 0;
    std::string reason;
    int64_t at = 0;
};

class Storage {
  public:
    virtual ~Storage() = default;
    // The hash of the key that holds a name, if the name is claimed.
    virtual std::optional<std::string> nameKeyHash(const std::string& nameKey) = 0;
    virtual std::optional<Entry> findByIdentity(const std::string& identity) = 0;
    // Adds a verified game in one transaction: the same game already there wins (Duplicate); a
    // name claimed since the key was checked is checked again (WrongKey).
    virtual AddResult addGame(const NewGame& game) = 0;
    // Each name's best visible game submitted at or after `since`, ranked: higher score first,
    // then the earlier submission.
    virtual std::vector<Entry> board(int64_t since, int limit, int offset) = 0;
    // The same among the games marked live alone.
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
};

// SQLite: one file in dataDir, in WAL mode. Throws std::runtime_error when it cannot be opened
// or migrated. A day's or a week's board is found by walking the games in the board's order for
// up to periodWalkRows games (a few milliseconds), and past that by ranking the period's games.
constexpr int DefaultPeriodWalkRows = 20000;
std::unique_ptr<Storage> openSqliteStorage(const std::string& dataDir,
                                           int periodWalkRows = DefaultPeriodWalkRows);

// PostgreSQL at a postgresql:// URL, which several board processes may share. Throws when it
// cannot connect or migrate.
std::unique_ptr<Storage> openPostgresStorage(const std::string& url);
