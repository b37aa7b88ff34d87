// board_process.h -- a real rockblast-board on loopback for the tests, and a plain HTTP client
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

using Millis = std::chrono::milliseconds;

// ROCKBLAST_SLOW_FACTOR, or 1: every ceiling of a wait is multiplied by it.
double slowFactor();
Millis scaled(Millis ceiling);

struct Reply {
    int status = 0; // 0 when the connection ended without an answer
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    nlohmann::json json() const;
};

// The board program started with the given options on 127.0.0.1 and a port it picks, with its
// data in a fresh folder; ready once /healthz answers. Stopped with SIGTERM when the handle goes.
// Its standard error goes to logFile when one is given.
class BoardProcess {
  public:
    explicit BoardProcess(const std::vector<std::string>& options,
                          const std::vector<std::string>& environment = {},
                          const std::string& dataDir = "", const std::string& logFile = "");
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }
    // From starting the program to its line saying where it listens.
    Millis startTime() const { return startTime_; }
    const std::string& dataDir() const { return dataDir_; }
    // One request on its own connection. headers: "Name: value" lines.
    Reply request(const std::string& method, const std::string& target, const std::string& body = "",
                  const std::vector<std::string>& headers = {}) const;
    // Sends raw bytes on a new connection and reads one answer (or the connection's end).
    Reply raw(const std::string& bytes) const;
    // Exit status after SIGTERM, within the scaled ceiling.
    std::optional<int> stop();
    // Ends the program at once, as a crash would: SIGKILL, and its end awaited.
    void kill();

  private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string dataDir_;
    bool ownData_ = false;
    Millis startTime_{0};
};

// A connected loopback socket with a receive ceiling, for the tests that send by hand.
// receiveBuffer, when not 0, is the socket's receive buffer, set before connecting.
int connectTo(unsigned short port, int receiveBuffer = 0);
// Reads one HTTP answer from fd (or until it closes); status 0 if none came.
Reply readReply(int fd);
bool sendAll(int fd, const std::string& bytes);
