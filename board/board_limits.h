// board_limits.h -- every limit the board sets on what a client may send or cost it, with its reason
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// A replay of a long game is a few kilobytes; a mebibyte leaves room for any real game and keeps
// a flood of bodies from filling memory.
constexpr size_t DefaultMaxBodyBytes = 1u << 20;
// Headers past this answer 431: no client of ours sends more than a few hundred bytes.
constexpr size_t MaxHeaderBytes = 8 * 1024;
// Submissions each client address may make in a minute; reads are not counted.
constexpr int DefaultSubmissionsPerMinute = 10;
// Two hours of play at 60 ticks a second: refused from the trailer, before any simulating.
constexpr uint32_t DefaultMaxTicks = 2 * 60 * 60 * 60;
// A request's header, or its body, that has not arrived whole by then is dropped, so a slow
// client holds a connection for a bounded time and never a worker.
constexpr std::chrono::seconds DefaultReadTimeout{10};
constexpr std::chrono::seconds WriteTimeout{10};
// Games waiting for a verifying worker, per worker; past it a submission gets 503 at once.
constexpr size_t QueuedGamesPerWorker = 16;
// The most entries one page of the board or of a player's games may ask for.
constexpr int MaxPageLimit = 1000;
constexpr int DefaultPageLimit = 100;
// The seconds a 503 asks a client to wait before it tries again.
constexpr int BusyRetryAfterSeconds = 2;

// Live games. A chunk is half a second of play, about ten bytes; one carrying minutes a client
// could not send is still a few kilobytes.
constexpr size_t DefaultLiveChunkBytes = 16 * 1024;
// Chunks a live game may send each second; ten seconds of them may come at once, as a client
// catches up after a cut. Past it, 429.
constexpr int DefaultLiveChunksPerSecond = 10;
constexpr int LiveChunkBurstSeconds = 10;
// Live games open at once from one client address (a household, a club), and for one name.
constexpr int DefaultLiveSessionsPerAddress = 4;
constexpr int LiveSessionsPerName = 1;
// A live game that sends nothing for this long is closed; its player submits the game whole.
constexpr std::chrono::seconds DefaultLiveIdleTimeout{60};
// Live games and watchers one board process keeps at once; past either, 503 with Retry-After.
constexpr size_t DefaultMaxLiveSessions = 1000;
constexpr size_t DefaultMaxWatchers = 20000;
// The events a watcher may have waiting: about two minutes of play. A watcher further behind is
// dropped and comes back with Last-Event-ID.
constexpr size_t WatcherQueueBytes = 16 * 1024;
// How far the ticks received and the board's clock may drift apart for an entry to be marked live.
constexpr std::chrono::milliseconds DefaultLiveSlack{5000};
// Games GET /api/v1/live lists.
constexpr int LiveListLimit = 200;
