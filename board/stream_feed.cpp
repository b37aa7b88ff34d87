// stream_feed.cpp -- a watcher's bounded queue of events between the live unit and its connection
#include "stream_feed.h"

StreamFeed::StreamFeed(std::string header, size_t maxQueuedBytes)
    : head(std::move(header)), maxBytes(maxQueuedBytes) {}

bool StreamFeed::push(Text event) {
    // The callbacks are copied out under the lock and run after it is released, so they can call
    // back into the feed without deadlocking.
    std::function<void()> toWake, toTell;
    bool accepted = false;
    {
        std::lock_guard lock(mutex);
        if (isEnded || finishing)
            return false;
        // Filling the limit exactly is allowed: with 60 bytes queued of 100, an event of 40 fits,
        // while one of 41 ends the feed and discards the queue.
        if (queuedBytes + event->size() > maxBytes) {
            endLocked(true, toWake, toTell);
        } else {
            queuedBytes += event->size();
            queue.push_back(std::move(event));
            toWake = wake;
            accepted = true;
        }
    }
    if (toWake)
        toWake();
    if (toTell)
        toTell();
    return accepted;
}

void StreamFeed::finish() {
    std::function<void()> toWake;
    {
        std::lock_guard lock(mutex);
        if (isEnded || finishing)
            return;
        // Queued events stay for the next take(), which ends the feed; push() refuses new ones
        // from here on.
        finishing = true;
        toWake = wake;
    }
    if (toWake)
        toWake();
}

void StreamFeed::cancel() {
    std::function<void()> toWake, toTell;
    {
        std::lock_guard lock(mutex);
        if (isEnded)
            return;
        endLocked(true, toWake, toTell);
    }
    if (toWake)
        toWake();
    if (toTell)
        toTell();
}

bool StreamFeed::ended() {
    std::lock_guard lock(mutex);
    return isEnded || finishing;
}

void StreamFeed::attach(std::function<void()> w) {
    {
        std::lock_guard lock(mutex);
        wake = w;
    }
    // Events may have been queued before there was a wake to call, so the first one is made here.
    w();
}

StreamFeed::Taken StreamFeed::take() {
    std::function<void()> toWake, toTell;
    Taken t;
    {
        std::lock_guard lock(mutex);
        if (wasDropped) {
            t.dropped = true;
            wake = nullptr;
            return t;
        }
        for (const Text& e : queue)
            t.bytes += *e;
        queue.clear();
        queuedBytes = 0;
        // The end waits until the remaining text is in hand, since endLocked() clears the queue.
        if (finishing && !isEnded) {
            t.last = true;
            endLocked(false, toWake, toTell);
            wake = nullptr;
        }
    }
    if (toTell)
        toTell();
    return t;
}

void StreamFeed::onEnded(std::function<void()> e) {
    bool already;
    {
        std::lock_guard lock(mutex);
        // Decided under the lock, so the callback is either kept for endLocked() or run below,
        // never both.
        already = isEnded;
        if (!already)
            endedCallback = std::move(e);
    }
    if (already && e)
        e();
}

void StreamFeed::endLocked(bool drop, std::function<void()>& wakeOut, std::function<void()>& endedOut) {
    isEnded = true;
    wasDropped = drop;
    queue.clear();
    queuedBytes = 0;
    // A drop must wake the connection to learn of it through take(); a normal end happens inside
    // take() itself.
    wakeOut = drop ? wake : nullptr;
    endedOut = std::move(endedCallback);
    endedCallback = nullptr;
}
