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
// The seconds a 503 for a fault of the store (its disk full, its database restarting) asks a
// client to wait: such faults last longer than a full queue.
constexpr int StoreRetryAfterSeconds = 5;
