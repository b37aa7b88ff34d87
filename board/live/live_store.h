// live_store.h -- what the board keeps of live games: their sessions and chunks, in the board's database
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Live games are numbered apart from the entries, so /watch/ID tells one from the other: a game
// in progress has an id at or past this.
constexpr int64_t LiveIdBase = 1'000'000'000'000;

enum class LiveState { Open = 0, Entered = 1, Closed = 2 };

struct LiveSessionRecord {
    int64_t id = 0;
    std::string tokenHash;
    std::string name;
    std::string nameKey;
    bool anonymous = false;
    std::optional<std::string> keyHash; // the key the player gave, hashed
    std::string newKeyHash;             // the key the game claims its name with, hashed
    std::vector<uint8_t> opening;
    int64_t startedAt = 0;
    LiveState state = LiveState::Open;
    bool inPace = true;
    int64_t gameId = 0;  // the entry it became
    std::string outcome; // why it closed without one
};

struct LiveChunkRecord {
    int64_t seq = 0;
    std::vector<uint8_t> bytes;
    uint32_t ticks = 0; // the game's ticks after it
    int64_t receivedAt = 0;
};

// Every write is committed to disk before it returns, so a chunk acknowledged is a chunk kept.
class LiveStore {
  public:
    virtual ~LiveStore() = default;
    // Opens a session and returns its id; nothing when the name has a live game open already.
    virtual std::optional<int64_t> open(const LiveSessionRecord& session) = 0;
    // Keeps a chunk and the session's pace with it; false when that seq is there already.
    virtual bool addChunk(int64_t id, const LiveChunkRecord& chunk, bool inPace) = 0;
    virtual std::optional<LiveSessionRecord> session(int64_t id) = 0;
    virtual std::vector<LiveChunkRecord> chunks(int64_t id, int64_t afterSeq) = 0;
    virtual std::vector<int64_t> openSessions() = 0;
    struct Listing {
        int64_t id = 0;
        std::string name;
        bool anonymous = false;
        int64_t startedAt = 0;
        uint32_t ticks = 0;
    };
    // The games open now, the latest first.
    virtual std::vector<Listing> listOpen(int limit) = 0;
    // Ends a session: with its entry, or closed with the reason.
    virtual void end(int64_t id, LiveState state, int64_t gameId, const std::string& outcome) = 0;
    // Has onNews told of every session that another board on the same database gave a chunk or
    // an end, on a thread of the store's own. On SQLite one process serves it all: nothing to do.
    virtual void listen(std::function<void(int64_t id)> onNews) { (void)onNews; }
};

std::unique_ptr<LiveStore> openSqliteLiveStore(const std::string& dataDir);
std::unique_ptr<LiveStore> openPostgresLiveStore(const std::string& url);
