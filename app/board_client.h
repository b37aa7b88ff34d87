// board_client.h -- the desktop programs' way to a world board: one HTTP exchange at a time,
// made by each platform's own client (app/curl/ on Linux)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    std::string lastEventId;     // a Last-Event-ID header, when not empty
    // A stream (Server-Sent Events): when set, a 200 answer's body is handed here as it comes
    // rather than kept in BoardAnswer::body, timeoutSeconds bounds each wait for more rather than
    // the whole exchange, and the client asks again about once a second with no bytes (nullptr,
    // 0). Returning false ends the exchange, which is then Answered.
    std::function<bool(const char* data, size_t size)> onStream;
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
