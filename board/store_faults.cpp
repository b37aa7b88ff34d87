// store_faults.cpp -- the log's lines for the store's faults, one as each starts and one as it clears
#include "store_faults.h"

#include <cstdio>

namespace {

// The store's reason on one line, as the databases may give several.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

void StoreFaults::met(const StorageUnavailable& fault, bool storing) {
    std::lock_guard lock(mutex);
    // Counts requests met while a fault already stands too, so the total is ready when served()
    // reports it.
    ++refused;
    // Damage is logged even while an ordinary fault stands, because it changes what can clear the
    // fault. Once the flag is set, later reports of damage fall through to the standing check and
    // stay quiet.
    if (fault.damaged && !damaged) {
        damaged = true;
        standing = true;
        since = std::chrono::steady_clock::now();
        std::fprintf(stderr,
                     "rockblast-board: the store's file is damaged; nothing more is stored, and what "
                     "cannot be read is answered 503 until it is restored: %s\n",
                     oneLine(fault.what()).c_str());
        return;
    }
    if (standing)
        return;
    standing = true;
    metStoring = storing;
    // The increment above also ran on the count left by the previous fault, so it starts over with
    // this request: two more calls to met() make served() report 3.
    refused = 1;
    since = std::chrono::steady_clock::now();
    std::fprintf(stderr, "rockblast-board: the store is failing; answering 503 until it returns: %s\n",
                 oneLine(fault.what()).c_str());
}

void StoreFaults::served(bool storing) {
    std::lock_guard lock(mutex);
    // A read that works says nothing about storing: after met(fault, true), served(false) returns
    // here and only served(true) clears the fault.
    if (!standing || damaged || (metStoring && !storing))
        return;
    standing = false;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    std::fprintf(stderr, "rockblast-board: the store answers again, after %.2f s and %llu requests answered 503\n",
                 seconds, static_cast<unsigned long long>(refused));
}

bool StoreFaults::down() const {
    std::lock_guard lock(mutex);
    return standing;
}

bool StoreFaults::clearsOnRead() const {
    std::lock_guard lock(mutex);
    return standing && !damaged && !metStoring;
}
