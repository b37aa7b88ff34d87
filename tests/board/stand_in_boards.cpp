// stand_in_boards.cpp -- a dead port and a board of one answer, on loopback
#include "stand_in_boards.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "board_process.h"

DeadPort::DeadPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one, which getsockname reads back;
    // it stays taken until the socket closes.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
}

DeadPort::~DeadPort() {
    close(fd);
}

FakeBoard::FakeBoard(std::string answer) : answer(std::move(answer)) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 8);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // The thread starts last because serve() reads listener and answer; a client that connects
    // earlier waits in the listen backlog.
    server = std::thread([this] { serve(); });
}

FakeBoard::~FakeBoard() {
    stopping = true;
    // The thread must end before the listener closes, or it could poll a descriptor that is gone
    // or reused.
    server.join();
    close(listener);
}

void FakeBoard::serve() {
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The request whole (its header, then the body its length gives), then the answer.
        std::string request;
        char buffer[4096];
        size_t end = std::string::npos;
        // A client that closes before the blank line leaves end at npos: no body is awaited, but
        // the answer is still sent.
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        size_t length = 0;
        size_t at = request.find("Content-Length: ");
        if (at != std::string::npos && at < end)
            length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
        // Body bytes that came with the header already count: with end at 100 and a length of 20,
        // reading stops at 124 bytes.
        if (end != std::string::npos)
            while (request.size() < end + 4 + length) {
                ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
        sendAll(fd, answer);
        // Closing with unread bytes can reset the connection and cost the client its answer, so
        // only the sending side ends here and the rest is drained first.
        shutdown(fd, SHUT_WR);
        while (recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        close(fd);
    }
}

// Content-Length is counted from the body, 17 bytes here; Connection: close matches serve(), which
// answers once per connection.
std::string busyAnswer(int status, const std::string& retryAfter) {
    std::string body = R"({"error": "busy"})";
    return "HTTP/1.1 " + std::to_string(status) + " Busy\r\nRetry-After: " + retryAfter +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}
