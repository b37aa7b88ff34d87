// fault_test.cpp -- the board's faults with the real program and the real databases: killed at
// random moments, its PostgreSQL stopped and started, its disk full, its file damaged, and a
// backup taken while it serves
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "board_process.h"
#include "games.h"
#include "live_chunk.h"
#include "postgres_server.h"
#include "storage/storage.h"

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const Millis AwaitCeiling{30000};

std::vector<std::string> boardOptions(std::vector<std::string> more = {}) {
    std::vector<std::string> o = {"--accept-versions", "test", "--max-ticks", "3000",
                                  "--submissions-per-minute", "1000000", "--workers", "2"};
    o.insert(o.end(), more.begin(), more.end());
    return o;
}

PostgresServer& postgres() {
    static PostgresServer server;
    return server;
}

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/board-fault-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a log that hold part.
int linesWith(const std::string& log, const std::string& part) {
    std::istringstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

struct Finished {
    int status = -1;
    std::string out, err;
};

// The board program run to its end with these arguments (--check, --backup, or a start that must
// fail), its output kept.
Finished runBoard(const std::vector<std::string>& arguments) {
    TempDir outputs;
    std::vector<std::string> args = {BOARD_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string outPath = outputs.path + "/out", errPath = outputs.path + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Finished r;
    int status = 0;
    auto deadline = Clock::now() + scaled(AwaitCeiling);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the board program did not end";
            return r;
        }
        std::this_thread::sleep_for(Millis(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readText(outPath);
    r.err = readText(errPath);
    return r;
}

// Several clients sending distinct games at once, each under a name of its own, until stopped;
// every answer is kept with the game it answers.
class Flood {
  public:
    struct Sent {
        std::string name;
        std::string bytes;
        Reply reply;
        Clock::time_point sentAt;
    };

    Flood(const BoardProcess& board, int clients, std::atomic<uint32_t>& next) {
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([this, &board, &next] {
                while (!stopping) {
                    uint32_t n = next++;
                    Sent s{std::string("G").append(std::to_string(n)), distinctGame(n), {}, Clock::now()};
                    s.reply = board.request("POST", "/api/v1/games?name=" + s.name, s.bytes);
                    std::lock_guard lock(mutex);
                    sent.push_back(std::move(s));
                    changed.notify_all();
                }
            });
    }
    ~Flood() { stop(); }

    void stop() {
        stopping = true;
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }

    // Waits until what has been answered satisfies done; false past the ceiling.
    bool await(const std::function<bool(const std::vector<Sent>&)>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, Clock::now() + scaled(AwaitCeiling), [&] { return done(sent); });
    }
    bool awaitStatus(int status, size_t count) {
        return await([&](const std::vector<Sent>& all) {
            return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const Sent& s) {
                       return s.reply.status == status;
                   })) >= count;
        });
    }

    std::vector<Sent> answers() {
        std::lock_guard lock(mutex);
        return sent;
    }

  private:
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> sent;
    std::vector<std::thread> threads;
};

// Each name's entry on the all-time board (every game here has a name of its own).
std::map<std::string, json> listed(const BoardProcess& board) {
    Reply r = board.request("GET", "/api/v1/board?limit=1000");
    EXPECT_EQ(r.status, 200) << r.body;
    std::map<std::string, json> byName;
    const json answer = r.json();
    for (const json& e : answer["entries"])
        byName[e["name"].get<std::string>()] = e;
    return byName;
}

void expectStoreUnavailable(const Reply& r) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_TRUE(r.headers.count("retry-after")) << r.body;
    // The store's own words stay in the log.
    EXPECT_EQ(r.body.find("sqlite"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("database"), std::string::npos) << r.body;
}

// Killed at random moments while games pour in: after each restart every game answered 201 is
// there with the bytes sent, any game that got no answer is there whole or not at all, and SQLite
// finds the file sound.
// Kills the board at random moments of a flood of distinct games, 20 times, and checks after each
// restart that every game answered 201 is there with the bytes sent. `database` is a postgresql://
// URL, or empty for the SQLite file in a folder of the test's own, which --check also reads.
void killedDuringFloods(const std::string& database) {
    constexpr int Kills = 20;
    TempDir data;
    const std::vector<std::string> options = boardOptions(database.empty() ? std::vector<std::string>{}
                                                                           : std::vector<std::string>{"--database", database});
    std::atomic<uint32_t> next{0};
    std::map<std::string, std::string> sentBytes; // every game sent, by name
    std::map<std::string, int64_t> acknowledged;  // the id of each game answered 201, by name
    std::set<std::string> compared;               // entries whose replay has been fetched
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    std::mt19937 random(seed);
    std::vector<Millis> starts;
    size_t unanswered = 0;
    for (int round = 0; round <= Kills; ++round) {
        SCOPED_TRACE("after kill " + std::to_string(round) + " (random seed " + std::to_string(seed) + ")");
        BoardProcess board(options, {}, database.empty() ? data.path : "");
        starts.push_back(board.startTime());
        std::map<std::string, json> entries = listed(board);
        for (const auto& [name, id] : acknowledged) {
            ASSERT_TRUE(entries.count(name)) << name << " was answered 201 and is gone";
            EXPECT_EQ(entries[name]["id"], id) << name;
        }
        for (const auto& [name, entry] : entries) {
            ASSERT_TRUE(sentBytes.count(name)) << name;
            if (!compared.insert(name).second)
                continue;
            Reply replay = board.request("GET", "/api/v1/games/" + std::to_string(entry["id"].get<int64_t>()) + "/replay");
            EXPECT_EQ(replay.status, 200);
            EXPECT_TRUE(replay.body == sentBytes[name]) << name << " is not the game sent";
        }
        if (round == Kills) {
            EXPECT_EQ(board.stop(), 0);
            break;
        }
        Flood flood(board, 3, next);
        ASSERT_TRUE(flood.awaitStatus(201, 1)) << "no game was taken";
        std::this_thread::sleep_for(Millis(std::uniform_int_distribution<int>(0, 150)(random)));
        board.kill();
        flood.stop();
        for (const Flood::Sent& s : flood.answers()) {
            sentBytes[s.name] = s.bytes;
            if (s.reply.status == 201)
                acknowledged[s.name] = s.reply.json()["id"].get<int64_t>();
            else
                ++unanswered;
            // A game is kept and answered, or the answer is cut off by the kill.
            EXPECT_TRUE(s.reply.status == 201 || s.reply.status == 0) << s.reply.status << " " << s.reply.body;
        }
        if (database.empty()) {
            Finished check = runBoard({"--check", "--data", data.path});
            ASSERT_EQ(check.status, 0) << check.out << check.err;
        }
    }
    std::sort(starts.begin(), starts.end());
    std::printf("%s, %d kills: %zu games answered 201, all found after each restart; %zu in flight at a kill, "
                "%zu of them kept whole; start to listening %lld ms at the median, %lld ms at most\n",
                database.empty() ? "SQLite" : "PostgreSQL", Kills, acknowledged.size(), unanswered, compared.size() - acknowledged.size(),
                static_cast<long long>(starts[starts.size() / 2].count()),
                static_cast<long long>(starts.back().count()));
    // Each start is meant to take well under a second; the ceiling is only for a stuck one.
    EXPECT_LT(starts.back(), scaled(Millis(10000)));
}

TEST(BoardFaults, EveryAcknowledgedGameOutlivesAKill) {
    killedDuringFloods("");
}

TEST(BoardFaults, EveryAcknowledgedGameOutlivesAKillOnPostgresql) {
    killedDuringFloods(postgres().newDatabase("killed_" + std::to_string(getpid())));
}

// The board's PostgreSQL shut down and started again while games pour in: 503 with Retry-After
// meanwhile (never a 500, never a hang), one line in the log as the fault starts and one as it
// clears, and games taken again without a restart.
TEST(BoardFaults, PostgresqlStoppedAndStartedUnderLoad) {
    PostgresServer& server = postgres();
    std::string url = server.newDatabase("outage_" + std::to_string(getpid()));
    TempDir logs;
    const std::string log = logs.path + "/board.log";
    BoardProcess board(boardOptions({"--database", url}), {}, "", log);
    std::atomic<uint32_t> next{1000000};
    Flood flood(board, 3, next);
    ASSERT_TRUE(flood.awaitStatus(201, 3));

    server.stop();
    ASSERT_TRUE(flood.awaitStatus(503, 10)) << "no 503 while the database was down";
    Reply health = board.request("GET", "/healthz");
    EXPECT_EQ(health.status, 503) << health.body;
    EXPECT_TRUE(health.headers.count("retry-after"));

    server.start();
    const auto back = Clock::now();
    Clock::time_point firstTaken;
    ASSERT_TRUE(flood.await([&](const std::vector<Flood::Sent>& all) {
        for (const Flood::Sent& s : all) {
            if (s.sentAt >= back && s.reply.status == 201) {
                firstTaken = Clock::now();
                return true;
            }
        }
        return false;
    })) << "no game taken after the database came back";
    flood.stop();

    size_t taken = 0, refused = 0;
    std::set<std::string> kept;
    for (const Flood::Sent& s : flood.answers()) {
        if (s.reply.status == 201) {
            ++taken;
            kept.insert(s.name);
            continue;
        }
        ++refused;
        expectStoreUnavailable(s.reply);
    }
    std::map<std::string, json> entries = listed(board);
    for (const std::string& name : kept)
        EXPECT_TRUE(entries.count(name)) << name << " was answered 201 and is gone";
    EXPECT_EQ(board.request("GET", "/healthz").status, 200);
    EXPECT_EQ(board.stop(), 0) << "the board did not end as asked\n" << readText(log);
    std::string text = readText(log);
    EXPECT_EQ(linesWith(text, "the store is failing"), 1) << text;
    EXPECT_EQ(linesWith(text, "the store answers again"), 1) << text;
    std::printf("database down and up under load: %zu games taken, %zu answered 503; the first game "
                "sent after its return was taken %lld ms after it\n",
                taken, refused,
                static_cast<long long>(std::chrono::duration_cast<Millis>(firstTaken - back).count()));
}

// Fills the file system at path to its last byte.
void fill(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> block(64 * 1024, 'x');
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
}

// The board's data on a small file system of the test's own, filled to its last byte: games are
// answered 503 with one line in the log, none is half kept, and the board takes games again once
// space is freed.
TEST(BoardFaults, AFullDiskRefusesGamesUntilSpaceIsFreed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system for the board's data needs root";
    TempDir mountPoint, logs;
    if (mount("tmpfs", mountPoint.path.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint.path};
    const std::string log = logs.path + "/board.log";
    BoardProcess board(boardOptions(), {}, mountPoint.path, log);
    uint32_t n = 2000000;
    std::set<std::string> kept;
    auto send = [&] {
        std::string name = "D" + std::to_string(n);
        Reply r = board.request("POST", "/api/v1/games?name=" + name, distinctGame(n++));
        if (r.status == 201)
            kept.insert(name);
        return r;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(send().status, 201);
    // A live game opened before the disk fills: its first chunk comes while it is full.
    Replay played;
    std::string error;
    const std::string playedBytes = distinctGame(n + 1000);
    ASSERT_TRUE(decodeReplay(reinterpret_cast<const uint8_t*>(playedBytes.data()), playedBytes.size(), played, error)) << error;
    auto asText = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    LiveCutter cutter;
    const std::string chunk = asText(cutter.cut(played));
    Reply opened = board.request("POST", "/api/v1/live?name=Liv", asText(LiveCutter::opening(played)));
    ASSERT_EQ(opened.status, 201) << opened.body;
    const std::string chunkPath = "/api/v1/live/" + std::to_string(opened.json()["id"].get<int64_t>()) + "/chunks?seq=1";
    const std::vector<std::string> bearer = {"Authorization: Bearer " + opened.json()["token"].get<std::string>()};

    const std::string filler = mountPoint.path + "/filler";
    fill(filler);
    for (int i = 0; i < 5; ++i)
        expectStoreUnavailable(send());
    expectStoreUnavailable(board.request("POST", chunkPath, chunk, bearer));
    EXPECT_EQ(board.request("GET", "/healthz").status, 503);
    EXPECT_EQ(board.request("GET", "/api/v1/board").status, 200) << "reads go on while the disk is full";
    std::string text = readText(log);
    EXPECT_EQ(linesWith(text, "the store is failing"), 1) << text;
    EXPECT_EQ(linesWith(text, "full"), 1) << text;

    fs::remove(filler);
    Reply again = send();
    for (auto deadline = Clock::now() + scaled(AwaitCeiling); again.status != 201 && Clock::now() < deadline;)
        again = send();
    EXPECT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(board.request("GET", "/healthz").status, 200);
    Reply chunkKept = board.request("POST", chunkPath, chunk, bearer);
    EXPECT_EQ(chunkKept.status, 204) << chunkKept.body;
    std::map<std::string, json> entries = listed(board);
    std::set<std::string> names;
    for (const auto& [name, entry] : entries)
        names.insert(name);
    EXPECT_EQ(names, kept) << "a game refused for want of space was kept, or one taken is gone";
    EXPECT_EQ(board.stop(), 0);
    text = readText(log);
    EXPECT_EQ(linesWith(text, "the store is failing"), 1) << text;
    EXPECT_EQ(linesWith(text, "the store answers again"), 1) << text;
    EXPECT_EQ(runBoard({"--check", "--data", mountPoint.path}).status, 0);
}

// A board's file with three games, closed, its log folded into it.
void boardWithGames(const std::string& dataDir) {
    {
        BoardProcess board(boardOptions(), {}, dataDir);
        for (uint32_t n = 0; n < 3; ++n)
            ASSERT_EQ(board.request("POST", "/api/v1/games?name=S" + std::to_string(n), distinctGame(3000000 + n)).status, 201);
        ASSERT_EQ(board.stop(), 0);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(sqliteFile(dataDir).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The first byte of the page that holds the root of the games table, and the page's size.
std::pair<off_t, size_t> gamesRootPage(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
                       "WHERE name = 'games'",
                       -1, &s, nullptr);
    std::pair<off_t, size_t> page{0, 0};
    if (sqlite3_step(s) == SQLITE_ROW) {
        auto size = static_cast<size_t>(sqlite3_column_int64(s, 1));
        page = {static_cast<off_t>((sqlite3_column_int64(s, 0) - 1) * static_cast<int64_t>(size)), size};
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return page;
}

void overwrite(const std::string& file, off_t at, const std::string& bytes) {
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Damage the start can see (the header, the schema) keeps the board from starting, with one line
// naming the file; damage deeper in is --check's to find. --check says one line either way.
TEST(BoardFaults, ADamagedFileIsRefusedAtStartAndByCheck) {
    TempDir sound;
    boardWithGames(sound.path);
    Finished fine = runBoard({"--check", "--data", sound.path});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_TRUE(oneLine(fine.out)) << fine.out;
    EXPECT_NE(fine.out.find(sqliteFile(sound.path) + ": sound, 3 games"), std::string::npos) << fine.out;

    struct Damage {
        const char* what;
        std::function<void(const std::string& file)> apply;
        bool seenAtStart;
    };
    const std::vector<Damage> damages = {
        {"its header overwritten",
         [](const std::string& file) { overwrite(file, 0, std::string(100, 'R')); }, true},
        {"its schema overwritten",
         [](const std::string& file) { overwrite(file, 100, std::string(400, '\xee')); }, true},
        {"the games' first page overwritten",
         [](const std::string& file) {
             auto [at, size] = gamesRootPage(file);
             ASSERT_GT(at, 0);
             overwrite(file, at, std::string(size, '\xee'));
         },
         false},
        {"cut short by a page",
         [](const std::string& file) { fs::resize_file(file, fs::file_size(file) - 4096); }, false},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TempDir data;
        fs::copy_file(sqliteFile(sound.path), sqliteFile(data.path));
        const std::string file = sqliteFile(data.path);
        d.apply(file);
        if (d.seenAtStart) {
            Finished start = runBoard({"--listen", "127.0.0.1:0", "--data", data.path});
            EXPECT_EQ(start.status, 1);
            EXPECT_TRUE(oneLine(start.err)) << start.err;
            EXPECT_NE(start.err.find(file), std::string::npos) << start.err;
            EXPECT_EQ(start.out.find("listening"), std::string::npos) << start.out;
        }
        Finished check = runBoard({"--check", "--data", data.path});
        EXPECT_EQ(check.status, 1);
        EXPECT_TRUE(oneLine(check.err)) << check.err;
        EXPECT_NE(check.err.find(file + " is damaged"), std::string::npos) << check.err;
    }
}

// Damage met while serving: every request that reads it is answered 503 with Retry-After (never a
// 500, never a partial board), nothing more is stored, and the log says so once, naming the file.
TEST(BoardFaults, DamageMetInServiceIsAnswered503AndLoggedOnce) {
    TempDir data, logs;
    boardWithGames(data.path);
    const std::string file = sqliteFile(data.path);
    auto [at, size] = gamesRootPage(file);
    ASSERT_GT(at, 0);
    overwrite(file, at, std::string(size, '\xee'));

    const std::string log = logs.path + "/board.log";
    BoardProcess board(boardOptions(), {}, data.path, log);
    for (int round = 0; round < 2; ++round) {
        for (const char* target : {"/api/v1/board", "/api/v1/board?period=day", "/api/v1/games/1",
                                   "/api/v1/games/2/replay", "/api/v1/players/S1"}) {
            SCOPED_TRACE(target);
            expectStoreUnavailable(board.request("GET", target));
        }
        expectStoreUnavailable(board.request("POST", "/api/v1/games?name=New" + std::to_string(round),
                                             distinctGame(3100000 + static_cast<uint32_t>(round))));
    }
    EXPECT_EQ(board.request("GET", "/healthz").status, 503);
    EXPECT_EQ(board.stop(), 0);
    std::string text = readText(log);
    EXPECT_EQ(linesWith(text, file), 1) << text;
    EXPECT_EQ(linesWith(text, "damaged"), 1) << text;
    EXPECT_EQ(runBoard({"--check", "--data", data.path}).status, 1);
}

// A backup taken while games pour in holds every game answered 201 before it began, and a board
// started on it serves them; the board's own file is never written over.
TEST(BoardFaults, ABackupTakenWhileServingHoldsEveryGameKeptBeforeIt) {
    TempDir data, copy;
    BoardProcess board(boardOptions(), {}, data.path);
    std::atomic<uint32_t> next{4000000};
    Flood flood(board, 2, next);
    ASSERT_TRUE(flood.awaitStatus(201, 5));
    std::map<std::string, std::pair<int64_t, std::string>> before; // name: id and bytes
    for (const Flood::Sent& s : flood.answers()) {
        if (s.reply.status == 201)
            before[s.name] = {s.reply.json()["id"].get<int64_t>(), s.bytes};
    }
    const std::string backup = copy.path + "/board.sqlite";
    Finished copied = runBoard({"--data", data.path, "--backup", backup});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_TRUE(oneLine(copied.out)) << copied.out;
    ASSERT_TRUE(flood.awaitStatus(201, before.size() + 3)) << "the flood stopped during the backup";
    flood.stop();

    Finished over = runBoard({"--data", data.path, "--backup", sqliteFile(data.path)});
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(oneLine(over.err)) << over.err;
    EXPECT_NE(over.err.find("refusing"), std::string::npos) << over.err;
    EXPECT_FALSE(fs::exists(sqliteFile(data.path) + ".partial"));
    EXPECT_EQ(board.stop(), 0);
    EXPECT_EQ(runBoard({"--check", "--data", data.path}).status, 0);

    BoardProcess restored(boardOptions(), {}, copy.path);
    std::map<std::string, json> entries = listed(restored);
    for (const auto& [name, game] : before) {
        ASSERT_TRUE(entries.count(name)) << name << " was kept before the backup and is not in it";
        EXPECT_EQ(entries[name]["id"], game.first);
        EXPECT_TRUE(restored.request("GET", "/api/v1/games/" + std::to_string(game.first) + "/replay").body ==
                    game.second)
            << name;
    }
    std::printf("backup while serving: %zu games kept before it, %zu in the copy\n", before.size(),
                entries.size());
}

// The board's threads, each traced once strace has them all.
bool allTraced(pid_t pid) {
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::string status = readText(task.path().string() + "/status");
        size_t at = status.find("TracerPid:");
        if (at == std::string::npos || std::atoi(status.c_str() + at + 10) == 0)
            return false;
    }
    return true;
}

// The log of a game's commit reaches the disk (fdatasync or fsync of the board's -wal file)
// before the 201 that answers it is sent: "kept" survives a power cut, not only a crash.
TEST(BoardFaults, AGameIsOnDiskBeforeItIsAnsweredKept) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed (tools/board_packages.txt lists it)";
    BoardProcess board(boardOptions());
    ASSERT_EQ(board.request("POST", "/api/v1/games?name=First", distinctGame(5000000)).status, 201);
    TempDir traces;
    const std::string trace = traces.path + "/trace";
    std::vector<std::string> args = {"/usr/bin/strace", "-f", "-y", "-s", "16", "-o", trace,
                                     "-e", "trace=fsync,fdatasync,write,writev,sendto,sendmsg",
                                     "-p", std::to_string(board.pid())};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t tracer = fork();
    if (tracer == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto deadline = Clock::now() + scaled(AwaitCeiling);
    while (!allTraced(board.pid()) && Clock::now() < deadline)
        std::this_thread::sleep_for(Millis(10));
    bool traced = allTraced(board.pid());
    Reply kept = board.request("POST", "/api/v1/games?name=Second", distinctGame(5000001));
    kill(tracer, SIGINT);
    int status = 0;
    waitpid(tracer, &status, 0);
    ASSERT_TRUE(traced) << "strace did not attach to the board";
    ASSERT_EQ(kept.status, 201) << kept.body;

    std::istringstream lines(readText(trace));
    bool synced = false, answered = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("HTTP/1.1 201") != std::string::npos) {
            answered = true;
            break;
        }
        synced = synced || ((line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos) &&
                            line.find("board.sqlite-wal") != std::string::npos);
    }
    EXPECT_TRUE(answered) << "the trace holds no 201";
    EXPECT_TRUE(synced) << "the 201 was sent before the game's log reached the disk";
}

} // namespace
