// stand_in_boards.h -- what a board client meets besides a real board: a port where nothing
// listens, and a small server that gives every request the same answer
#pragma once

#include <atomic>
#include <string>
#include <thread>

// A port on loopback where nothing answers: bound, never listening, so a connection is refused.
class DeadPort {
  public:
    DeadPort();
    ~DeadPort();
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;
    int fd = -1;
    unsigned short port = 0;
};

// A board that gives every request the same answer: a busy one, or one that sends too much.
class FakeBoard {
  public:
    explicit FakeBoard(std::string answer);
    ~FakeBoard();
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;
    unsigned short port = 0;

  private:
    void serve();

    std::string answer;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread server;
};

// A busy board's whole answer: the status (429 or 503) with its Retry-After.
std::string busyAnswer(int status, const std::string& retryAfter);
