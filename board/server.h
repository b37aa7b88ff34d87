// server.h -- the HTTP side: accepting connections and reading requests within their limits
#pragma once

#include <chrono>
#include <string>

#include "api.h"

struct ServerSettings {
    std::string host;
    unsigned short port = 0;
    std::chrono::seconds readTimeout{};
    size_t maxBodyBytes = 0;
    int threads = 1;
};

// Listens and serves until SIGINT or SIGTERM. Once listening it prints one line with the address
// on standard output (with port 0, the port the system chose). The pool is shut down before the
// connections are dropped, so no verdict arrives after them. Returns the exit status.
int serve(Board& board, VerifyPool& pool, const ServerSettings& settings);
