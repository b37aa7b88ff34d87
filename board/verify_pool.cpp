// verify_pool.cpp -- starting the worker processes, and the threads that feed them
#include "verify_pool.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace {
bool sendAll(int fd, const void* data, size_t size) {
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool recvAll(int fd, void* data, size_t size) {
    auto p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

VerifyPool::VerifyPool(std::string program, size_t workerCount, size_t queueLimit)
    : program(std::move(program)), queueLimit(queueLimit), workers(workerCount) {
    for (size_t i = 0; i < workerCount; ++i)
        threads.emplace_back([this, i] { feed(i); });
}

VerifyPool::~VerifyPool() { shutdown(); }

void VerifyPool::shutdown() {
    {
        std::lock_guard lock(mutex);
        closing = true;
        // A worker in the middle of a game (or stuck) is cut off: its thread sees the end of its
        // answer, and the game is answered as failed.
        for (Worker& w : workers) {
            if (w.fd >= 0)
                ::shutdown(w.fd, SHUT_RDWR);
        }
    }
    ready.notify_all();
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    for (Worker& w : workers)
        stop(w);
}

bool VerifyPool::submit(std::vector<uint8_t> bytes, std::function<void(Verdict)> done) {
    {
        std::lock_guard lock(mutex);
        if (closing || queue.size() >= queueLimit)
            return false;
        queue.push_back(Job{std::move(bytes), std::move(done)});
    }
    ready.notify_one();
    return true;
}

size_t VerifyPool::depth() {
    std::lock_guard lock(mutex);
    return queue.size();
}

void VerifyPool::feed(size_t index) {
    Worker& w = workers[index];
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [this] { return closing || !queue.empty(); });
            if (closing)
                break;
            job = std::move(queue.front());
            queue.pop_front();
        }
        Verdict v;
        if (w.pid < 0 && !start(w)) {
            v.failed = true;
        } else {
            auto begun = std::chrono::steady_clock::now();
            v = ask(w, job.bytes);
            v.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            if (v.failed)
                stop(w);
        }
        job.done(std::move(v));
    }
    // Games still queued at shutdown are answered as not verified by us.
    std::deque<Job> left;
    {
        std::lock_guard lock(mutex);
        left.swap(queue);
    }
    for (Job& job : left) {
        Verdict v;
        v.failed = true;
        job.done(std::move(v));
    }
}

bool VerifyPool::start(Worker& w) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The worker must hold none of the board's sockets: a connection the board closes would
    // otherwise stay open in the worker, and its client never see the end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char arg0[] = "rockblast-board";
    char arg1[] = "--verify-worker";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid;
    int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (status != 0) {
        close(fds[0]);
        return false;
    }
    std::lock_guard lock(mutex);
    w.pid = pid;
    w.fd = fds[0];
    if (closing)
        ::shutdown(w.fd, SHUT_RDWR);
    return true;
}

void VerifyPool::stop(Worker& w) {
    int fd, pid;
    {
        std::lock_guard lock(mutex);
        fd = w.fd;
        pid = w.pid;
        w.fd = -1;
        w.pid = -1;
    }
    if (fd >= 0)
        close(fd); // the worker sees its input end and exits
    if (pid > 0) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
}

// The protocol: the board sends a length (4 bytes, host order) and the file's bytes; the worker
// answers with a verified flag, score, level, ticks and the length and text of its one line.
Verdict VerifyPool::ask(Worker& w, const std::vector<uint8_t>& bytes) {
    Verdict v;
    v.failed = true;
    uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!sendAll(w.fd, &size, sizeof size) || !sendAll(w.fd, bytes.data(), bytes.size()))
        return v;
    uint8_t verified;
    uint32_t lineSize;
    if (!recvAll(w.fd, &verified, 1) || !recvAll(w.fd, &v.score, 4) || !recvAll(w.fd, &v.level, 4) ||
        !recvAll(w.fd, &v.ticks, 4) || !recvAll(w.fd, &lineSize, 4) || lineSize > 4096)
        return v;
    v.error.resize(lineSize);
    if (!recvAll(w.fd, v.error.data(), lineSize))
        return v;
    v.verified = verified != 0;
    v.failed = false;
    return v;
}
