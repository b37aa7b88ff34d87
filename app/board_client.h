// board_client.h -- the desktop programs' way to a world board: one HTTP exchange at a time,
// made by each platform's own client (app/curl/ on Linux)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BoardRequest {
    bool post = false;           // POST with body, else GET
    std::string url;             // http:// or https:// only
    std::vector<uint8_t> body;   // sent as application/octet-stream
    std::string bearer;          // a player key for Authorization: Bearer, when not empty
    size_t maxAnswer = 1u << 20; // an answer body past this many bytes is not read on
    long timeoutSeconds = 30;    // the whole exchange, connecting included
};

struct BoardAnswer {
    enum class Outcome {
        Answered,    // status, body and retryAfter hold the board's answer
        Unreachable, // no connection (no network, no such host, nothing listening, timed out)
        TlsRefused,  // the TLS handshake or the board's certificate was refused
        TooLarge,    // the answer's body was over maxAnswer
        Failed,      // anything else the client could not do; problem says what
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    std::string body;
    std::string retryAfter; // the Retry-After header, as sent (bounded)
    std::string problem;    // for every outcome but Answered: one line saying why
};

class BoardClient {
  public:
    virtual ~BoardClient() = default;
    // Sends one request and waits for its whole answer, within the request's time limit.
    virtual BoardAnswer exchange(const BoardRequest& request) = 0;
};

// This platform's client.
std::unique_ptr<BoardClient> makeBoardClient();
