// client_test.cpp -- the real rockblast's board commands against a real board on loopback, and
// against a small fake one for the answers of a busy board (stand_in_boards.h)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "board_process.h"
#include "games.h"
#include "stand_in_boards.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A home of the program's own: its data and settings folders, nothing of the test's.
class Home {
  public:
    Home() {
        char pattern[] = "/tmp/rockblast-client-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~Home() { fs::remove_all(root); }
    std::string data() const { return root + "/data/rockblast"; }
    std::string config() const { return root + "/config/rockblast/rockblast.conf"; }
    std::string keys() const { return data() + "/keys.txt"; }

    // Runs the program with these options (and extra NAME=value settings), without a shell;
    // waits for its end within the scaled ceiling.
    ProgramRun run(const std::vector<std::string>& options,
                   const std::vector<std::string>& settings = {}) const {
        std::vector<std::string> args = {ROCKBLAST_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("ROCKBLAST_BOARD=", 0) != 0 && s.rfind("XDG_", 0) != 0 &&
                s.rfind("HOME=", 0) != 0 && s.rfind("DISPLAY=", 0) != 0)
                env.push_back(s);
        }
        env.push_back("HOME=" + root);
        env.push_back("XDG_DATA_HOME=" + root + "/data");
        env.push_back("XDG_CONFIG_HOME=" + root + "/config");
        env.insert(env.end(), settings.begin(), settings.end());
        auto pointers = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (std::string& s : v)
                p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        std::vector<char*> argv = pointers(args), envp = pointers(env);
        std::string outPath = root + "/stdout", errPath = root + "/stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ProgramRun r;
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + scaled(Millis(120000));
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end";
                return r;
            }
            std::this_thread::sleep_for(Millis(10));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readText(outPath);
        r.err = readText(errPath);
        return r;
    }

    // Every file of the data folder with its bytes: what a failure must leave as it was.
    std::map<std::string, std::string> kept() const {
        std::map<std::string, std::string> files;
        if (fs::exists(data()))
            for (const auto& f : fs::directory_iterator(data()))
                files[f.path().filename().string()] = readText(f.path().string());
        return files;
    }

    std::string root;
};

std::string gameFile(const Home& home, uint32_t seed, const std::string& bytes = "") {
    std::string path = home.root + "/game-" + std::to_string(seed) + ".rbr";
    writeText(path, bytes.empty() ? replayBytes(scriptedGame(seed)) : bytes);
    return path;
}

std::string boardUrl(unsigned short port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

} // namespace

// A game goes on the board: rank and link printed, the new name's key kept readable by the
// player alone. The next game under that name, spelt in other case, is taken with the key; the
// first game sent again is on the board already; the table's best game goes with --best; and
// --world lists the name once, with its best game.
TEST(BoardCommands, SubmitRanksKeepsTheKeyAndLists) {
    BoardProcess board({"--accept-versions", "test"});
    Home home;
    std::string url = boardUrl(board.port());
    std::string first = gameFile(home, 21);

    ProgramRun r = home.run({"--submit", first, "--name", "Ace Pilot", "--board", url});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rank 1  " + url + "/watch/1\n"), std::string::npos) << r.out;
    std::string keys = readText(home.keys());
    ASSERT_EQ(keys.rfind("Ace Pilot ", 0), 0u) << keys;
    EXPECT_EQ(keys.size(), std::string("Ace Pilot \n").size() + 64) << keys;
    struct stat info {};
    ASSERT_EQ(stat(home.keys().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(r.out.find(keys.substr(10, 64)), std::string::npos) << "the key was printed";

    r = home.run({"--submit", gameFile(home, 22), "--name", "ACE PILOT", "--board", url});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(url + "/watch/2\n"), std::string::npos) << r.out;
    EXPECT_EQ(readText(home.keys()), keys) << "a key the name already had changed";

    r = home.run({"--submit", first, "--board", url}); // the one name kept is taken
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/watch/1  (the board already had this game)\n"), std::string::npos)
        << r.out;

    writeText(home.data() + "/best-1.rbr", replayBytes(scriptedGame(23)));
    writeText(home.data() + "/scores.txt", "ROCKBLAST scores 1\n"
                                           "9999 3 2026-12-17 14:30 best-1.rbr\n");
    r = home.run({"--submit", "--best", "--name", "Ace Pilot"}, {"ROCKBLAST_BOARD=" + url});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(url + "/watch/3\n"), std::string::npos) << r.out;

    r = home.run({"--world", "--board", url});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t row = r.out.find("Ace Pilot");
    ASSERT_NE(row, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ace Pilot", row + 1), std::string::npos) << "one row a name:\n" << r.out;
    EXPECT_EQ(r.out.rfind("   1  Ace Pilot", row), row - 6) << r.out;
}

// The board is found from --board, else ROCKBLAST_BOARD, else the settings file; with none
// nothing is sent, and the command line is wrong.
TEST(BoardCommands, FindsTheBoardByOptionEnvironmentOrSettings) {
    BoardProcess board({"--accept-versions", "test"});
    DeadPort dead;
    Home home;
    std::string url = boardUrl(board.port());
    writeText(home.config(),
              "# my board\nboard = " + boardUrl(dead.port) + "\n  board =  " + url + "/  \n");
    EXPECT_EQ(home.run({"--world"}).status, 0);
    EXPECT_EQ(home.run({"--world"}, {"ROCKBLAST_BOARD=" + boardUrl(dead.port)}).status, 3);
    EXPECT_EQ(
        home.run({"--world", "--board", url}, {"ROCKBLAST_BOARD=" + boardUrl(dead.port)}).status,
        0);
    fs::remove(home.config());
    ProgramRun r = home.run({"--world"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no board"), std::string::npos) << r.err;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
}

// Each failure gets one line on standard error, its status, nothing on standard output, and
// leaves every kept file as it was.
TEST(BoardCommands, EachFailureGetsOneLineAndItsStatus) {
    BoardProcess board({"--accept-versions", "test"});
    DeadPort dead;
    FakeBoard rated(busyAnswer(429, "30"));
    FakeBoard queueFull(busyAnswer(503, "5"));
    std::string url = boardUrl(board.port());

    // The name "Ace" is claimed by another player, whose key this home does not have.
    Home other;
    ASSERT_EQ(other.run({"--submit", gameFile(other, 31), "--name", "Ace", "--board", url}).status,
              0);

    Home home;
    std::string game = gameFile(home, 32);
    std::string forged = gameFile(home, 33, forgedScore(scriptedGame(33)));
    writeText(home.keys(), "Kept Name 0123456789abcdef0123456789abcdef\n"
                           "Other 0123456789abcdef0123456789abcdee\n");
    writeText(home.data() + "/scores.txt", "ROCKBLAST scores 1\n");
    std::map<std::string, std::string> before = home.kept();

    struct Case {
        const char* what;
        std::vector<std::string> options;
        int status;
        std::string line; // found in the one line
    };
    const Case cases[] = {
        {"board down",
         {"--submit", game, "--name", "Bo", "--board", boardUrl(dead.port)},
         3,
         "cannot be reached"},
        {"TLS refused",
         {"--submit", game, "--name", "Bo", "--board",
          "https://127.0.0.1:" + std::to_string(board.port())},
         3,
         "TLS refused"},
        {"over its rate",
         {"--submit", game, "--name", "Bo", "--board", boardUrl(rated.port)},
         3,
         "busy (HTTP 429); try again after 30 seconds"},
        {"queue full",
         {"--submit", game, "--name", "Bo", "--board", boardUrl(queueFull.port)},
         3,
         "busy (HTTP 503); try again after 5 seconds"},
        {"world when busy", {"--world", "--board", boardUrl(queueFull.port)}, 3, "HTTP 503"},
        {"forged score",
         {"--submit", forged, "--name", "Bo", "--board", url},
         1,
         "refused the game: the game played back differs"},
        {"claimed name",
         {"--submit", game, "--name", "ACE", "--board", url},
         1,
         "(no key for ACE in " + home.keys() + ")"},
        {"bad name",
         {"--submit", game, "--name", "<b>x</b>", "--board", url},
         1,
         "refused the game"},
        {"no game kept",
         {"--submit", "--best", "--name", "Bo", "--board", url},
         1,
         "no games kept"},
        {"no such file",
         {"--submit", home.root + "/none.rbr", "--name", "Bo", "--board", url},
         1,
         "none.rbr"},
        {"no name", {"--submit", game, "--board", url}, 2, "--name"},
        {"not a web address",
         {"--world", "--board", "ftp://127.0.0.1/"},
         2,
         "no http:// or https://"},
        {"no file", {"--submit"}, 2, "--submit needs"},
        {"an option for the file", {"--submit", "--name", "Bo"}, 2, "--submit needs a file"},
        {"replay not on the board", {"--replay", url + "/watch/999"}, 1, "HTTP 404"},
        {"replay, board down",
         {"--replay", boardUrl(dead.port) + "/watch/1"},
         3,
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = home.run(c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(oneLine(c.status == 2 ? r.err.substr(0, r.err.find('\n') + 1) : r.err))
            << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(home.kept(), before);
    }
    // Nothing of the refused games reached the board.
    EXPECT_EQ(board.request("GET", "/api/v1/games/2").status, 404);
}

// A replay fetched by its link reads no more than the reader's limit.
TEST(BoardCommands, ReplayFetchStopsAtTheReadersLimit) {
    std::string body((4u << 20) + 1, 'x');
    FakeBoard huge("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body);
    Home home;
    ProgramRun r = home.run({"--replay", boardUrl(huge.port) + "/watch/1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("larger than 4194304 bytes"), std::string::npos) << r.err;
}

TEST(BoardCommands, VersionIsPrinted) {
    Home home;
    ProgramRun r = home.run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "rockblast " ROCKBLAST_VERSION "\n");
}
