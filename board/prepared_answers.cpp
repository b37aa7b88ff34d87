// prepared_answers.cpp -- the first pages of the boards kept as the bytes last sent
#include "prepared_answers.h"

PreparedAnswers::PreparedAnswers(Storage& storage, int64_t recheckMilliseconds)
    : storage(storage), recheck(recheckMilliseconds) {}

PreparedAnswers::Stamp PreparedAnswers::stamp(int64_t now) {
    // Own changes are read first: a change answered before this call is in the stamp either way.
    Stamp s;
    s.own = own.load();
    // One reader at a time asks the database; the others go on with the count it last read.
    if (storedAt.load() <= now - recheck && !rechecking.exchange(true)) {
        try {
            stored.store(storage.changes());
            storedAt.store(now);
        } catch (...) {
            rechecking.store(false);
            throw;
        }
        rechecking.store(false);
    }
    s.stored = stored.load();
    return s;
}

std::shared_ptr<const std::string> PreparedAnswers::find(const std::string& key, const Stamp& stamp,
                                                          int64_t now) {
    std::lock_guard lock(mutex);
    auto it = kept.find(key);
    if (it == kept.end() || !(it->second.stamp == stamp) || now >= it->second.expiresAt)
        return nullptr;
    return it->second.body;
}

void PreparedAnswers::keep(const std::string& key, const Stamp& stamp, int64_t expiresAt, std::string body) {
    auto bytes = std::make_shared<const std::string>(std::move(body));
    std::lock_guard lock(mutex);
    if (kept.size() >= MaxKept && !kept.contains(key)) {
        for (auto it = kept.begin(); it != kept.end();)
            it = it->second.stamp == stamp ? std::next(it) : kept.erase(it);
        if (kept.size() >= MaxKept)
            return;
    }
    kept[key] = Kept{stamp, expiresAt, std::move(bytes)};
}

void PreparedAnswers::changed() { own.fetch_add(1); }
