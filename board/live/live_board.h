// live_board.h -- live games on the board: sessions that send chunks, and watchers that follow them
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "http_util.h"
#include "live_chunk.h"
#include "live_store.h"
#include "metrics.h"
#include "storage/storage.h"
#include "stream_feed.h"
#include "verify_pool.h"

struct LiveSettings {
    uint32_t maxTicks = 0;
    std::vector<std::string> acceptVersions;
    size_t maxChunkBytes = 0;
    int chunksPerSecond = 0;
    int sessionsPerAddress = 0;
    std::chrono::milliseconds idleTimeout{};
    size_t maxSessions = 0;
    size_t maxWatchers = 0;
    std::chrono::milliseconds slack{};
    // For tests: the board's clock, in milliseconds since 1970, read from this file.
    std::string clockFile;
};

class LiveBoard {
  public:
    LiveBoard(LiveSettings settings, Storage& storage, LiveStore& store, VerifyPool& pool, Metrics& metrics);
    ~LiveBoard();
    LiveBoard(const LiveBoard&) = delete;
    LiveBoard& operator=(const LiveBoard&) = delete;

    // Answers the live routes (the API's /api/v1/live...); false for any other path.
    bool route(Request& request, const Target& target, const std::string& address,
               std::function<void(Response)>& respond);
    static bool isStream(const Request& request);
    // GET /api/v1/live/ID/stream: a feed of events, or the refusal.
    std::variant<Response, std::shared_ptr<StreamFeed>> stream(const Request& request);
    // The entry a live game became, for /api/v1/games/ID with a live game's id.
    std::optional<int64_t> entryOf(int64_t liveId);

  private:
    struct Session;
    struct Watched;

    void open(Request& request, const Target& target, const std::string& address,
              std::function<void(Response)>& respond);
    void chunk(Request& request, int64_t id, const Target& target, std::function<void(Response)>& respond);
    Response list(const Request& request);
    void finishGame(const std::shared_ptr<Session>& s, std::function<void(Response)> respond);
    void endSession(const std::shared_ptr<Session>& s, LiveState state, int64_t gameId, const std::string& outcome);
    std::shared_ptr<Session> findSession(int64_t id);
    std::shared_ptr<Session> loadSession(int64_t id);
    void forget(const std::shared_ptr<Session>& s);
    Response endedAnswer(const RequestHeader& header, const LiveSessionRecord& r);

    // The watchers' side.
    void publishChunk(int64_t id, int64_t seq, const std::vector<uint8_t>& bytes);
    void publishEnd(int64_t id);
    std::shared_ptr<Watched> watched(int64_t id, bool load);
    void catchUp(int64_t id);
    std::string endEvent(const LiveSessionRecord& r);

    void sweep();
    int64_t now();

    LiveSettings settings;
    Storage& storage;
    LiveStore& store;
    VerifyPool& pool;
    Metrics& metrics;

    std::mutex sessionsMutex;
    std::unordered_map<int64_t, std::shared_ptr<Session>> sessions;
    std::map<std::string, int> sessionsByAddress;

    std::mutex watchMutex;
    std::unordered_map<int64_t, std::shared_ptr<Watched>> watching;
    std::atomic<size_t> watchers{0};

    std::mutex sweepMutex;
    std::condition_variable sweepWake;
    bool stopping = false;
    std::thread sweeper;
};
