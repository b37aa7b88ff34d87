// wine_board_test.cpp -- rockblast.exe's world board commands under Wine, against a real
// rockblast-board on loopback and against stand-ins for a board that is down, busy or too generous
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "games.h"
#include "stand_in_boards.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string boardProgram = BOARD_PROGRAM;
const std::string wineDir = ROCKBLAST_WINE_DIR;
const std::string prefixDir = wineDir + "/prefix";
const std::string homeDir = wineDir + "/home-board";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The C runtime writes text with CR LF line ends; the tests read LF.
std::string withoutReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with the test's settings (Wine's among them) and these extra NAME=value ones;
// waits for its end within the scaled ceiling. No display: the text commands open no window.
ProgramRun runProgram(std::vector<std::string> args, const std::vector<std::string>& settings = {},
                      Millis ceiling = Millis(120000)) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s = *e;
        std::string name = s.substr(0, s.find('='));
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Loopback only, and nothing the test's own environment says about boards or displays.
        if (name != "ROCKBLAST_BOARD" && name != "DISPLAY" && name != "WAYLAND_DISPLAY" &&
            lower.find("proxy") == std::string::npos)
            env.push_back(s);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    auto pointers = [](std::vector<std::string>& v) {
        std::vector<char*> p;
        for (std::string& s : v)
            p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    std::string outPath = wineDir + "/board-stdout", errPath = wineDir + "/board-stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProgramRun r;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + scaled(ceiling);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << args.front() << " did not end";
            return r;
        }
        std::this_thread::sleep_for(Millis(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = withoutReturns(readText(outPath));
    r.err = withoutReturns(readText(errPath));
    return r;
}

// A Windows program, or one of Wine's own, under Wine.
ProgramRun runUnderWine(const std::vector<std::string>& programAndOptions,
                        const std::vector<std::string>& settings = {},
                        Millis ceiling = Millis(120000)) {
    std::vector<std::string> args = {ROCKBLAST_WINE_LOADER};
    args.insert(args.end(), programAndOptions.begin(), programAndOptions.end());
    return runProgram(args, settings, ceiling);
}

// Ends every Wine process of the prefix, and the server with them.
void stopWine() {
    runProgram({"wineserver", "-k"}, {}, Millis(30000));
    runProgram({"wineserver", "-w"}, {}, Millis(30000));
}

// The Wine settings of every run, the prefix the other Wine tests use (made here when this test
// runs first), and %APPDATA%\ROCKBLAST inside it.
class WineForBoards : public ::testing::Environment {
  public:
    void SetUp() override {
        fs::create_directories(homeDir);
        setenv("WINEPREFIX", prefixDir.c_str(), 1);
        std::string loader = ROCKBLAST_WINE_LOADER;
        if (loader.ends_with("wine64"))
            setenv("WINELOADER", loader.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        setenv("HOME", homeDir.c_str(), 1);
        if (!fs::exists(prefixDir + "/system.reg")) {
            ProgramRun boot = runUnderWine({"wineboot", "-i"}, {}, Millis(150000));
            ASSERT_EQ(boot.status, 0) << "wineboot did not finish: " << boot.err;
            stopWine();
        }
    }
    void TearDown() override { stopWine(); }
};

const auto* const wineForBoards = ::testing::AddGlobalTestEnvironment(new WineForBoards);

std::string boardUrl(unsigned short port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

class WineBoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (boardProgram.empty() || !fs::exists(boardProgram))
            GTEST_SKIP() << "no board program at \"" << boardProgram
                         << "\": build the release build's rockblast-board first "
                            "(tools/run_tests.sh does before the Windows tests)";
        // %APPDATA% of the prefix's one user, emptied of the game's folder: the program starts
        // with no keys, no settings and no games.
        fs::path users = prefixDir + "/drive_c/users";
        for (const auto& user : fs::directory_iterator(users))
            if (user.path().filename() != "Public" &&
                fs::exists(user.path() / "AppData" / "Roaming"))
                data = (user.path() / "AppData" / "Roaming" / "ROCKBLAST").string();
        ASSERT_FALSE(data.empty()) << "no user's AppData\\Roaming in " << users;
        fs::remove_all(data);
    }

    ProgramRun run(const std::vector<std::string>& options,
                   const std::vector<std::string>& settings = {}) {
        std::vector<std::string> args = {ROCKBLAST_WINE_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        return runUnderWine(args, settings);
    }

    // A scripted game as a file, by the name the program is given: on drive Z:, Wine's root.
    std::string gameFile(uint32_t seed, const std::string& bytes = "") {
        std::string path = homeDir + "/game-" + std::to_string(seed) + ".rbr";
        writeText(path, bytes.empty() ? replayBytes(scriptedGame(seed)) : bytes);
        return "Z:" + path;
    }

    std::string keys() const { return data + "/keys.txt"; }

    // Every file of the data folder with its bytes: what a failure must leave as it was.
    std::map<std::string, std::string> kept() const {
        std::map<std::string, std::string> files;
        if (fs::exists(data))
            for (const auto& f : fs::directory_iterator(data))
                files[f.path().filename().string()] = readText(f.path().string());
        return files;
    }

    std::string data;
};

// A game goes on the board: rank and link printed, the new name's key kept in keys.txt under
// %APPDATA%\ROCKBLAST. The same game sent again is on the board already; a second game under the
// name, spelt in other case and sent to the board ROCKBLAST_BOARD names, is taken with the kept
// key; and --world, finding the board in rockblast.conf, lists the name once.
TEST_F(WineBoardTest, SubmitRanksKeepsTheKeyAndLists) {
    BoardProcess board({"--accept-versions", "test"});
    std::string url = boardUrl(board.port());
    std::string first = gameFile(21);

    ProgramRun r = run({"--submit", first, "--name", "Wine Pilot", "--board", url});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rank 1  " + url + "/watch/1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("its key is kept in C:\\"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\AppData\\Roaming\\ROCKBLAST\\keys.txt\n"), std::string::npos) << r.out;
    std::string kept = readText(keys());
    ASSERT_EQ(kept.rfind("Wine Pilot ", 0), 0u) << kept;
    EXPECT_EQ(kept.size(), std::string("Wine Pilot \n").size() + 64) << kept;
    EXPECT_EQ(r.out.find(kept.substr(11, 64)), std::string::npos) << "the key was printed";
    EXPECT_FALSE(fs::exists(keys() + ".tmp"));

    r = run({"--submit", first, "--board", url}); // the one name kept is taken
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(url + "/watch/1  (the board already had this game)\n"), std::string::npos)
        << r.out;

    r = run({"--submit", gameFile(22), "--name", "WINE PILOT"}, {"ROCKBLAST_BOARD=" + url});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(url + "/watch/2\n"), std::string::npos) << r.out;
    EXPECT_EQ(readText(keys()), kept) << "a key the name already had changed";

    writeText(data + "/rockblast.conf", "# the test's board\r\nboard = " + url + "\r\n");
    r = run({"--world"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t row = r.out.find("Wine Pilot");
    ASSERT_NE(row, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Wine Pilot", row + 1), std::string::npos) << "one row a name:\n" << r.out;
    EXPECT_EQ(r.out.rfind("   1  Wine Pilot", row), row - 6) << r.out;
}

// Each failure gets one line on standard error, its status, nothing on standard output, and
// leaves every kept file as it was.
TEST_F(WineBoardTest, EachFailureGetsOneLineAndItsStatus) {
    BoardProcess board({"--accept-versions", "test"});
    DeadPort dead;
    FakeBoard rated(busyAnswer(429, "30"));
    FakeBoard queueFull(busyAnswer(503, "5"));
    FakeBoard huge("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" +
                   std::string((4u << 20) + 1, 'x'));
    std::string url = boardUrl(board.port());

    // The name "Ace" is claimed by another player, whose key this player does not have.
    ASSERT_EQ(board.request("POST", "/api/v1/games?name=Ace", replayBytes(scriptedGame(31))).status,
              201);

    std::string game = gameFile(32);
    std::string forged = gameFile(33, forgedScore(scriptedGame(33)));
    // Two names kept: --submit without --name cannot choose.
    writeText(keys(), "Kept Name 0123456789abcdef0123456789abcdef\n"
                      "Other 0123456789abcdef0123456789abcdee\n");
    std::map<std::string, std::string> before = kept();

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
        {"world when busy",
         {"--world", "--board", boardUrl(queueFull.port)},
         3,
         "busy (HTTP 503); try again after 5 seconds"},
        {"forged score",
         {"--submit", forged, "--name", "Bo", "--board", url},
         1,
         "refused the game: the game played back differs"},
        {"claimed name",
         {"--submit", game, "--name", "ACE", "--board", url},
         1,
         "(no key for ACE in C:\\"},
        {"no name", {"--submit", game, "--board", url}, 2, "--name"},
        {"no board anywhere", {"--world"}, 2, "\\ROCKBLAST\\rockblast.conf"},
        {"no file", {"--submit"}, 2, "--submit needs"},
        {"replay not on the board", {"--replay", url + "/watch/999"}, 1, "HTTP 404"},
        {"replay too large",
         {"--replay", boardUrl(huge.port) + "/watch/1"},
         1,
         "larger than 4194304 bytes"},
        {"replay, board down",
         {"--replay", boardUrl(dead.port) + "/watch/1"},
         3,
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun r = run(c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A wrong command line is followed by the usage.
        EXPECT_TRUE(oneLine(c.status == 2 ? r.err.substr(0, r.err.find('\n') + 1) : r.err))
            << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(kept(), before);
    }
    // Nothing of the refused games reached the board.
    EXPECT_EQ(board.request("GET", "/api/v1/games/2").status, 404);
}

TEST(WineTextCommand, VersionIsPrinted) {
    ProgramRun r = runUnderWine({ROCKBLAST_WINE_PROGRAM, "--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "rockblast " ROCKBLAST_VERSION "\n");
}

} // namespace
