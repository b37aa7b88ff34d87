// board_program_test.cpp -- a game played with real keys in the real rockblast goes on a real
// board on loopback, is listed, and plays back from its link as it does from its file
#include "x_session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the program with options and no display; its standard output and error, and exit status.
int runProgram(const std::string& options, std::string& output) {
    return runCommand(std::string(ROCKBLAST_PROGRAM) + " " + options, output);
}

// A loopback port free when asked: the board is told to listen there.
unsigned short freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool listening(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class BoardProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        home = ::testing::TempDir() + "rockblast_board_home_" + std::to_string(getpid());
        std::filesystem::create_directories(home);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::unsetenv("ROCKBLAST_BOARD");
        folder = home + "/data/rockblast";
        stderrPath = home + "/stderr";
    }

    void TearDown() override {
        std::filesystem::remove_all(home);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // Watches a replay (a file or a link) in the stepped program up to `ticks` of it, and
    // returns the window as it then shows; Esc ends it.
    std::vector<unsigned long> watchUpTo(const std::string& replay, int ticks) {
        SteppedGame watch(x, {ROCKBLAST_STEPPED_PROGRAM, "--replay", replay}, stderrPath);
        XWindowId window = x.gameWindow();
        EXPECT_NE(window, 0u) << "no window for " << replay << ": " << readText(stderrPath);
        if (window == 0)
            return {};
        EXPECT_TRUE(watch.advance(ticks));
        std::vector<unsigned long> shown = x.windowPixels(window);
        EXPECT_FALSE(watch.press("Escape"));
        std::optional<int> status = watch.process().waitExit(20s);
        EXPECT_EQ(status, std::optional<int>(0)) << readText(stderrPath);
        return shown;
    }

    // The board on this port, with its data kept in the test's home across restarts.
    std::unique_ptr<ChildProcess> startBoard(unsigned short port) {
        auto board = std::make_unique<ChildProcess>(
            std::vector<std::string>{ROCKBLAST_BOARD_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(port), "--data", home + "/board"},
            "", home + "/board-stderr");
        EXPECT_TRUE(eventually([&] { return listening(port) || !board->running(); }, 20s));
        EXPECT_TRUE(board->running()) << readText(home + "/board-stderr");
        return board;
    }

    XSession x;
    std::string home;
    std::string folder;
    std::string stderrPath;
};

// A game played with real keys is kept; --submit --best puts it on the board, --world lists it
// under its name, and its link, fetched and played, shows the very picture the kept file shows
// at the same tick.
TEST_F(BoardProgramTest, APlayedGameIsSubmittedListedAndWatchedByItsLink) {
    {
        SteppedGame game(x, {ROCKBLAST_STEPPED_PROGRAM}, stderrPath);
        XWindowId box = x.findWindow("Start FullScreen?");
        ASSERT_NE(box, 0u);
        x.focus(box);
        x.pressKey("Escape");
        ASSERT_NE(x.gameWindow(), 0u);
        ASSERT_TRUE(game.advance(30));
        ASSERT_TRUE(game.press("space", 2));
        ASSERT_TRUE(game.press("Left", 20));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.press("Up", 18));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.advance(60));
        EXPECT_FALSE(game.press("Escape"));
        std::optional<int> status = game.process().waitExit(20s);
        ASSERT_EQ(status, std::optional<int>(0)) << readText(stderrPath);
    }
    ASSERT_FALSE(readText(folder + "/last.rbr").empty());

    unsigned short port = freePort();
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    ChildProcess board({ROCKBLAST_BOARD_PROGRAM, "--listen", "127.0.0.1:" + std::to_string(port),
                        "--data", home + "/board"},
                       "", home + "/board-stderr");
    ASSERT_TRUE(eventually([&] { return listening(port) || !board.running(); }, 20s));
    ASSERT_TRUE(board.running()) << readText(home + "/board-stderr");

    std::string output;
    ASSERT_EQ(runProgram("--submit --best --name Xvfb --board " + url, output), 0) << output;
    std::string link = url + "/watch/1";
    EXPECT_NE(output.find("rank 1  " + link + "\n"), std::string::npos) << output;
    EXPECT_NE(readText(folder + "/keys.txt").find("Xvfb "), std::string::npos);
    ASSERT_EQ(runProgram("--world --board " + url, output), 0) << output;
    EXPECT_NE(output.find("   1  Xvfb"), std::string::npos) << output;

    std::vector<unsigned long> fromLink = watchUpTo(link, 60);
    std::vector<unsigned long> fromFile = watchUpTo(folder + "/last.rbr", 60);
    ASSERT_FALSE(fromLink.empty());
    EXPECT_TRUE(fromLink == fromFile) << "the game from its link plays otherwise than its file";
}

} // namespace

namespace {

// A game played live is sent as it plays; the board stopped and started again while it plays
// holds the game up in nothing, and once the game is over the board, which kept the chunks it
// acknowledged, holds it byte for byte as the player keeps it.
TEST_F(BoardProgramTest, ALiveGameGoesOnThroughABoardRestartAndEndsOnTheBoardWhole) {
    unsigned short port = freePort();
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    std::unique_ptr<ChildProcess> board = startBoard(port);
    {
        SteppedGame game(x, {ROCKBLAST_STEPPED_PROGRAM, "--live", "--name", "Xvfb", "--board", url},
                         stderrPath);
        XWindowId box = x.findWindow("Start FullScreen?");
        ASSERT_NE(box, 0u);
        x.focus(box);
        x.pressKey("Escape");
        ASSERT_NE(x.gameWindow(), 0u);
        ASSERT_TRUE(game.advance(30));
        ASSERT_TRUE(game.press("space", 2));
        ASSERT_TRUE(game.press("Left", 20));
        ASSERT_TRUE(game.press("space", 6));
        board.reset();
        ASSERT_FALSE(listening(port));
        ASSERT_TRUE(game.press("Up", 18));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.advance(120));
        board = startBoard(port);
        ASSERT_TRUE(game.advance(60));
        EXPECT_FALSE(game.press("Escape"));
        std::optional<int> status = game.process().waitExit(40s);
        ASSERT_EQ(status, std::optional<int>(0)) << readText(stderrPath);
    }
    std::string kept = readText(folder + "/last.rbr");
    ASSERT_FALSE(kept.empty());
    std::string output;
    ASSERT_EQ(runProgram("--world --board " + url, output), 0) << output;
    EXPECT_NE(output.find("   1  Xvfb"), std::string::npos) << output << readText(stderrPath);
    ASSERT_EQ(runCommand("curl -sS -o " + home + "/from-board.rbr " + url +
                             "/api/v1/games/1/replay",
                         output),
              0)
        << output;
    EXPECT_TRUE(readText(home + "/from-board.rbr") == kept)
        << "the board's game is not the player's file: " << readText(stderrPath);
    EXPECT_NE(readText(folder + "/keys.txt").find("Xvfb "), std::string::npos);
    // It came live, chunk by chunk, through the restart: the game was never given up to be sent
    // whole, and the cut was said once.
    std::string said = readText(stderrPath);
    EXPECT_EQ(said.find("does not follow this game live"), std::string::npos) << said;
    EXPECT_EQ(said.find("cannot be reached"), said.rfind("cannot be reached")) << said;
}

} // namespace

namespace {

// The number after "key": in a JSON text, or -1.
long long numberAfter(const std::string& text, const std::string& key) {
    size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos)
        return -1;
    at += key.size() + 3;
    while (at < text.size() && text[at] == ' ')
        ++at;
    return std::atoll(text.c_str() + at);
}

// A watcher who opens a live game's link while it is played starts at the present moment and
// follows it to its end: its last picture is the kept file's last picture.
TEST_F(BoardProgramTest, ALiveGameIsWatchedByItsLinkToItsEnd) {
    unsigned short port = freePort();
    std::string url = "http://127.0.0.1:" + std::to_string(port);
    std::unique_ptr<ChildProcess> board = startBoard(port);
    std::string watcherErr = home + "/watcher-stderr";
    SteppedGame game(x, {ROCKBLAST_STEPPED_PROGRAM, "--live", "--name", "Xvfb", "--board", url},
                     stderrPath);
    XWindowId box = x.findWindow("Start FullScreen?");
    ASSERT_NE(box, 0u);
    x.focus(box);
    x.pressKey("Escape");
    ASSERT_NE(x.gameWindow(), 0u);
    ASSERT_TRUE(game.advance(30));
    ASSERT_TRUE(game.press("space", 2));
    ASSERT_TRUE(game.press("Left", 20));
    ASSERT_TRUE(game.press("space", 6));
    ASSERT_TRUE(game.advance(90));

    // The game as the board lists it while it is played.
    std::string listed;
    long long id = -1;
    ASSERT_TRUE(eventually([&] {
        runCommand("curl -sS " + url + "/api/v1/live", listed);
        id = numberAfter(listed, "id");
        return id > 0 && numberAfter(listed, "ticks") > 30;
    })) << listed;
    std::string link = url + "/watch/" + std::to_string(id);

    // The watcher on a screen of its own.
    XSession watcherScreen;
    ASSERT_TRUE(watcherScreen.ok());
    SteppedGame watch(watcherScreen, {ROCKBLAST_STEPPED_PROGRAM, "--replay", link}, watcherErr);
    XWindowId watchWindow = watcherScreen.gameWindow();
    ASSERT_NE(watchWindow, 0u) << readText(watcherErr);
    // The game goes on while it is watched, and ends.
    ASSERT_TRUE(game.press("Up", 18));
    ASSERT_TRUE(game.press("space", 6));
    ASSERT_TRUE(game.advance(60));
    EXPECT_FALSE(game.press("Escape"));
    ASSERT_EQ(game.process().waitExit(40s), std::optional<int>(0)) << readText(stderrPath);
    ASSERT_TRUE(watch.process().running()) << readText(watcherErr);

    // The kept file watched to its last tick, a quarter of a second a frame as a watch goes.
    std::string verified;
    ASSERT_EQ(runProgram("--verify " + folder + "/last.rbr", verified), 0) << verified;
    long long ticks = numberAfter("\"ticks\": " + verified.substr(verified.find("ticks ") + 6),
                                  "ticks");
    ASSERT_GT(ticks, 100) << verified;
    std::vector<unsigned long> fromFile;
    {
        SteppedGame file(x, {ROCKBLAST_STEPPED_PROGRAM, "--replay", folder + "/last.rbr"},
                         stderrPath);
        XWindowId window = x.gameWindow();
        ASSERT_NE(window, 0u) << readText(stderrPath);
        for (long long shown = 0; shown < ticks + 15; shown += 15)
            ASSERT_TRUE(file.advance(15));
        fromFile = x.windowPixels(window);
        EXPECT_FALSE(file.press("Escape"));
        EXPECT_EQ(file.process().waitExit(20s), std::optional<int>(0)) << readText(stderrPath);
    }
    ASSERT_FALSE(fromFile.empty());
    // The watcher is given time until it has had the last chunk, and no longer than the ceiling.
    bool same = eventually([&] {
        return watch.advance(60) && watcherScreen.windowPixels(watchWindow) == fromFile;
    });
    EXPECT_TRUE(same) << "the live watch ended otherwise than the kept file: "
                      << readText(watcherErr);
    EXPECT_FALSE(watch.press("Escape"));
    EXPECT_EQ(watch.process().waitExit(20s), std::optional<int>(0)) << readText(watcherErr);
}

} // namespace
