// live_bench.cpp -- live games on one board process: stand-in players send chunks every half second
// and stand-in watchers follow them over Server-Sent Events, all on loopback. Prints how far the
// watchers are behind the players (p50, p99), the bytes a second each watcher receives (the
// events' framing included), the board's CPU and memory, and how long a watcher who joins a
// 30-minute game waits for the present. Figures are printed, never judged.
//   live_bench BOARD_PROGRAM [GAMES=200] [WATCHERS=10000] [SECONDS=30]
#include <utility> // before Asio, whose coroutine header uses std::exchange without it
#include <boost/asio.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hooks.h"
#include "live_chunk.h"
#include "player.h"
#include "scripted_game.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A game's input as a player makes it, without playing: the keys change every few ticks (about
// the rate of real play, ~17 bytes a second), cut every 30 ticks. The board checks chunks as they
// come and runs the rules only at the end, which the benchmark never reaches.
struct Stream {
    // Body of the POST that opens the game. For chunk number seq, counted from 1, chunks[seq - 1]
    // is the body to send and ticks[seq - 1] the game's length at its end: 30, 60, 90 and so on.
    std::vector<uint8_t> opening;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<uint32_t> ticks;
};

// Takes a short scripted game for its other fields, empties its recorded streams, then grows the
// key runs tick by tick and cuts as it goes. The generator's seed is fixed, so every run of the
// benchmark sends the same input. Ticks after the last multiple of 30 would not be cut; both
// callers pass whole seconds, so none are left over.
Stream makeStream(uint32_t totalTicks) {
    Stream s;
    Replay r = playScriptedGame(3, 0, 100).replay;
    r.programVersion = "bench";
    r.keys.clear();
    r.chimeAnswers.clear();
    r.voiceDraws.clear();
    r.overFrames.clear();
    r.ticks = 0;
    // The opening is taken while the replay still holds no ticks; the input then travels in the
    // chunks alone.
    s.opening = LiveCutter::opening(r);
    LiveCutter cutter;
    std::mt19937 rng(7);
    uint32_t held = 0;
    for (uint32_t t = 0; t < totalTicks; ++t) {
        // On average one tick in eight flips one of the five low bits of held, so a key stays down
        // or up for a while. With held at 00001, drawing bit 2 gives 00101.
        if (rng() % 8 == 0)
            held ^= 1u << (rng() % 5);
        // The keys are run-length coded: an unchanged value lengthens the last run, a new one
        // starts a run of 1. The values 0, 0, 0, 4, 4 become the runs {0, 3} and {4, 2}.
        if (!r.keys.empty() && r.keys.back().value == held)
            r.keys.back().run += 1;
        else
            r.keys.push_back(Run{held, 1});
        r.ticks += 1;
        if (r.ticks % 30 == 0) {
            // The same cutter sees the whole growing replay at each cut, so it must live as long
            // as the loop.
            s.chunks.push_back(cutter.cut(r));
            s.ticks.push_back(r.ticks);
        }
    }
    return s;
}

std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One request on a blocking connection, for the set-up.
std::string request(unsigned short port, const std::string& head, const std::string& body) {
    net::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    // Connection: close asks the server to end the connection after its answer, and that end is
    // what stops the read loop below. Without it the loop could wait on a connection kept open.
    std::string req = head + "Host: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    net::write(s, net::buffer(req));
    std::string out;
    boost::system::error_code ec;
    char buf[4096];
    for (size_t n; (n = s.read_some(net::buffer(buf), ec)) > 0 && !ec;)
        out.append(buf, n);
    return out;
}

// Finds a value by plain text search, so it can run over the whole HTTP answer, header included. A
// string comes back without its quotes and with escapes left as they are; another value ends at
// the next comma or brace. A missing field gives an empty string.
std::string field(const std::string& json, const std::string& name) {
    size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return "";
    // Skips the name, its two quotes and the colon: for id that is 2 + 3 = 5 characters.
    at += name.size() + 3;
    if (json[at] == '"')
        return json.substr(at + 1, json.find('"', at + 1) - at - 1);
    size_t end = json.find_first_of(",}", at);
    return json.substr(at, end - at);
}

struct Session {
    // Zero stands for a game that could not be opened.
    int64_t id = 0;
    std::string token;
};

// An answer without an id field, such as a refusal, turns into id 0 through atoll of an empty
// string. The answer is then printed, and the session is still returned.
Session openSession(unsigned short port, const Stream& s, int n) {
    std::string answer = request(port, "POST /api/v1/live?name=P" + std::to_string(n) + " HTTP/1.1\r\n", text(s.opening));
    Session out;
    out.id = std::atoll(field(answer, "id").c_str());
    out.token = field(answer, "token");
    if (out.id == 0)
        std::fprintf(stderr, "live_bench: could not open a live game: %s\n", answer.c_str());
    return out;
}

// A player sending its chunks on one kept-alive connection, chunk k when the game reaches it.
struct Player : std::enable_shared_from_this<Player> {
    // The stream and the game's row of send times are held by reference, so both must outlive the
    // player. The row is shared with this game's watchers, who read what send() writes.
    Player(net::io_context& io, const Stream& s, Session session, Clock::time_point start,
           std::vector<Clock::time_point>& sent)
        : socket(io), timer(io), stream(s), session(std::move(session)), start(start), sent(sent) {}
    void run(unsigned short port) {
        socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
        schedule();
    }
    // The deadline is counted from the game's start and not from the last answer, so one slow
    // answer does not push back all later chunks. Chunk 3 ends at tick 90 and is due 90 * 1000 /
    // 60 = 1500 ms after the start.
    void schedule() {
        if (next > stream.chunks.size() || stopped)
            return;
        timer.expires_at(start + std::chrono::milliseconds(int64_t(stream.ticks[next - 1]) * 1000 / 60));
        // The captured pointer keeps the player alive while the wait is pending. A cancelled timer
        // arrives with an error and sends nothing.
        timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec)
                self->send();
        });
    }
    void send() {
        const auto& body = stream.chunks[next - 1];
        out = "POST /api/v1/live/" + std::to_string(session.id) + "/chunks?seq=" + std::to_string(next) +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + session.token +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + text(body);
        // Stamped before the write starts, so the lag includes the chunk's own way to the board.
        // Players and watchers run on the one thread that drives io, so the row needs no lock.
        sent[next] = Clock::now();
        net::async_write(socket, net::buffer(out), [self = shared_from_this()](boost::system::error_code ec, size_t) {
            if (ec)
                return;
            // One request is under way at a time: the next chunk is scheduled only after this
            // answer's header has come, which also keeps the sequence numbers in order.
            self->answer.clear();
            self->read();
        });
    }
    void read() {
        socket.async_read_some(net::buffer(buf), [self = shared_from_this()](boost::system::error_code ec, size_t n) {
            if (ec)
                return;
            self->answer.append(self->buf, n);
            if (self->answer.find("\r\n\r\n") == std::string::npos)
                return self->read();
            // In "HTTP/1.1 204" the status starts at character 9. Any other status counts as a
            // refusal, and the player still goes on to the next chunk.
            if (self->answer.compare(9, 3, "204") != 0)
                ++self->refused;
            ++self->next;
            self->schedule();
        });
    }
    tcp::socket socket;
    net::steady_timer timer;
    const Stream& stream;
    Session session;
    Clock::time_point start;
    std::vector<Clock::time_point>& sent; // by seq
    size_t next = 1;
    std::string out, answer;
    char buf[1024];
    int refused = 0;
    bool stopped = false;
};

// A watcher reading one game's events and noting, for each chunk, how long after its player
// sent it the event came.
struct Watcher : std::enable_shared_from_this<Watcher> {
    Watcher(net::io_context& io, int64_t id, const std::vector<Clock::time_point>& sent, std::vector<float>& lags)
        : socket(io), id(id), sent(sent), lags(lags) {}
    // connected is called whether the connection succeeded or not, because the caller counts
    // connections under way and would wait for ever on one that failed silently.
    void start(unsigned short port, std::function<void()> connected) {
        socket.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port),
                             [self = shared_from_this(), connected](boost::system::error_code ec) {
                                 connected();
                                 if (ec)
                                     return;
                                 self->out = "GET /api/v1/live/" + std::to_string(self->id) +
                                             "/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                                 net::async_write(self->socket, net::buffer(self->out),
                                                  [self](boost::system::error_code ec, size_t) {
                                                      if (!ec)
                                                          self->read();
                                                  });
                             });
    }
    void read() {
        socket.async_read_some(net::buffer(buf), [self = shared_from_this()](boost::system::error_code ec, size_t n) {
            if (ec) {
                self->closed = true;
                return;
            }
            // Counts what the socket delivers, before any parsing, so the HTTP header and the
            // event framing are in it. measured takes only the part that falls in the measured
            // window.
            self->bytes += n;
            if (self->measuring)
                self->measured += n;
            self->pending.append(self->buf, n);
            self->parse();
            self->read();
        });
    }
    // Works through the complete events in pending and leaves a partial one for the next read.
    // Until the blank line that ends the HTTP header has come, nothing is consumed.
    void parse() {
        if (!pastHeader) {
            size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            pending.erase(0, end + 4);
            pastHeader = true;
        }
        size_t end;
        while ((end = pending.find("\n\n")) != std::string::npos) {
            if (pending.compare(0, 4, "id: ") == 0) {
                int64_t seq = std::atoll(pending.c_str() + 4);
                // The first event a watcher gets carries the game so far, not one fresh chunk, so
                // its age would say nothing about the lag and it is left out.
                bool first = events++ == 0;
                // A default time point marks a chunk that has not been sent. That check and the
                // range check keep a sequence number without a send time out of the figures.
                if (!first && measuring && seq > 0 && size_t(seq) < sent.size() && sent[size_t(seq)] != Clock::time_point())
                    lags.push_back(float(ms(Clock::now() - sent[size_t(seq)])));
            }
            pending.erase(0, end + 2);
        }
    }
    tcp::socket socket;
    int64_t id;
    const std::vector<Clock::time_point>& sent;
    std::vector<float>& lags;
    std::string out, pending;
    char buf[4096];
    bool pastHeader = false, measuring = false, closed = false;
    size_t bytes = 0, measured = 0, events = 0;
};

struct BoardProgram {
    pid_t pid = -1;
    unsigned short port = 0;
    std::string dir;
};

// Starts the board as a child on port 0, so the system picks a free port, and learns that port
// from the first line the child prints. A port of 0 in the result means it did not start.
BoardProgram startBoard(const std::string& program, int games, int watchers) {
    BoardProgram b;
    // A writable array, because mkdtemp puts the directory's final name into it.
    char pattern[] = "/tmp/live-bench-XXXXXX";
    b.dir = mkdtemp(pattern);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return b;
    b.pid = fork();
    if (b.pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        // The limits are set above the load so that they do not shape the figures: 200 games allow
        // 410, and 10000 watchers allow 10100.
        std::string g = std::to_string(games * 2 + 10), w = std::to_string(watchers + 100);
        execl(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0", "--data", b.dir.c_str(),
              "--accept-versions", "bench", "--max-live-games", g.c_str(), "--max-watchers", w.c_str(),
              "--live-per-address", g.c_str(), "--submissions-per-minute", "1000000",
              "--live-chunks-per-second", "1000", "--max-ticks", "200000", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers copied from the parent; the
        // pipe then closes without a line, and the port stays 0.
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see end of file if the
    // child died before printing.
    close(pipeFds[1]);
    std::string line;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipeFds[0]);
    size_t colon = line.rfind(':');
    b.port = colon == std::string::npos ? 0 : static_cast<unsigned short>(std::atoi(line.c_str() + colon + 1));
    return b;
}

// The board's CPU seconds so far and its resident memory in MiB, from /proc.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. The next word is then field 3.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> f; ++i) {
        if (i == 14)
            utime = std::atof(f.c_str());
        if (i == 15)
            stime = std::atof(f.c_str());
    }
    // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 250 and 50
    // make 3 seconds.
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double residentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:"))
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Reorders v but keeps its values, so it can be called again with another p. For 1000 values and p
// = 0.99 it picks index 990; the cap keeps p = 1 inside the vector, and an empty one gives 0.
double percentile(std::vector<float>& v, double p) {
    if (v.empty())
        return 0;
    size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: live_bench BOARD_PROGRAM [GAMES] [WATCHERS] [SECONDS]\n");
        return 2;
    }
    int games = argc > 2 ? std::atoi(argv[2]) : 200;
    int watchers = argc > 3 ? std::atoi(argv[3]) : 10000;
    int seconds = argc > 4 ? std::atoi(argv[4]) : 30;
    BoardProgram board = startBoard(argv[1], games, watchers);
    if (board.port == 0) {
        std::fprintf(stderr, "live_bench: the board did not start\n");
        return 1;
    }
    // The 30 extra seconds outlast the settling time before the window, so players do not run out
    // of chunks while it is measured. With 30 seconds this is 3600 ticks, or 120 chunks.
    Stream stream = makeStream(uint32_t(seconds + 30) * 60);
    Stream longGame = makeStream(30 * 60 * 60);
    std::printf("live_bench: %d games, %d watchers, %d s; a chunk every 30 ticks, %.1f bytes of input a second\n",
                games, watchers, seconds,
                double(std::accumulate(stream.chunks.begin(), stream.chunks.end(), size_t(0),
                                       [](size_t n, const auto& c) { return n + c.size(); })) /
                    (double(stream.ticks.back()) / 60.0));

    net::io_context io;
    std::vector<Session> sessions;
    for (int g = 0; g < games; ++g)
        sessions.push_back(openSession(board.port, stream, g));
    // One row per game, indexed by sequence number, which starts at 1, hence the extra room.
    // Players and watchers keep references to the rows, so the table must not be resized from here
    // on.
    std::vector<std::vector<Clock::time_point>> sent(size_t(games), std::vector<Clock::time_point>(stream.chunks.size() + 2));
    std::vector<float> lags;
    // Two chunks a second for each watcher: 10000 watchers over 30 seconds make 600000 lags.
    // Reserving them avoids moving the vector during the window.
    lags.reserve(size_t(watchers) * size_t(seconds) * 2 + 1000);

    // The watchers come first, in waves the listen queue takes, then the players start.
    std::vector<std::shared_ptr<Watcher>> ws;
    int connecting = 0;
    size_t nextWatcher = 0;
    // Keeps at most 256 connections under way. Each one that finishes, well or badly, lowers the
    // count and posts this function again to fill the gap.
    std::function<void()> more = [&] {
        while (connecting < 256 && nextWatcher < size_t(watchers)) {
            // Watchers are dealt to the games in turn: with 200 games, watcher 203 follows game 3.
            size_t g = nextWatcher % size_t(games);
            auto w = std::make_shared<Watcher>(io, sessions[g].id, sent[g], lags);
            ws.push_back(w);
            ++connecting;
            ++nextWatcher;
            w->start(board.port, [&] {
                --connecting;
                net::post(io, more);
            });
        }
    };
    auto joinStart = Clock::now();
    more();
    // Handlers run one at a time until the last connection is settled. A plain run() would not
    // return here, since connected watchers always have a read pending.
    while (nextWatcher < size_t(watchers) || connecting > 0)
        io.run_one();
    std::printf("watchers connected in %.1f s\n", ms(Clock::now() - joinStart) / 1000.0);

    auto start = Clock::now() + std::chrono::milliseconds(200);
    std::vector<std::shared_ptr<Player>> players;
    // Game g starts 500000 * g / games microseconds after the common start: of 200 games, game 50
    // starts 125 ms later.
    for (int g = 0; g < games; ++g) {
        // Spread over one chunk's time, as real games start at any moment.
        auto p = std::make_shared<Player>(io, stream, sessions[size_t(g)],
                                          start + std::chrono::microseconds(500000LL * g / games), sent[size_t(g)]);
        p->run(board.port);
        players.push_back(p);
    }
    // Five seconds to settle, then the measured window.
    io.run_for(std::chrono::seconds(5));
    for (auto& w : ws)
        w->measuring = true;
    lags.clear();
    // Processor time is taken as a difference over the window, which leaves out the board's start
    // and the connecting of the watchers.
    double cpu0 = cpuSeconds(board.pid);
    auto t0 = Clock::now();
    io.run_for(std::chrono::seconds(seconds));
    // The time really spent is used for the rates, because run_for can end late when a handler is
    // still running.
    double window = ms(Clock::now() - t0) / 1000.0;
    double cpu = cpuSeconds(board.pid) - cpu0;
    double rss = residentMiB(board.pid);
    size_t measured = 0, alive = 0;
    for (auto& w : ws) {
        measured += w->measured;
        alive += w->closed ? 0 : 1;
        w->measuring = false;
    }
    int refused = 0;
    for (auto& p : players) {
        refused += p->refused;
        // Both steps are needed: cancelling ends a wait in progress, while the flag stops a player
        // still waiting for an answer from scheduling its next chunk.
        p->stopped = true;
        p->timer.cancel();
    }
    std::printf("lag behind the player: p50 %.1f ms, p99 %.1f ms (%zu events)\n", percentile(lags, 0.5),
                percentile(lags, 0.99), lags.size());
    std::printf("per watcher: %.1f bytes a second, framing included; %zu of %d watchers still connected\n",
                double(measured) / window / double(watchers), alive, watchers);
    std::printf("board: %.0f%% of one core (%.1f CPU s in %.1f s), %.0f MiB resident; %d chunks refused\n",
                100.0 * cpu / window, cpu, window, rss, refused);
    // Closing a socket ends its pending read with an error; the half second after it lets those
    // handlers run before the next measurement.
    for (auto& w : ws) {
        boost::system::error_code ec;
        w->socket.close(ec);
    }
    io.run_for(std::chrono::milliseconds(500));

    // A game of thirty minutes, sent as fast as the board takes it, then a watcher who joins.
    Session s = openSession(board.port, longGame, games + 1);
    {
        tcp::socket c(io);
        c.connect(tcp::endpoint(net::ip::address_v4::loopback(), board.port));
        std::string answer;
        char buf[1024];
        // Each chunk waits for the answer to the one before, so the board gets all 3600 in order
        // and none are still on their way when the watcher joins.
        for (size_t k = 1; k <= longGame.chunks.size(); ++k) {
            std::string req = "POST /api/v1/live/" + std::to_string(s.id) + "/chunks?seq=" + std::to_string(k) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + s.token +
                              "\r\nContent-Length: " + std::to_string(longGame.chunks[k - 1].size()) + "\r\n\r\n" +
                              text(longGame.chunks[k - 1]);
            net::write(c, net::buffer(req));
            answer.clear();
            while (answer.find("\r\n\r\n") == std::string::npos)
                answer.append(buf, c.read_some(net::buffer(buf)));
        }
    }
    auto joined = Clock::now();
    std::string first;
    {
        tcp::socket c(io);
        c.connect(tcp::endpoint(net::ip::address_v4::loopback(), board.port));
        // The buffer points into a temporary string, which lives until this blocking write has
        // returned.
        net::write(c, net::buffer("GET /api/v1/live/" + std::to_string(s.id) + "/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        char buf[65536];
        std::string got;
        size_t body;
        // Waits for the header and then for one whole event after it; that first event brings the
        // watcher up to date.
        while ((body = got.find("\r\n\r\n")) == std::string::npos || got.find("\n\n", body + 4) == std::string::npos)
            got.append(buf, c.read_some(net::buffer(buf)));
        first = got.substr(body + 4);
    }
    double received = ms(Clock::now() - joined);
    // The watcher puts the game together and runs the rules from its start to the present.
    auto decode = [](const std::string& b64) {
        // Decodes base64, skipping characters outside its alphabet, the = padding among them. For
        // TQ== the values 19 and 16 give 1232 in 12 bits; 1232 >> 4 is 77, the letter M, and the
        // last 4 bits are dropped.
        std::vector<uint8_t> out;
        uint32_t acc = 0;
        int bits = 0;
        for (char ch : b64) {
            int v = ch >= 'A' && ch <= 'Z' ? ch - 'A' : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
                  : ch >= '0' && ch <= '9' ? ch - '0' + 52 : ch == '+' ? 62 : ch == '/' ? 63 : -1;
            if (v < 0)
                continue;
            // Old bits run off the top of the unsigned accumulator without harm, since only the
            // lowest few are still to be used.
            acc = acc << 6 | uint32_t(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(uint8_t(acc >> bits));
            }
        }
        return out;
    };
    auto part = [&](const char* name) {
        // The 4 covers the three quotes and the colon around the name, so the offset lands on the
        // first character of the value.
        size_t at = first.find(std::string("\"") + name + "\":\"") + std::strlen(name) + 4;
        return decode(first.substr(at, first.find('"', at) - at));
    };
    LiveAssembler a;
    std::string error;
    std::vector<uint8_t> opening = part("opening"), bytes = part("bytes");
    bool ok = a.open(opening.data(), opening.size(), error) && a.append(bytes.data(), bytes.size(), error);
    auto rulesStart = Clock::now();
    ReplayPlayer player(a.replay());
    // The player takes the sound cues while it runs the rules. The hook is cleared after the loop
    // so that it does not keep pointing at the player.
    installSoundCues(&player);
    player.begin();
    while (!player.finished())
        player.stepTick();
    installSoundCues(nullptr);
    double rules = ms(Clock::now() - rulesStart);
    std::printf("late joiner of a 30-minute game (%u ticks): first event of %zu bytes in %.1f ms, "
                "the rules to the present in %.1f ms: at the present %.1f ms after joining%s\n",
                a.ticks(), first.size(), received, rules, received + rules, ok ? "" : (" (" + error + ")").c_str());

    // The board is stopped and waited for before its data directory is removed, so it is no longer
    // writing there.
    kill(board.pid, SIGTERM);
    waitpid(board.pid, nullptr, 0);
    std::filesystem::remove_all(board.dir);
    return 0;
}
