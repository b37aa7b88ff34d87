// prepared_answers.h -- the first pages of the boards kept as the bytes last sent, until the
// entries change or a rolling period moves on
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "storage/storage.h"

// The board's reads are mostly the same few pages asked for again and again: each is made once and
// its bytes sent until it may differ. An answer is kept under the stamp read before the entries
// were, and is only sent while the stamp is the same:
// - this board's own change (a game added or hidden) moves the stamp before the change is answered,
//   so a read that starts after a 201 never gets a page made before it;
// - another board's changes on the same database move the count the database keeps, which is read
//   at most once every recheck milliseconds: a page may show another board's change that late;
// - a day's or a week's page also lapses when its oldest entry leaves the period.
// How late a page may show a change made by another board on the same database.
constexpr int64_t OtherBoardsChangesMilliseconds = 50;

class PreparedAnswers {
  public:
    struct Stamp {
        int64_t own = 0;
        int64_t stored = 0;
        bool operator==(const Stamp&) const = default;
    };

    PreparedAnswers(Storage& storage, int64_t recheckMilliseconds);

    // The stamp to keep an answer under, read before the storage is.
    Stamp stamp(int64_t now);
    // The answer kept under key, if it still holds at `now` for this stamp.
    std::shared_ptr<const std::string> find(const std::string& key, const Stamp& stamp, int64_t now);
    // Keeps an answer made from reads that started after `stamp`, until expiresAt at the latest.
    void keep(const std::string& key, const Stamp& stamp, int64_t expiresAt, std::string body);
    // Called once this board has changed the entries, before the change is answered.
    void changed();

  private:
    struct Kept {
        Stamp stamp;
        int64_t expiresAt = 0;
        std::shared_ptr<const std::string> body;
    };
    // Few pages are asked for often; past this many kept, the stale ones are dropped first and
    // then no more are kept until some go stale.
    static constexpr size_t MaxKept = 64;

    Storage& storage;
    const int64_t recheck;
    std::atomic<int64_t> own{0};
    std::atomic<int64_t> stored{-1};
    std::atomic<int64_t> storedAt{INT64_MIN};
    std::atomic<bool> rechecking{false};
    std::mutex mutex;
    std::map<std::string, Kept> kept;
};
