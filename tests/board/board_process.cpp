// board_process.cpp -- starting, asking and stopping a board process on loopback
#include "board_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

// Read by the constructor, which copies these entries so that the board starts with the test's own
// environment plus the extra ones.
extern char** environ;

namespace {
// Upper bounds, not waits. The first covers the whole start and also the time stop() gives the
// board to end; the second limits each socket call, not a whole reply.
const Millis StartCeiling{20000};
const Millis AnswerCeiling{60000};

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

// Text that is no number reads as 0 and, like anything below 1, becomes 1.0, so the variable can
// only lengthen the ceilings.
double slowFactor() {
    const char* text = std::getenv("ROCKBLAST_SLOW_FACTOR");
    double f = text ? std::atof(text) : 1.0;
    return f >= 1.0 ? f : 1.0;
}

// With a factor of 2.5, 20000 ms becomes 50000 ms.
Millis scaled(Millis ceiling) { return Millis(static_cast<int64_t>(ceiling.count() * slowFactor())); }

nlohmann::json Reply::json() const {
    // With exceptions turned off, a body that is not JSON gives a discarded value, for which
    // contains() is false, so a test can report the body.
    return nlohmann::json::parse(body, nullptr, false);
}

// Returns only when the board answers /healthz, and otherwise throws. It starts the program with
// its output on a pipe, reads the port from the first line and then polls.
BoardProcess::BoardProcess(const std::vector<std::string>& options,
                           const std::vector<std::string>& environment, const std::string& dataDir,
                           const std::string& logFile) {
    if (dataDir.empty()) {
        char pattern[] = "/tmp/board-test-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        dataDir_ = pattern;
        ownData_ = true;
    } else {
        dataDir_ = dataDir;
    }
    // Port 0 lets the kernel pick a free port, so several boards can run at once.
    std::vector<std::string> args = {BOARD_PROGRAM, "--listen", "127.0.0.1:0", "--data", dataDir_};
    args.insert(args.end(), options.begin(), options.end());
    // These pointers lead into the strings of args, which must not change until execve has run.
    // The list ends with a null pointer, as execve requires.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the board, and out of other children started
    // meanwhile.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    // Forked by hand so that the board dies with the test program, even one that a failed
    // check or a sanitizer ends at once: a board left behind would hold the test's output open.
    pid_t parent = getpid();
    auto started = std::chrono::steady_clock::now();
    // The argument and environment arrays are ready by now: in a threaded program the child may
    // call only async-signal-safe functions before execve, which rules out allocating.
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("cannot start the board");
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died before, the
        // child already has another parent and leaves here.
        if (getppid() != parent)
            _exit(127);
        // The copy on descriptor 1 does not inherit close-on-exec, so it is the one end that
        // survives execve.
        dup2(out[1], 1);
        if (!logFile.empty()) {
            int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log < 0)
                _exit(126);
            dup2(log, 2);
        }
        execve(BOARD_PROGRAM, argv.data(), envp.data());
        // Reached only if execve failed. The pipe then closes, and the parent sees the end of
        // output instead of waiting out the deadline.
        _exit(127);
    }
    // While the parent held this end open, read would never report end of file for a board that
    // died.
    close(out[1]);
    // The first line says where it listens.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + scaled(StartCeiling);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        // Polling with the time left before every byte keeps the whole line within one deadline,
        // even if it comes in pieces.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c;
        if (read(out[0], &c, 1) != 1)
            break;
        line.push_back(c);
    }
    close(out[0]);
    // Measures up to the first line, before the wait for /healthz.
    startTime_ = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - started);
    size_t colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
        // The destructor does not run when a constructor throws, so the child is ended and reaped
        // here.
        stop();
        throw std::runtime_error("the board did not start: " + line);
    }
    port_ = static_cast<unsigned short>(std::atoi(line.c_str() + colon + 1));
    // Listening already; ready when /healthz answers.
    while (request("GET", "/healthz").status != 200) {
        // The same deadline as for the first line, so both phases share one ceiling.
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("the board never answered /healthz");
        }
        std::this_thread::sleep_for(Millis(20));
    }
}

// The board is stopped before its folder goes, so it can't write there during removal. The
// error_code overload keeps a failed removal from throwing out of the destructor.
BoardProcess::~BoardProcess() {
    stop();
    if (ownData_) {
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
}

// Gives the exit code, or 128 plus the signal number, so an unhandled SIGTERM gives 143. The
// result is empty if nothing was running or the board had to be killed at the ceiling.
std::optional<int> BoardProcess::stop() {
    if (pid_ <= 0)
        return std::nullopt;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + scaled(StartCeiling);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(Millis(10));
    }
    // Marks the process as reaped. Later calls return early and can't signal a process that has
    // been given the same id.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends the board without a chance to shut down; waitpid then reaps it so that no zombie stays.
void BoardProcess::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Returns a connected socket that the caller must close, or -1. The receive buffer is set before
// connect because TCP settles its window scaling during the handshake.
int connectTo(unsigned short port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{};
    auto ceiling = scaled(AnswerCeiling);
    tv.tv_sec = ceiling.count() / 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the test program.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Status 0 means that no complete header arrived. If the connection ends within the body, status
// and headers are kept but the body stays empty.
Reply readReply(int fd) {
    Reply reply;
    std::string data;
    char buf[65536];
    size_t headerEnd = std::string::npos;
    size_t length = 0;
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::string head = data.substr(0, headerEnd);
                size_t lineEnd = head.find("\r\n");
                std::string status = head.substr(0, lineEnd);
                // In "HTTP/1.1 200 OK" the code starts at offset 9, and 12 characters are needed
                // to hold its three digits.
                if (status.size() >= 12)
                    reply.status = std::atoi(status.c_str() + 9);
                size_t pos = lineEnd;
                while (pos != std::string::npos && pos < head.size()) {
                    size_t next = head.find("\r\n", pos + 2);
                    // pos stands on the line break before the field, so the field starts two
                    // characters later and is next - pos - 2 long.
                    std::string field = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
                    size_t colon = field.find(':');
                    if (colon != std::string::npos) {
                        std::string value = field.substr(colon + 1);
                        while (!value.empty() && value.front() == ' ')
                            value.erase(0, 1);
                        // Names are stored in lower case, so lookups must use lower case too; a
                        // repeated header keeps its last value.
                        reply.headers[lower(field.substr(0, colon))] = value;
                    }
                    pos = next;
                }
                length = reply.headers.count("content-length")
                             ? std::strtoull(reply.headers["content-length"].c_str(), nullptr, 10)
                             : 0;
            }
        }
        // The 4 is the blank line's two line breaks. With headerEnd at 100 and a length of 20, the
        // reply is complete at 124 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length) {
            reply.body = data.substr(headerEnd + 4, length);
            return reply;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (headerEnd == std::string::npos)
                reply.status = 0;
            return reply;
        }
        data.append(buf, static_cast<size_t>(n));
    }
}

Reply BoardProcess::raw(const std::string& bytes) const {
    int fd = connectTo(port_);
    if (fd < 0)
        return {};
    // The result is not checked: a server may answer and close before taking the whole request,
    // and that answer is still read.
    sendAll(fd, bytes);
    Reply r = readReply(fd);
    close(fd);
    return r;
}

// The target goes out as given, so callers must percent-encode it. A POST with an empty body still
// states a length of 0.
Reply BoardProcess::request(const std::string& method, const std::string& target,
                            const std::string& body, const std::vector<std::string>& headers) const {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const std::string& h : headers)
        text += h + "\r\n";
    if (!body.empty() || method == "POST")
        text += "Content-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    return raw(text);
}
