// live_test.cpp -- live games on a real board: chunks in order, watchers that join late or come back,
// the pace mark, the limits, a restart mid-game, and two boards on one PostgreSQL
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "board_process.h"
#include "live_chunk.h"
#include "postgres_server.h"
#include "scripted_game.h"

using nlohmann::json;

namespace {

using Bytes = std::vector<uint8_t>;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A game recorded by the scripted player and cut as a live client cuts it, about every half
// second of frames; ticks[i] is the game's ticks after chunk i + 1.
struct LiveGame {
    Bytes file;
    Bytes opening;
    std::vector<Bytes> chunks;
    std::vector<uint32_t> ticks;
};

const LiveGame& liveGame() {
    static LiveGame g = [] {
        LiveGame g;
        LiveCutter cutter;
        int frames = 0;
        ScriptedGame played = playScriptedGame(1, 0, 20000, [&](const ReplayRecorder& recorder) {
            if (g.opening.empty())
                g.opening = LiveCutter::opening(recorder.soFar());
            if (++frames % 30 != 0 || !cutter.hasNewTicks(recorder.soFar()))
                return;
            g.chunks.push_back(cutter.cut(recorder.soFar()));
            g.ticks.push_back(cutter.ticks());
        });
        g.chunks.push_back(cutter.cutLast(played.replay));
        g.ticks.push_back(played.replay.ticks);
        g.file = encodeReplay(played.replay);
        return g;
    }();
    return g;
}

std::string base64Decode(const std::string& in) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (v < 0)
            continue;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

// The board's clock for live games, which the test moves: a file the board reads.
class TestClock {
  public:
    TestClock() {
        char pattern[] = "/tmp/board-clock-XXXXXX";
        int fd = mkstemp(pattern);
        close(fd);
        path = pattern;
        set(1'800'000'000'000);
    }
    ~TestClock() { std::filesystem::remove(path); }
    void set(int64_t ms) {
        now = ms;
        std::string tmp = path + ".new";
        std::ofstream(tmp) << ms;
        std::filesystem::rename(tmp, path);
    }
    void advance(int64_t ms) { set(now + ms); }
    int64_t now = 0;
    std::string path;
};

// A plain Server-Sent Events client: one connection, events read one at a time.
struct Event {
    std::string id;
    std::string name;
    std::string data;
};

class Watcher {
  public:
    Watcher(unsigned short port, int64_t id, const std::string& lastEventId = "") {
        fd = connectTo(port);
        std::string req = "GET /api/v1/live/" + std::to_string(id) + "/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!lastEventId.empty())
            req += "Last-Event-ID: " + lastEventId + "\r\n";
        sendAll(fd, req + "\r\n");
        while (buffer.find("\r\n\r\n") == std::string::npos && fill()) {
        }
        size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            header = buffer.substr(0, end);
            buffer.erase(0, end + 4);
        }
    }
    ~Watcher() { close(fd); }
    // The next event, or nothing when the stream ended (or the ceiling passed).
    std::optional<Event> next() {
        size_t end;
        while ((end = buffer.find("\n\n")) == std::string::npos) {
            if (!fill())
                return std::nullopt;
        }
        std::string block = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        Event e;
        size_t pos = 0;
        while (pos <= block.size()) {
            size_t nl = block.find('\n', pos);
            std::string line = block.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (line.starts_with("id: "))
                e.id = line.substr(4);
            else if (line.starts_with("event: "))
                e.name = line.substr(7);
            else if (line.starts_with("data: "))
                e.data = line.substr(6);
            if (nl == std::string::npos)
                break;
            pos = nl + 1;
        }
        return e;
    }
    std::string header;

  private:
    bool fill() {
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        buffer.append(buf, size_t(n));
        return true;
    }
    int fd = -1;
    std::string buffer;
};

// Grows a game from a watcher's events as the page and the desktop program do; checks that the
// events come in order, none lost or twice.
struct WatchedGame {
    LiveAssembler game;
    int64_t lastSeq = -1;
    std::optional<json> end;

    void take(const Event& e) {
        if (e.name == "end") {
            end = json::parse(e.data);
            return;
        }
        json j = json::parse(e.data);
        int64_t seq = j["seq"];
        ASSERT_EQ(e.id, std::to_string(seq));
        std::string error;
        if (j.contains("opening")) {
            std::string opening = base64Decode(j["opening"]);
            ASSERT_TRUE(game.open(reinterpret_cast<const uint8_t*>(opening.data()), opening.size(), error)) << error;
        } else {
            ASSERT_EQ(seq, lastSeq + 1) << "a chunk lost or repeated";
        }
        std::string bytes = base64Decode(j["bytes"]);
        if (!bytes.empty()) {
            ASSERT_TRUE(game.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error)) << error;
        }
        EXPECT_EQ(game.ticks(), j["ticks"].get<uint32_t>());
        lastSeq = seq;
    }
    // Reads events until the game has `seq` chunks (or ends).
    void follow(Watcher& w, int64_t seq) {
        while (lastSeq < seq && !end) {
            std::optional<Event> e = w.next();
            ASSERT_TRUE(e) << "the stream ended at chunk " << lastSeq;
            take(*e);
        }
    }
};

std::vector<std::string> liveOptions(const TestClock& clock, std::vector<std::string> more = {}) {
    std::vector<std::string> o = {"--accept-versions", "test", "--max-ticks", "30000", "--submissions-per-minute",
                                  "1000", "--clock-file", clock.path, "--workers", "1"};
    o.insert(o.end(), more.begin(), more.end());
    return o;
}

struct Opened {
    int64_t id = 0;
    std::string token;
    json answer;
};

Opened openLive(const BoardProcess& board, const std::string& name, int expect = 201) {
    Reply r = board.request("POST", "/api/v1/live?name=" + name, text(liveGame().opening));
    EXPECT_EQ(r.status, expect) << r.body;
    Opened o;
    o.answer = r.json();
    if (r.status == 201) {
        o.id = o.answer["id"];
        o.token = o.answer["token"];
    }
    return o;
}

Reply sendChunk(const BoardProcess& board, const Opened& o, size_t seq, const std::string& body,
                const std::string& token = "") {
    return board.request("POST", "/api/v1/live/" + std::to_string(o.id) + "/chunks?seq=" + std::to_string(seq),
                         body, {"Authorization: Bearer " + (token.empty() ? o.token : token)});
}

// Sends chunks [from, to) (numbered from 1) with the board's clock at the game's pace.
void sendAtPace(const BoardProcess& board, TestClock& clock, int64_t start, const Opened& o, size_t from,
                size_t to, Reply* last = nullptr) {
    const LiveGame& g = liveGame();
    for (size_t seq = from; seq < to; ++seq) {
        clock.set(start + int64_t(g.ticks[seq - 1]) * 1000 / 60 + 100);
        Reply r = sendChunk(board, o, seq, text(g.chunks[seq - 1]));
        if (seq == g.chunks.size()) {
            ASSERT_TRUE(r.status == 201 || r.status == 200) << r.body;
            if (last)
                *last = r;
        } else {
            ASSERT_EQ(r.status, 204) << "chunk " << seq << ": " << r.body;
        }
    }
}

PostgresServer& postgres() {
    static PostgresServer server;
    return server;
}

class LiveBoardTest : public testing::TestWithParam<std::string> {
  protected:
    std::vector<std::string> database() {
        if (GetParam() != "postgresql")
            return {};
        if (url.empty())
            url = postgres().newDatabase(std::string("live_") + std::to_string(getpid()) + "_" +
                                         std::to_string(counter++));
        return {"--database", url};
    }
    std::string url;
    static inline int counter = 0;
};

INSTANTIATE_TEST_SUITE_P(Storage, LiveBoardTest, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

// A game sent chunk by chunk at its pace becomes an entry marked live whose replay is the
// player's file byte for byte. A watcher there from the start, one who joins halfway (everything
// so far in the first event), and one cut off who comes back with Last-Event-ID all see every
// chunk once and the entry at the end.
TEST_P(LiveBoardTest, GameSentLiveIsWatchedAndBecomesALiveEntry) {
    const LiveGame& g = liveGame();
    ASSERT_GT(g.chunks.size(), 20u);
    TestClock clock;
    BoardProcess board(liveOptions(clock, database()));
    int64_t start = clock.now;
    Opened o = openLive(board, "Ace");
    ASSERT_GE(o.id, 1'000'000'000'000);
    EXPECT_EQ(o.answer["url"], "/watch/" + std::to_string(o.id));
    EXPECT_TRUE(o.answer["key"].is_string());

    Watcher early(board.port(), o.id);
    EXPECT_NE(early.header.find("text/event-stream"), std::string::npos) << early.header;
    EXPECT_NE(early.header.find("X-Accel-Buffering: no"), std::string::npos) << early.header;
    WatchedGame fromStart;
    fromStart.follow(early, 0);

    size_t half = g.chunks.size() / 2;
    sendAtPace(board, clock, start, o, 1, half + 1);
    json listed = board.request("GET", "/api/v1/live").json();
    ASSERT_EQ(listed["games"].size(), 1u) << listed;
    EXPECT_EQ(listed["games"][0]["id"], o.id);
    EXPECT_EQ(listed["games"][0]["name"], "Ace");
    EXPECT_EQ(listed["games"][0]["ticks"], g.ticks[half - 1]);

    Watcher late(board.port(), o.id);
    std::optional<Event> first = late.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, std::to_string(half));
    WatchedGame joined;
    joined.take(*first);
    EXPECT_EQ(joined.game.ticks(), g.ticks[half - 1]);

    WatchedGame resumed;
    {
        Watcher cut(board.port(), o.id);
        resumed.follow(cut, int64_t(half) - 3);
    }
    fromStart.follow(early, int64_t(half));
    sendAtPace(board, clock, start, o, half + 1, half + 6);
    {
        Watcher back(board.port(), o.id, std::to_string(resumed.lastSeq));
        resumed.follow(back, int64_t(half) + 5);
    }
    Reply entry;
    sendAtPace(board, clock, start, o, half + 6, g.chunks.size() + 1, &entry);
    EXPECT_EQ(entry.status, 201) << entry.body;
    EXPECT_EQ(entry.json()["live"], true) << entry.body;
    int64_t entryId = entry.json()["id"];

    for (WatchedGame* w : {&fromStart, &joined}) {
        Watcher& stream = w == &fromStart ? early : late;
        w->follow(stream, int64_t(g.chunks.size()));
        std::optional<Event> end = stream.next();
        ASSERT_TRUE(end);
        w->take(*end);
        ASSERT_TRUE(w->end);
        EXPECT_EQ((*w->end)["id"], entryId);
        EXPECT_EQ((*w->end)["live"], true);
        EXPECT_EQ(encodeReplay(w->game.replay()), g.file);
        EXPECT_FALSE(stream.next()) << "the stream ends after the entry";
    }
    {
        Watcher back(board.port(), o.id, std::to_string(resumed.lastSeq));
        resumed.follow(back, int64_t(g.chunks.size()));
        std::optional<Event> end = back.next();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->name, "end");
        EXPECT_EQ(encodeReplay(resumed.game.replay()), g.file);
    }

    Reply kept = board.request("GET", "/api/v1/games/" + std::to_string(entryId) + "/replay");
    EXPECT_EQ(kept.body, text(g.file));
    EXPECT_EQ(board.request("GET", "/api/v1/games/" + std::to_string(entryId)).json()["live"], true);
    EXPECT_EQ(board.request("GET", "/api/v1/games/" + std::to_string(o.id)).json()["id"], entryId);
    json liveBoard = board.request("GET", "/api/v1/board?period=day&live=1").json();
    ASSERT_EQ(liveBoard["entries"].size(), 1u) << liveBoard;
    EXPECT_EQ(liveBoard["entries"][0]["live"], true);
    EXPECT_EQ(board.request("GET", "/api/v1/live").json()["games"].size(), 0u);
    // The last chunk again is answered with the entry.
    Reply again = sendChunk(board, o, g.chunks.size(), text(g.chunks.back()));
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["id"], entryId);
}

// Every refusal is one line with its status, and leaves the game able to go on.
TEST(LiveBoardLimits, ChunksRefusedInOrderSizeRateAndToken) {
    const LiveGame& g = liveGame();
    TestClock clock;
    BoardProcess board(liveOptions(clock, {"--live-chunks-per-second", "1", "--live-chunk-bytes", "64",
                                           "--live-per-address", "3"}));
    Opened o = openLive(board, "Ace");
    Opened other = openLive(board, "Bee");
    json sameName = openLive(board, "ACE", 429).answer;
    EXPECT_EQ(sameName["error"], "this name has a live game already");
    openLive(board, "Cat");
    EXPECT_EQ(openLive(board, "Dog", 429).answer["error"], "too many live games from this address at once");

    struct Case {
        const char* what;
        size_t seq;
        std::string body;
        std::string token;
        int status;
        std::string error;
    };
    std::string chunk1 = text(g.chunks[0]);
    const Case cases[] = {
        {"a gap", 3, text(g.chunks[2]), "", 409, "chunk 1 comes next"},
        {"the first chunk", 1, chunk1, "", 204, ""},
        {"the same chunk again", 1, chunk1, "", 204, ""},
        {"another game's token", 2, text(g.chunks[1]), other.token, 401, "wrong token for this live game"},
        {"no token at all", 2, text(g.chunks[1]), "none", 401, "wrong token for this live game"},
        {"too large", 2, std::string(65, '\0'), "", 413, "a live chunk is at most 64 bytes"},
        {"a broken chunk", 2, std::string(1, '\x10'), "", 422, "live chunk corrupt (unknown parts)"},
    };
    for (const Case& c : cases) {
        Reply r = sendChunk(board, o, c.seq, c.body, c.token == "none" ? "x" : c.token);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(r.json()["error"], c.error) << c.what;
            EXPECT_EQ(r.body.find('\n'), r.body.size() - 1) << c.what;
        }
        if (c.status == 409) {
            EXPECT_EQ(r.json()["next"], 1) << c.what;
        }
    }
    // Ten seconds' worth at once, then 429 until the board's clock moves on.
    size_t seq = 2;
    int refused = 0;
    for (; seq < 20 && refused == 0; ++seq) {
        Reply r = sendChunk(board, o, seq, text(g.chunks[seq - 1]));
        if (r.status == 429) {
            refused = 1;
            EXPECT_EQ(r.headers["retry-after"], "1");
            --seq;
            break;
        }
        ASSERT_EQ(r.status, 204) << r.body;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_GE(seq, 8u);
    clock.advance(2000);
    EXPECT_EQ(sendChunk(board, o, seq, text(g.chunks[seq - 1])).status, 204);
}

// A game that sends nothing past the idle timeout (by the board's clock) is closed; its token
// then gets the reason.
TEST(LiveBoardLimits, IdleGameIsClosed) {
    const LiveGame& g = liveGame();
    TestClock clock;
    BoardProcess board(liveOptions(clock, {"--live-idle-timeout", "30"}));
    Opened o = openLive(board, "Ace");
    ASSERT_EQ(sendChunk(board, o, 1, text(g.chunks[0])).status, 204);
    Watcher w(board.port(), o.id);
    ASSERT_TRUE(w.next());
    clock.advance(31'000);
    std::optional<Event> end = w.next();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->name, "end");
    EXPECT_EQ(json::parse(end->data)["error"], "the live game sent nothing for too long and was closed");
    EXPECT_EQ(board.request("GET", "/api/v1/live").json()["games"].size(), 0u);
    Reply late = sendChunk(board, o, 2, text(g.chunks[1]));
    EXPECT_EQ(late.status, 422);
    EXPECT_EQ(late.json()["error"], "the live game sent nothing for too long and was closed");
    // The name is free for a new live game.
    openLive(board, "Ace");
}

// The board stopped mid-game and started again on its data: the player resends from where the
// board stands and the entry comes whole. A cut longer than the slack (the board's clock runs on
// with no chunk) makes an entry without the mark.
TEST(LiveBoardLimits, RestartMidGameAndACutLongerThanTheSlack) {
    const LiveGame& g = liveGame();
    TestClock clock;
    char pattern[] = "/tmp/board-live-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    std::string dataDir = pattern;
    int64_t start = clock.now;
    Opened o;
    size_t half = g.chunks.size() / 2;
    {
        BoardProcess board(liveOptions(clock, {"--live-slack", "1000"}), {}, dataDir);
        o = openLive(board, "Ace");
        sendAtPace(board, clock, start, o, 1, half + 1);
        // Sent but never answered: the board stops first.
        ASSERT_TRUE(board.stop());
    }
    BoardProcess board(liveOptions(clock, {"--live-slack", "1000"}), {}, dataDir);
    Reply ahead = sendChunk(board, o, half + 2, text(g.chunks[half + 1]));
    ASSERT_EQ(ahead.status, 409) << ahead.body;
    EXPECT_EQ(ahead.json()["next"], int64_t(half) + 1);
    // The cut: three seconds of the board's clock with no chunk, then the game goes on at pace.
    start += 3000;
    clock.set(start + int64_t(g.ticks[half - 1]) * 1000 / 60);
    Reply entry;
    sendAtPace(board, clock, start, o, half + 1, g.chunks.size() + 1, &entry);
    EXPECT_EQ(entry.json()["live"], false) << entry.body;
    int64_t id = entry.json()["id"];
    EXPECT_EQ(board.request("GET", "/api/v1/games/" + std::to_string(id) + "/replay").body, text(g.file));
    EXPECT_EQ(board.request("GET", "/api/v1/board?live=1").json()["entries"].size(), 0u);
    EXPECT_EQ(board.request("GET", "/api/v1/board").json()["entries"].size(), 1u);
    std::filesystem::remove_all(dataDir);
}

// Two boards on one PostgreSQL: the game is sent to one and watched from the other, which hears
// of each chunk through the database.
TEST(LiveBoardShared, GameSentToOneBoardIsWatchedOnTheOther) {
    const LiveGame& g = liveGame();
    TestClock clock;
    std::string url = postgres().newDatabase("live_two_" + std::to_string(getpid()));
    BoardProcess sender(liveOptions(clock, {"--database", url}));
    BoardProcess other(liveOptions(clock, {"--database", url}));
    int64_t start = clock.now;
    Opened o = openLive(sender, "Ace");
    sendAtPace(sender, clock, start, o, 1, 4);
    Watcher w(other.port(), o.id);
    WatchedGame watched;
    watched.follow(w, 3);
    Reply entry;
    sendAtPace(sender, clock, start, o, 4, g.chunks.size() + 1, &entry);
    watched.follow(w, int64_t(g.chunks.size()));
    std::optional<Event> end = w.next();
    ASSERT_TRUE(end);
    watched.take(*end);
    ASSERT_TRUE(watched.end);
    EXPECT_EQ((*watched.end)["id"], entry.json()["id"]);
    EXPECT_EQ(encodeReplay(watched.game.replay()), g.file);
}

} // namespace
