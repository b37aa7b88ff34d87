// store_faults.h -- whether the store is failing, told to the log once when a fault starts and once when it clears
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "storage/storage.h"

// Every request that meets a fault of the store is answered 503; the log hears of the fault when
// it starts and again when it clears, not once per request. A fault clears when the store next
// does what failed: a game stored clears any fault, a read clears one that a read met. A damaged
// file never clears while the board runs: it waits for an operator.
class StoreFaults {
  public:
    // A request met a fault of the store; storing says it was storing a game.
    void met(const StorageUnavailable& fault, bool storing);
    // The store answered a request; storing says it stored a game.
    void served(bool storing);
    // Whether a fault stands.
    bool down() const;
    // Whether a fault stands that a read of the store could show has cleared.
    bool clearsOnRead() const;

  private:
    mutable std::mutex mutex;
    bool standing = false;
    bool damaged = false;
    bool metStoring = false;
    std::chrono::steady_clock::time_point since;
    uint64_t refused = 0; // requests answered 503 since the fault started
};
