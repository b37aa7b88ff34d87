// verify_pool.h -- games re-run by a pool of worker processes, behind a bounded queue
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What re-running a game found.
struct Verdict {
    bool verified = false;
    // The one line saying why not, as --verify says it; empty when verified.
    std::string error;
    // The worker could not answer (it ended or broke the protocol): not the game's fault.
    bool failed = false;
    int32_t score = 0;
    int32_t level = 0;
    uint32_t ticks = 0;
    double seconds = 0;
};

// The rules keep their state in globals, so one process can run one game at a time: each worker
// is a process of its own (this program started again with --verify-worker), fed by one thread
// here. A worker that ends is started again for the next game.
class VerifyPool {
  public:
    VerifyPool(std::string program, size_t workers, size_t queueLimit);
    ~VerifyPool();
    VerifyPool(const VerifyPool&) = delete;
    VerifyPool& operator=(const VerifyPool&) = delete;

    // Queues a game; done is called on a pool thread. Returns false at once, without queueing,
    // when the queue is full.
    bool submit(std::vector<uint8_t> bytes, std::function<void(Verdict)> done);
    size_t depth();
    // Stops taking games, answers the queued ones as failed, and ends the workers. The
    // destructor does the same if it has not been done.
    void shutdown();

  private:
    struct Job {
        std::vector<uint8_t> bytes;
        std::function<void(Verdict)> done;
    };
    struct Worker {
        int pid = -1;
        int fd = -1;
    };
    void feed(size_t index);
    bool start(Worker& w);
    void stop(Worker& w);
    Verdict ask(Worker& w, const std::vector<uint8_t>& bytes);

    std::string program;
    size_t queueLimit;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> queue;
    bool closing = false;
    std::vector<Worker> workers;
    std::vector<std::thread> threads;
};

// The worker's side: reads games from standard input and answers on standard output until its
// input ends. Returns the process's exit status.
int runVerifyWorker();
