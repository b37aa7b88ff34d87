// hostile_test.cpp -- what a hostile client sends the board: oversized or slow requests, damaged
// and forged replays, names that are not names, wrong keys and tokens, floods
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "board_process.h"
#include "games.h"

using nlohmann::json;

namespace {

std::vector<std::string> options(std::vector<std::string> more = {}) {
    std::vector<std::string> o = {"--accept-versions", "test", "--submissions-per-minute", "1000"};
    o.insert(o.end(), more.begin(), more.end());
    return o;
}

std::string post(const std::string& target, const std::string& extraHeaders) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
}

struct OversizedCase {
    const char* what;
    // Sent after the request's header; the answer is read once it has all been sent.
    std::string header;
    std::string body;
    int status;
};

TEST(BoardHostile, RefusesOversizedRequestsWithoutReadingThem) {
    BoardProcess board(options());
    const std::string chunk(64 * 1024, 'x');
    std::ostringstream chunks;
    for (int i = 0; i < 20; ++i) // 1.25 MiB in small chunks
        chunks << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";
    const OversizedCase cases[] = {
        {"a length over the limit, refused before its body is sent",
         post("/api/v1/games?name=Big", "Content-Length: 2097152\r\n"), "", 413},
        {"one chunk over the limit, refused from its size line",
         post("/api/v1/games?name=Big", "Transfer-Encoding: chunked\r\n"), "200000\r\n", 413},
        {"small chunks adding up past the limit",
         post("/api/v1/games?name=Big", "Transfer-Encoding: chunked\r\n"), chunks.str(), 413},
        {"a body without a length is not read as one",
         post("/api/v1/games?name=Big", ""), std::string(2 << 20, 'x'), 422},
        {"a header over 8 KiB", post("/api/v1/board", "X-Filler: " + std::string(9000, 'a') + "\r\n"), "",
         431},
        {"many small header fields adding up past 8 KiB",
         [] {
             std::string many;
             for (int i = 0; i < 400; ++i)
                 many += "X-F" + std::to_string(i) + ": aaaaaaaaaaaaaaaaaaaa\r\n";
             return post("/api/v1/board", many);
         }(),
         "", 431},
    };
    for (const OversizedCase& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connectTo(board.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, c.header);
        sendAll(fd, c.body); // may fail part-way once the board has refused: that is the point
        Reply r = readReply(fd);
        close(fd);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (r.status >= 400) {
            EXPECT_TRUE(r.json().contains("error")) << r.body;
        }
        EXPECT_EQ(board.request("GET", "/healthz").status, 200);
    }
}

TEST(BoardHostile, SlowClientsDoNotHoldUpQuickOnes) {
    // The board drops a request that has not arrived whole within its read timeout.
    int timeout = static_cast<int>(2 * slowFactor());
    BoardProcess board(options({"--read-timeout", std::to_string(timeout)}));
    int slowHeader = connectTo(board.port());
    int slowBody = connectTo(board.port());
    ASSERT_GE(slowHeader, 0);
    ASSERT_GE(slowBody, 0);
    sendAll(slowHeader, "GET /api/v1/board HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    sendAll(slowBody, post("/api/v1/games?name=Slow", "Content-Length: 500\r\n") + "0123456789");

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(board.request("GET", "/api/v1/board").status, 200);
    Reply quick = board.request("POST", "/api/v1/games?name=Quick", replayBytes(scriptedGame(11)));
    EXPECT_EQ(quick.status, 201) << quick.body;

    // Both slow ones are closed without an answer, well within the test's own ceiling.
    EXPECT_EQ(readReply(slowHeader).status, 0);
    EXPECT_EQ(readReply(slowBody).status, 0);
    close(slowHeader);
    close(slowBody);
    EXPECT_EQ(board.request("GET", "/healthz").status, 200);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files the replay fuzzer found (all but its seed, a good game), a forged score and plain
// garbage: each refused with one line, none listed.
TEST(BoardHostile, RefusesBadReplaysWithTheReadersLine) {
    BoardProcess board(options());
    std::vector<std::pair<std::string, std::string>> bodies;
    for (const auto& file : std::filesystem::directory_iterator(REPLAY_CASES_DIR)) {
        std::string name = file.path().filename().string();
        if (!name.starts_with("seed_"))
            bodies.emplace_back(name, readFile(file.path()));
    }
    ASSERT_GE(bodies.size(), 10u);
    bodies.emplace_back("forged score", forgedScore(scriptedGame(12)));
    bodies.emplace_back("garbage", std::string(3000, '\x89'));
    bodies.emplace_back("text", "hello board");
    for (const auto& [what, bytes] : bodies) {
        SCOPED_TRACE(what);
        Reply r = board.request("POST", "/api/v1/games?name=Fuzz", bytes);
        EXPECT_EQ(r.status, 422) << r.body;
        ASSERT_TRUE(r.json().contains("error")) << r.body;
        std::string line = r.json()["error"];
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_EQ(board.request("GET", "/api/v1/board").json()["entries"].size(), 0u);
    Reply metrics = board.request("GET", "/metrics");
    EXPECT_NE(metrics.body.find("rockblast_board_submissions_total{outcome=\"refused\"} " +
                                std::to_string(bodies.size())),
              std::string::npos)
        << metrics.body;
}

TEST(BoardHostile, RefusesNamesThatAreNotNames) {
    BoardProcess board(options());
    const std::string game = replayBytes(scriptedGame(11));
    const char* names[] = {
        "%3Cb%3EAce%3C%2Fb%3E",   // markup
        "%3Cscript%3E",           // markup
        "a'%3BDROP--",            // SQL
        "x%22%20OR%201%3D1",      // SQL
        "%D0%90ce",               // a Cyrillic A
        "%EF%BC%A1ce",            // a full-width A
        "A%E2%80%8Bce",           // a zero-width space
        "A%C2%A0ce",              // a no-break space
        "Ace%00",                 // a NUL
        "A%09ce",                 // a tab
        "%20Ace",                 // a space at its start
        "",                       // empty
        "ABCDEFGHIJKLM",          // 13 characters
        "A%ZZ",                   // a broken escape
        "Ace%",                   // a broken escape
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Reply r = board.request("POST", std::string("/api/v1/games?name=") + name, game);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_TRUE(r.json().contains("error")) << r.body;
        EXPECT_EQ(board.request("GET", std::string("/api/v1/players/") + name).status, 400);
    }
    EXPECT_EQ(board.request("GET", "/api/v1/board").json()["entries"].size(), 0u);
    // The longest and oddest names the rule lets through are taken as given.
    Reply edge = board.request("POST", "/api/v1/games?name=-A%20b%20C-9%20z-", game);
    EXPECT_EQ(edge.status, 201) << edge.body;
    EXPECT_EQ(edge.json()["name"], "-A b C-9 z-");
}

TEST(BoardHostile, RefusesWrongKeysAndTokens) {
    char pattern[] = "/tmp/board-token-XXXXXX";
    int tokenFd = mkstemp(pattern);
    ASSERT_GE(tokenFd, 0);
    const std::string token = "t0ken-from-a-file";
    ASSERT_EQ(write(tokenFd, (token + "\n").data(), token.size() + 1), ssize_t(token.size() + 1));
    close(tokenFd);
    BoardProcess board(options({"--moderator-token-file", pattern}),
                       {"ROCKBLAST_BOARD_MODERATOR_TOKEN=the-file-wins"});
    Reply kim = board.request("POST", "/api/v1/games?name=Kim", replayBytes(scriptedGame(11)));
    Reply lee = board.request("POST", "/api/v1/games?name=Lee", replayBytes(scriptedGame(12)));
    ASSERT_EQ(kim.status, 201);
    ASSERT_EQ(lee.status, 201);
    std::string kimKey = kim.json()["key"], leeKey = lee.json()["key"];
    std::string id = std::to_string(kim.json()["id"].get<int64_t>());

    const std::string next = replayBytes(scriptedGame(13));
    const std::vector<std::string> badKeys = {
        "", "Authorization: Bearer ", "Authorization: Basic " + kimKey,
        "Authorization: Bearer " + kimKey + "0", "Authorization: Bearer " + kimKey.substr(1),
        "Authorization: Bearer " + leeKey, "Authorization: " + kimKey,
    };
    for (const std::string& header : badKeys) {
        SCOPED_TRACE(header);
        std::vector<std::string> headers;
        if (!header.empty())
            headers.push_back(header);
        EXPECT_EQ(board.request("POST", "/api/v1/games?name=KIM", next, headers).status, 401);
    }
    // Anonymous play does not skip the name's key.
    EXPECT_EQ(board.request("POST", "/api/v1/games?name=Kim&anonymous=1", next).status, 401);
    EXPECT_EQ(board.request("POST", "/api/v1/games?name=kim", next, {"Authorization: Bearer " + kimKey})
                  .status,
              201);

    const std::vector<std::string> badTokens = {
        "", "Authorization: Bearer ", "Authorization: Bearer the-file-wins",
        "Authorization: Bearer " + token + "x", "Authorization: Bearer " + kimKey,
        "Authorization: Basic " + token,
    };
    for (const std::string& header : badTokens) {
        SCOPED_TRACE(header);
        std::vector<std::string> headers;
        if (!header.empty())
            headers.push_back(header);
        EXPECT_EQ(board.request("DELETE", "/api/v1/games/" + id + "?reason=x", "", headers).status, 401);
        EXPECT_EQ(board.request("GET", "/api/v1/audit", "", headers).status, 401);
    }
    EXPECT_EQ(board.request("GET", "/api/v1/games/" + id).status, 200);
    EXPECT_EQ(board.request("DELETE", "/api/v1/games/" + id + "?reason=x", "",
                            {"Authorization: Bearer " + token})
                  .status,
              204);
    std::filesystem::remove(pattern);

    // A board given no token lets nobody moderate.
    BoardProcess open(options());
    EXPECT_EQ(open.request("DELETE", "/api/v1/games/1?reason=x", "", {"Authorization: Bearer "}).status, 401);
    EXPECT_EQ(open.request("GET", "/api/v1/audit", "", {"Authorization: Bearer x"}).status, 401);
}

TEST(BoardHostile, LimitsSubmissionsPerAddress) {
    // Not behind a proxy: the forwarded address is the client's own say, and is ignored.
    BoardProcess direct({"--accept-versions", "test"});
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(direct.request("POST", "/api/v1/games?name=Spam", "",
                                 {"X-Forwarded-For: 10.0.0." + std::to_string(i)})
                      .status,
                  422);
    Reply limited = direct.request("POST", "/api/v1/games?name=Spam", "", {"X-Forwarded-For: 10.0.1.1"});
    EXPECT_EQ(limited.status, 429);
    EXPECT_GE(std::atoi(limited.headers["retry-after"].c_str()), 1);
    // The rate comes before the size, and reads are never counted.
    EXPECT_EQ(direct.raw(post("/api/v1/games?name=Spam", "Content-Length: 9999999\r\n")).status, 429);
    EXPECT_EQ(direct.request("GET", "/api/v1/board").status, 200);

    // Behind a proxy each client is the address the proxy added last.
    BoardProcess proxied({"--accept-versions", "test", "--behind-proxy"});
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(proxied.request("POST", "/api/v1/games?name=Spam", "",
                                  {"X-Forwarded-For: 1.2.3.4, 10.0.0." + std::to_string(i)})
                      .status,
                  422);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(proxied.request("POST", "/api/v1/games?name=Spam", "", {"X-Forwarded-For: 10.9.9.9"}).status,
                  422);
    EXPECT_EQ(proxied.request("POST", "/api/v1/games?name=Spam", "", {"X-Forwarded-For: 10.9.9.9"}).status,
              429);
}

// The built site is served at /, and nothing outside it or hidden in it.
TEST(BoardHostile, ServesTheSiteAndNothingBesideIt) {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("board-site-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "site");
    std::ofstream(root / "site/index.html") << "<p>the game</p>";
    std::ofstream(root / "site/rockblast.wasm") << "wasm";
    std::ofstream(root / "site/.secret") << "hidden";
    std::ofstream(root / "outside.txt") << "outside";
    BoardProcess board(options({"--site", (root / "site").string()}));
    Reply index = board.request("GET", "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<p>the game</p>");
    EXPECT_EQ(index.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(board.request("GET", "/rockblast.wasm").headers["content-type"], "application/wasm");
    for (const char* path : {"/../outside.txt", "/%2e%2e/outside.txt", "/.secret", "/%2esecret",
                             "/nothing.html", "//etc/passwd", "/index.html%00.png"})
        EXPECT_EQ(board.request("GET", path).status, 404) << path;
    std::filesystem::remove_all(root);
}

// A flood of games on one worker with a queue of one: each is taken or turned away at once with
// 503 and Retry-After, and reads go on meanwhile.
TEST(BoardHostile, AFloodIsTurnedAwayWhileReadsGoOn) {
    BoardProcess board({"--accept-versions", "test", "--submissions-per-minute", "1000", "--workers", "1",
                        "--queue", "1"});
    std::vector<std::string> games;
    for (uint32_t seed = 20; seed < 32; ++seed)
        games.push_back(replayBytes(scriptedGame(seed, 3000)));
    std::vector<Reply> answers(games.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < games.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = board.request("POST", "/api/v1/games?name=F" + std::to_string(i), games[i]); });
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(board.request("GET", "/api/v1/board").status, 200);
    for (std::thread& t : threads)
        t.join();
    for (const Reply& r : answers) {
        EXPECT_TRUE(r.status == 201 || r.status == 503) << r.status << " " << r.body;
        if (r.status == 503) {
            EXPECT_EQ(r.headers.at("retry-after"), "2");
        }
    }
}

} // namespace
