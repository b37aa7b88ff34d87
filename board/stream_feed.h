// stream_feed.h -- an answer that goes on: one watcher's events, queued within a bound, written by its connection
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The live unit pushes events; the connection takes and writes them. Pushing never waits: an
// event that would take the queue past its bound drops the watcher instead, who comes back with
// Last-Event-ID, so a slow watcher never holds up the others.
class StreamFeed {
  public:
    using Text = std::shared_ptr<const std::string>;
    // header: the answer's status line and header fields, written first.
    StreamFeed(std::string header, size_t maxQueuedBytes);

    // False when the feed has ended, or the event would pass the bound (the feed then ends).
    bool push(Text event);
    // Nothing more will come: what is queued is written, then the connection ends.
    void finish();
    // Ends the feed at once: the connection went, or the watcher fell behind.
    void cancel();
    bool ended();

    // The connection's side. wake is called, on the pushing thread, when there is something to
    // take; it is dropped when the feed ends so that it holds nothing alive.
    void attach(std::function<void()> wake);
    struct Taken {
        std::string bytes;
        bool last = false;    // close once these are written
        bool dropped = false; // close now
    };
    Taken take();
    // Told once when the feed ends, on whichever thread ends it.
    void onEnded(std::function<void()> ended);
    const std::string& header() const { return head; }

  private:
    void endLocked(bool drop, std::function<void()>& wakeOut, std::function<void()>& endedOut);

    std::mutex mutex;
    std::string head;
    std::deque<Text> queue;
    size_t queuedBytes = 0;
    size_t maxBytes;
    bool finishing = false;
    bool isEnded = false;
    bool wasDropped = false;
    std::function<void()> wake;
    std::function<void()> endedCallback;
};
