// api_test.cpp -- the board's API as a client meets it: one table of requests in order, each with
// the answer it must get, against the real program on loopback
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "board_process.h"
#include "games.h"
#include "postgres_server.h"

using nlohmann::json;

namespace {

// Given to the board through its environment and sent back as a bearer token by the moderator
// requests, so both sides must use this one constant.
const std::string ModeratorToken = "moderator-token-for-tests";

// What earlier cases learned from the board's answers. The first case fills both fields; the cases
// after it read them through target, headers and check.
struct Story {
    std::string aceKey;
    int64_t firstId = 0;
};

// One request and what must hold of its answer. body and headers are made when the case runs, so
// they can use what earlier cases learned (a key, an id).
struct Case {
    // Shown by SCOPED_TRACE when a check fails, so it is what identifies the row in the test's
    // output.
    const char* what;
    std::string method;
    std::function<std::string(const Story&)> target;
    std::function<std::string(const Story&)> body;
    std::function<std::vector<std::string>(const Story&)> headers;
    int status;
    // Runs only if the status matched, and may write to the Story for the cases that follow.
    std::function<void(const Reply&, Story&)> check;
};

// Wraps a constant as a function of the Story, so rows with fixed values and rows with learned
// ones share one type. The value is copied into the lambda, since the row outlives the argument.
template <class T> auto fixed(T value) {
    return [value](const Story&) { return value; };
}
// Chosen over the template for string literals, so the lambda holds its own std::string and not a
// pointer. The call inside passes a std::string and therefore goes to the template, not back here.
auto fixed(const char* text) { return fixed(std::string(text)); }
const auto noBody = fixed("");
const auto noHeaders = [](const Story&) { return std::vector<std::string>{}; };
// Reads the key when the case runs. While the table is being built the key is still empty, so a
// row using this must come after the one that claims Ace.
const auto aceKey = [](const Story& s) { return std::vector<std::string>{"Authorization: Bearer " + s.aceKey}; };
const auto moderator = [](const Story&) {
    return std::vector<std::string>{"Authorization: Bearer " + ModeratorToken};
};
// Builds a path from the first entry's id when the case runs: with id 1 and suffix "/replay" it
// gives /api/v1/games/1/replay. The suffix is kept by value.
const auto byId = [](std::string suffix) {
    return [suffix](const Story& s) { return "/api/v1/games/" + std::to_string(s.firstId) + suffix; };
};
// Makes a check that the answer is JSON with an error text containing the given part. Only a
// fragment is compared, so the wording around it can change without breaking the table.
const auto refusal = [](const char* part) {
    return [part](const Reply& r, Story&) {
        // Stops before the lookup below when there is no error field. An ASSERT here leaves only
        // this lambda, not the test that called it.
        ASSERT_TRUE(r.json().contains("error")) << r.body;
        EXPECT_NE(r.json()["error"].get<std::string>().find(part), std::string::npos) << r.body;
    };
};
const auto nothingMore = [](const Reply&, Story&) {};

std::vector<std::string> boardOptions(std::vector<std::string> more = {}) {
    // The limit of 3000 ticks is what the long game must pass, so the two change together. The
    // submission limit lies far above the number of posts any test here makes.
    std::vector<std::string> o = {"--accept-versions", "test", "--max-ticks", "3000",
                                  "--submissions-per-minute", "1000"};
    // The caller's options go after the common ones.
    o.insert(o.end(), more.begin(), more.end());
    return o;
}

// One server for the whole test program, started by the first test that asks for it.
PostgresServer& postgres() {
    // A function-local static is built on the first call, so a run that selects only SQLite tests
    // never starts the server. It is destroyed when the program exits.
    static PostgresServer server;
    return server;
}

// Every case runs against each database the board can keep its entries in.
class BoardApi : public testing::TestWithParam<std::string> {
  protected:
    // Options that put the board on this test's database: a fresh PostgreSQL database, or (for
    // SQLite) the board's own data folder.
    std::vector<std::string> database() {
        // Without a --database option the board keeps its entries under its --data folder.
        if (GetParam() != "postgresql")
            return {};
        // Asks for a database once per test and then returns the same URL. The restart test
        // depends on this: its second board must open what the first one wrote. The fixture is
        // built anew for each test, so tests don't share a database. The name joins test and
        // process id, such as AnswersEachRequestAsDocumented/postgresql_1234.
        if (url.empty())
            url = postgres().newDatabase(testing::UnitTest::GetInstance()->current_test_info()->name() +
                                         std::string("_") + std::to_string(getpid()));
        return {"--database", url};
    }
    // Empty until database() first runs for PostgreSQL; it stays empty for SQLite.
    std::string url;
};

// Ends each test's name with its database, so a failure or a filter shows sqlite or postgresql and
// not an index.
std::string databaseName(const testing::TestParamInfo<std::string>& info) { return info.param; }

// Every TEST_P of BoardApi runs twice, once for each value.
INSTANTIATE_TEST_SUITE_P(Storage, BoardApi, testing::Values("sqlite", "postgresql"), databaseName);

// Plays the whole table against one board. The rows depend on each other: names claimed, entries
// made and the entry hidden near the end all stay in place for the rows below, so inserting or
// moving a row can change later ranks, counts and metrics.
TEST_P(BoardApi, AnswersEachRequestAsDocumented) {
    const Replay& a = scriptedGame(11);
    const Replay& b = scriptedGame(12);
    const Replay& c = scriptedGame(13);
    const Replay& d = scriptedGame(15);
    // Seed 14 is kept for the long game, which is why the ordinary games use 11, 12, 13 and 15.
    const Replay& longGame = scriptedGame(14, 6000);
    // Guards the "longer" case below: a game that ended early would be accepted, and the table
    // would fail far from the cause.
    ASSERT_GT(longGame.ticks, 3000u) << "the long game must pass the board's --max-ticks";
    BoardProcess board(boardOptions(database()), {"ROCKBLAST_BOARD_MODERATOR_TOKEN=" + ModeratorToken});

    // Lambdas that capture by reference use the replays above, which outlive the table. Values
    // passed to fixed are computed now, while the Story does not exist yet.
    const std::vector<Case> cases = {
        {"a new name's first game is created and claims the name", "POST", fixed("/api/v1/games?name=Ace"),
         fixed(replayBytes(a)), noHeaders, 201,
         [&](const Reply& r, Story& s) {
             json j = r.json();
             EXPECT_EQ(j["score"], a.finalScore);
             EXPECT_EQ(j["level"], a.finalLevel);
             EXPECT_EQ(j["ticks"], a.ticks);
             // The board is empty before this case, so its first game must rank first.
             EXPECT_EQ(j["rank"], 1);
             ASSERT_TRUE(j["key"].is_string());
             EXPECT_GE(j["key"].get<std::string>().size(), 32u); // at least 128 bits in hex
             // Saved for the later cases. The key appears only in the answer that claims the name;
             // the next accepted game for Ace is checked to come without one.
             s.aceKey = j["key"];
             s.firstId = j["id"];
             EXPECT_EQ(j["url"], "/watch/" + std::to_string(s.firstId));
         }},
        {"a claimed name without its key", "POST", fixed("/api/v1/games?name=ACE"), fixed(replayBytes(b)),
         noHeaders, 401, refusal("key")},
        {"a claimed name with a wrong key", "POST", fixed("/api/v1/games?name=ace"), fixed(replayBytes(b)),
         fixed(std::vector<std::string>{"Authorization: Bearer 0000"}), 401, refusal("key")},
        {"a claimed name with its key, in other case", "POST", fixed("/api/v1/games?name=aCE"),
         fixed(replayBytes(b)), aceKey, 201,
         [](const Reply& r, Story&) { EXPECT_FALSE(r.json().contains("key")) << r.body; }},
        {"the same game under another name answers the first entry", "POST",
         fixed("/api/v1/games?name=Bob"), fixed(replayBytes(a)), noHeaders, 200,
         [](const Reply& r, Story& s) {
             // The answer describes the entry already stored: Ace's id and name, though the
             // request said Bob. Bob gets no key because this request claims nothing.
             EXPECT_EQ(r.json()["id"], s.firstId);
             EXPECT_EQ(r.json()["name"], "Ace");
             EXPECT_FALSE(r.json().contains("key"));
         }},
        {"the same game sent from another platform is still the same game", "POST",
         fixed("/api/v1/games?name=Bob"), fixed(fromPlatform(a, "web")), noHeaders, 200,
         [](const Reply& r, Story& s) { EXPECT_EQ(r.json()["id"], s.firstId); }},
        {"an anonymous game keeps its name but shows none", "POST",
         fixed("/api/v1/games?name=Cat&anonymous=1"), fixed(replayBytes(c)), noHeaders, 201,
         [](const Reply& r, Story&) { EXPECT_EQ(r.json()["name"], "anonymous"); }},
        {"another name", "POST", fixed("/api/v1/games?name=Dan-2"), fixed(replayBytes(d)), noHeaders, 201,
         nothingMore},
        {"no name", "POST", fixed("/api/v1/games"), fixed(replayBytes(d)), noHeaders, 400, refusal("name")},
        {"the name anonymous", "POST", fixed("/api/v1/games?name=Anonymous"), fixed(replayBytes(d)),
         noHeaders, 400, refusal("anonymous")},
        {"a name of 13 characters", "POST", fixed("/api/v1/games?name=ABCDEFGHIJKLM"),
         fixed(replayBytes(d)), noHeaders, 400, refusal("name")},
        {"a name with a space at its end", "POST", fixed("/api/v1/games?name=Eve%20"), fixed(replayBytes(d)),
         noHeaders, 400, refusal("name")},
        {"an empty body", "POST", fixed("/api/v1/games?name=Eve"), noBody, noHeaders, 422,
         refusal("empty")},
        {"a changed score with its checksum made right", "POST", fixed("/api/v1/games?name=Eve"),
         fixed(forgedScore(d)), noHeaders, 422, refusal("differs")},
        {"a truncated file", "POST", fixed("/api/v1/games?name=Eve"),
         fixed(replayBytes(d).substr(0, 100)), noHeaders, 422, refusal("checksum")},
        {"a game longer than --max-ticks", "POST", fixed("/api/v1/games?name=Eve"),
         fixed(replayBytes(longGame)), noHeaders, 422, refusal("longer")},
        {"a version the board does not run", "POST", fixed("/api/v1/games?name=Eve"),
         fixed(fromVersion(d, "0.1")), noHeaders, 422, refusal("version")},
        {"the board: each name's best, ranked", "GET", fixed("/api/v1/board"), noBody, noHeaders, 200,
         [&](const Reply& r, Story&) {
             json j = r.json();
             EXPECT_EQ(j["period"], "all");
             ASSERT_EQ(j["entries"].size(), 3u) << r.body; // Ace, Cat (anonymous), Dan-2
             // Ace has two accepted games by now, a and b, but the board shows one row per name,
             // so the better score is expected whichever game it came from.
             int32_t aceBest = std::max(a.finalScore, b.finalScore);
             std::set<std::string> names;
             for (size_t i = 0; i < j["entries"].size(); ++i) {
                 const json& e = j["entries"][i];
                 // Ranks start at 1 while the index starts at 0.
                 EXPECT_EQ(e["rank"], i + 1);
                 names.insert(e["name"]);
                 if (i > 0) {
                     // Scores may be equal, so the order is only required not to rise.
                     EXPECT_GE(j["entries"][i - 1]["score"], e["score"]);
                 }
                 if (e["name"] == "Ace") {
                     EXPECT_EQ(e["score"], aceBest);
                 }
                 for (const char* field : {"id", "score", "level", "ticks", "date", "platform"})
                     EXPECT_TRUE(e.contains(field)) << field;
             }
             // With exactly three entries, this set can match only if each name occurs once. Cat
             // is listed as "anonymous", so the real name must not show up.
             EXPECT_EQ(names, (std::set<std::string>{"Ace", "anonymous", "Dan-2"}));
         }},
        {"the last day", "GET", fixed("/api/v1/board?period=day"), noBody, noHeaders, 200,
         [](const Reply& r, Story&) { EXPECT_EQ(r.json()["entries"].size(), 3u); }},
        {"one page of one entry, the second", "GET", fixed("/api/v1/board?period=week&limit=1&offset=1"),
         noBody, noHeaders, 200,
         [](const Reply& r, Story&) {
             ASSERT_EQ(r.json()["entries"].size(), 1u);
             // An offset of 1 skips the leader, and the rank still counts from the top of the
             // whole board: 2, not 1.
             EXPECT_EQ(r.json()["entries"][0]["rank"], 2);
         }},
        {"a bad period", "GET", fixed("/api/v1/board?period=year"), noBody, noHeaders, 400, refusal("period")},
        {"a limit of 0", "GET", fixed("/api/v1/board?limit=0"), noBody, noHeaders, 400, refusal("limit")},
        {"a limit that is no number", "GET", fixed("/api/v1/board?limit=5x"), noBody, noHeaders, 400,
         refusal("limit")},
        {"a negative offset", "GET", fixed("/api/v1/board?offset=-1"), noBody, noHeaders, 400,
         refusal("offset")},
        {"a player's games, name in any case", "GET", fixed("/api/v1/players/ACE"), noBody, noHeaders, 200,
         [](const Reply& r, Story&) { EXPECT_EQ(r.json()["games"].size(), 2u) << r.body; }},
        {"a player's anonymous games are left out", "GET", fixed("/api/v1/players/Cat"), noBody, noHeaders,
         200, [](const Reply& r, Story&) { EXPECT_EQ(r.json()["games"].size(), 0u) << r.body; }},
        {"one entry", "GET", byId(""), noBody, noHeaders, 200,
         [&](const Reply& r, Story&) {
             EXPECT_EQ(r.json()["score"], a.finalScore);
             EXPECT_EQ(r.json()["version"], "test");
         }},
        {"its replay, the bytes sent, cacheable for ever", "GET", byId("/replay"), noBody, noHeaders, 200,
         [&](const Reply& r, Story&) {
             // Compared with the bytes of game a as first sent. The later duplicate made with
             // fromPlatform must not have replaced them.
             EXPECT_EQ(r.body, replayBytes(a));
             // 31536000 seconds is 365 days. Caches may keep the replay that long without asking
             // again.
             EXPECT_EQ(r.headers.at("cache-control"), "public, max-age=31536000, immutable");
         }},
        {"no such entry", "GET", fixed("/api/v1/games/999999"), noBody, noHeaders, 404, refusal("no such")},
        {"hiding without the token", "DELETE", byId("?reason=cheat"), noBody, noHeaders, 401,
         refusal("token")},
        {"hiding with a wrong token", "DELETE", byId("?reason=cheat"), noBody,
         fixed(std::vector<std::string>{"Authorization: Bearer " + ModeratorToken + "x"}), 401,
         refusal("token")},
        {"hiding without a reason", "DELETE", byId(""), noBody, moderator, 400, refusal("reason")},
        {"hiding with the token and a reason", "DELETE", byId("?reason=shared%20account"), noBody,
         moderator, 204, nothingMore},
        {"a hidden entry is gone", "GET", byId(""), noBody, noHeaders, 410, refusal("hidden")},
        {"and so is its replay", "GET", byId("/replay"), noBody, noHeaders, 410, refusal("hidden")},
        {"the board without it: Ace's other game", "GET", fixed("/api/v1/board"), noBody, noHeaders, 200,
         [&](const Reply& r, Story& s) {
             json j = r.json();
             for (const json& e : j["entries"]) {
                 // The hidden game must not be listed, but its name stays on the board through
                 // game b.
                 EXPECT_NE(e["id"], s.firstId);
                 if (e["name"] == "Ace") {
                     // With a hidden, b is Ace's only game left, so its score is expected even if
                     // a was the better one.
                     EXPECT_EQ(e["score"], b.finalScore);
                 }
             }
         }},
        {"the audit log without the token", "GET", fixed("/api/v1/audit"), noBody, noHeaders, 401,
         refusal("token")},
        {"the audit log", "GET", fixed("/api/v1/audit"), noBody, moderator, 200,
         [](const Reply& r, Story& s) {
             ASSERT_EQ(r.json()["hidden"].size(), 1u) << r.body;
             EXPECT_EQ(r.json()["hidden"][0]["id"], s.firstId);
             // The reason was sent as shared%20account, so this also checks that the query is
             // decoded before it is stored.
             EXPECT_EQ(r.json()["hidden"][0]["reason"], "shared account");
         }},
        {"health", "GET", fixed("/healthz"), noBody, noHeaders, 200, nothingMore},
        {"the board's page runs its own script only", "GET", fixed("/board"), noBody, noHeaders, 200,
         [](const Reply& r, Story&) {
             EXPECT_EQ(r.headers.at("content-type"), "text/html; charset=utf-8");
             EXPECT_NE(r.body.find("/board.js"), std::string::npos);
             // Under this policy the browser takes scripts from the board's own origin and refuses
             // inline ones, so the page has to load /board.js as a separate file.
             EXPECT_NE(r.headers.at("content-security-policy").find("default-src 'self'"), std::string::npos);
         }},
        {"the board's script writes names as text", "GET", fixed("/board.js"), noBody, noHeaders, 200,
         [](const Reply& r, Story&) {
             EXPECT_NE(r.body.find("textContent"), std::string::npos);
             // Text set through textContent is never parsed as markup, so a name can't become
             // HTML. The word innerHTML must not appear at all, not even in a comment of the
             // script.
             EXPECT_EQ(r.body.find("innerHTML"), std::string::npos);
         }},
        {"the note beside the site that tells the game's page where the API is", "GET",
         fixed("/board.json"), noBody, noHeaders, 200,
         [](const Reply& r, Story&) {
             EXPECT_EQ(r.headers.at("content-type"), "application/json");
             // A path without a host, so it is resolved against wherever the note was fetched
             // from.
             EXPECT_EQ(r.json()["api"], "/api/v1/");
         }},
        {"a game's watch page", "GET",
         [](const Story& s) { return "/watch/" + std::to_string(s.firstId); }, noBody, noHeaders, 200,
         [](const Reply& r, Story&) { EXPECT_NE(r.body.find("/watch.js"), std::string::npos); }},
        {"a watch page of no number", "GET", fixed("/watch/abc"), noBody, noHeaders, 404, nothingMore},
        {"metrics", "GET", fixed("/metrics"), noBody, noHeaders, 200,
         [](const Reply& r, Story&) {
             // The totals follow from the rows above: a, b, c and d were created, which makes 4,
             // and game a was sent again twice under Bob, which makes 2. A new row that posts an
             // accepted game changes these numbers.
             for (const char* line : {"rockblast_board_submissions_total{outcome=\"created\"} 4",
                                      "rockblast_board_submissions_total{outcome=\"duplicate\"} 2",
                                      "rockblast_board_verify_seconds_count", "rockblast_board_queue_depth"})
                 EXPECT_NE(r.body.find(line), std::string::npos) << line << "\n" << r.body;
         }},
    };

    Story story;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Story is read here, just before sending, so each request sees what the rows before
        // it stored.
        Reply r = board.request(c.method, c.target(story), c.body(story), c.headers(story));
        // A wrong status ends the test at once, since later rows rely on this one's effect. A
        // failed ASSERT inside check only leaves that check, and the loop goes on to the next row.
        ASSERT_EQ(r.status, c.status) << r.body;
        c.check(r, story);
    }
}

// Every board process keeps what it took: a second one on the same database sees it.
TEST_P(BoardApi, KeepsEntriesAcrossRestarts) {
    const Replay& a = scriptedGame(11);
    std::string dataDir;
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/board-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dataDir = pattern;
    {
        // A folder passed in is not removed by BoardProcess, so the data survives this block. The
        // test removes it at the end.
        BoardProcess board(boardOptions(database()), {}, dataDir);
        ASSERT_EQ(board.request("POST", "/api/v1/games?name=Ace", replayBytes(a)).status, 201);
        // Zero means the board ended by itself after SIGTERM. A board that had to be killed gives
        // an empty optional, which does not equal 0.
        EXPECT_EQ(board.stop(), 0);
    }
    // For PostgreSQL, database() returns the URL it made for the first board, so both processes
    // use one database.
    BoardProcess again(boardOptions(database()), {}, dataDir);
    Reply r = again.request("GET", "/api/v1/board");
    ASSERT_EQ(r.json()["entries"].size(), 1u) << r.body;
    EXPECT_EQ(r.json()["entries"][0]["name"], "Ace");
    // A different game for Ace without the key is refused, which shows that the claim was stored
    // and not just held in memory.
    EXPECT_EQ(again.request("POST", "/api/v1/games?name=Ace", replayBytes(scriptedGame(12))).status, 401);
    again.stop();
    std::filesystem::remove_all(dataDir);
}

// A board file of the schema before the boards were read in their own order from indexes of
// their own is brought forward when a newer board opens it: the board, the ranks and the names'
// keys stay.
TEST(BoardSchema, AnOlderSqliteFileIsBroughtForward) {
    // Builds the old file by letting the current board write one, then undoing the schema changes
    // by SQL. When the schema moves on again, the statements below must undo the new steps too.
    char pattern[] = "/tmp/board-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dataDir = pattern;
    std::string aceKey;
    json listed;
    {
        BoardProcess board(boardOptions(), {}, dataDir);
        Reply ace = board.request("POST", "/api/v1/games?name=Ace", replayBytes(scriptedGame(11)));
        ASSERT_EQ(ace.status, 201) << ace.body;
        // Kept to prove later that the key still opens the name after the upgrade.
        aceKey = ace.json()["key"];
        ASSERT_EQ(board.request("POST", "/api/v1/games?name=Bo", replayBytes(scriptedGame(12))).status, 201);
        ASSERT_EQ(board.request("POST", "/api/v1/games?name=Cy", replayBytes(scriptedGame(13))).status, 201);
        // The whole answer is kept, so the comparison after the upgrade covers ids, order, ranks
        // and dates as well as names.
        listed = board.request("GET", "/api/v1/board").json();
        // The board must have ended before the file is opened here, so nothing else is using it
        // while its tables change.
        EXPECT_EQ(board.stop(), 0);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir + "/board.sqlite").c_str(), &db), SQLITE_OK);
    // The indexes are dropped before the column because SQLite refuses to drop a column that an
    // index uses. user_version is a number SQLite keeps in the file for the application; setting
    // it to 2 marks the file as the older schema.
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP INDEX bests_by_board; DROP INDEX games_by_board; CREATE INDEX "
                           "bests_by_rank ON bests (score, submitted_at, game_id); "
                           "ALTER TABLE games DROP COLUMN live; PRAGMA user_version = 2;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the next board starts, so this connection holds no lock on the file.
    sqlite3_close(db);

    BoardProcess again(boardOptions(), {}, dataDir);
    EXPECT_EQ(again.request("GET", "/api/v1/board").json(), listed);
    Reply more = again.request("POST", "/api/v1/games?name=Ace", replayBytes(scriptedGame(14)),
                               {"Authorization: Bearer " + aceKey});
    ASSERT_EQ(more.status, 201) << more.body;
    // Its rank counts the other names' bests ahead of it, whether or not it is Ace's best.
    json board = again.request("GET", "/api/v1/board").json();
    // Ace's new game adds no row, since the board lists each name once.
    ASSERT_EQ(board["entries"].size(), 3u) << board.dump();
    int64_t score = more.json()["score"], id = more.json()["id"], ahead = 0;
    // Counts the other names that stand ahead: a higher score, or the same score with a smaller
    // id. If the new game has score 500 and id 4, and the others have 700 with id 2 and 500 with
    // id 3, both are ahead and the rank must be 3.
    for (const json& entry : board["entries"])
        ahead += entry["name"] != "Ace" &&
                 (entry["score"] > score || (entry["score"] == score && entry["id"] < id));
    EXPECT_EQ(more.json()["rank"], ahead + 1) << board.dump();
    again.stop();
    std::filesystem::remove_all(dataDir);
}

// Many clients at once send the same game, or claim the same new name with different games: one
// entry, one claim.
TEST_P(BoardApi, ConcurrentSubmissionsMakeOneEntry) {
    // One board serves twelve client threads: eight send the same game under different names, four
    // claim one name with different games. request is const and opens its own connection, so the
    // threads can share the object.
    BoardProcess board(boardOptions(database()));
    const std::string same = replayBytes(scriptedGame(11));
    // These must differ from each other and from the shared game; otherwise a claim could be
    // answered 200 as a duplicate and not 201 or 401.
    const std::string games[] = {replayBytes(scriptedGame(12)), replayBytes(scriptedGame(13)),
                                 replayBytes(scriptedGame(15)), replayBytes(scriptedGame(16))};
    constexpr int Clients = 8;
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed and the vectors never reallocate.
    std::vector<Reply> sameGame(Clients), sameName(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([&, i] {
            // The index is captured by value; by reference, a thread could see the loop's later
            // value.
            sameGame[i] = board.request("POST", "/api/v1/games?name=Racer" + std::to_string(i), same);
        });
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&, i] { sameName[i] = board.request("POST", "/api/v1/games?name=Claim", games[i]); });
    // All threads are joined before any reply is read.
    for (std::thread& t : threads)
        t.join();

    int created = 0;
    std::set<int64_t> ids;
    for (const Reply& r : sameGame) {
        ASSERT_TRUE(r.status == 201 || r.status == 200) << r.status << " " << r.body;
        // One client must get 201 and the other seven 200, whichever arrives first. The set below
        // shows that they were all told the same id.
        created += r.status == 201;
        ids.insert(r.json()["id"].get<int64_t>());
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ids.size(), 1u);

    int claims = 0;
    for (const Reply& r : sameName) {
        ASSERT_TRUE(r.status == 201 || r.status == 401) << r.status << " " << r.body;
        claims += r.status == 201;
    }
    EXPECT_EQ(claims, 1) << "only the first game may claim a new name; the others lack its key";
    Reply listed = board.request("GET", "/api/v1/board");
    // One row for whichever Racer came first and one for Claim.
    EXPECT_EQ(listed.json()["entries"].size(), 2u) << listed.body;
}

// Two boards on one PostgreSQL database are one board: what one takes the other shows, and games
// sent to both at once still make one entry and claim a name once.
TEST(BoardOnPostgresql, TwoProcessesShareOneDatabase) {
    std::string url = postgres().newDatabase("two_boards_" + std::to_string(getpid()));
    // Only this process gets the moderator token, so the hiding request below has to go to it.
    BoardProcess first(boardOptions({"--database", url}),
                       {"ROCKBLAST_BOARD_MODERATOR_TOKEN=" + ModeratorToken});
    BoardProcess second(boardOptions({"--database", url}));
    const std::string same = replayBytes(scriptedGame(11));
    const std::string games[] = {replayBytes(scriptedGame(12)), replayBytes(scriptedGame(13)),
                                 replayBytes(scriptedGame(15)), replayBytes(scriptedGame(16))};
    std::vector<Reply> sameGame(6), sameName(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            // Even indexes go to the first board and odd ones to the second, so each process gets
            // three copies of the same game. Uniqueness therefore can't rest on a lock inside one
            // process.
            const BoardProcess& board = i % 2 ? second : first;
            sameGame[i] = board.request("POST", "/api/v1/games?name=Twin" + std::to_string(i), same);
        });
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            const BoardProcess& board = i % 2 ? second : first;
            // The four claims are split two and two, so the name is contested between the
            // processes as well.
            sameName[i] = board.request("POST", "/api/v1/games?name=Shared", games[i]);
        });
    for (std::thread& t : threads)
        t.join();
    int created = 0, claims = 0;
    std::set<int64_t> ids;
    for (const Reply& r : sameGame) {
        ASSERT_TRUE(r.status == 201 || r.status == 200) << r.status << " " << r.body;
        created += r.status == 201;
        ids.insert(r.json()["id"].get<int64_t>());
    }
    for (const Reply& r : sameName) {
        ASSERT_TRUE(r.status == 201 || r.status == 401) << r.status << " " << r.body;
        claims += r.status == 201;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(claims, 1);
    // Compares the raw text, so the two boards must agree on order and formatting too.
    EXPECT_EQ(first.request("GET", "/api/v1/board").body, second.request("GET", "/api/v1/board").body);

    // The set holds the single id that every sender of the shared game was given.
    std::string id = std::to_string(*ids.begin());
    EXPECT_EQ(first.request("DELETE", "/api/v1/games/" + id + "?reason=test", "",
                            {"Authorization: Bearer " + ModeratorToken})
                  .status,
              204);
    // Hidden through the first board, asked for at the second: the 410 shows that the second reads
    // the state from the database.
    EXPECT_EQ(second.request("GET", "/api/v1/games/" + id).status, 410);
}

} // namespace
