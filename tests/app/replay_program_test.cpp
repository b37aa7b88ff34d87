// replay_program_test.cpp -- a game played with real keys in the real rockblast is kept, verifies, and plays back
#include "x_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the program with options and no display; its standard output and error, and exit status.
int runProgram(const std::string& options, std::string& output) {
    return runCommand(std::string(ROCKBLAST_PROGRAM) + " " + options, output);
}

class ReplayProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        dataHome = ::testing::TempDir() + "rockblast_replay_data_" + std::to_string(getpid());
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        folder = dataHome + "/rockblast";
        stderrPath = ::testing::TempDir() + "rockblast_replay_stderr_" + std::to_string(getpid());
    }

    void TearDown() override {
        std::system(("rm -rf '" + dataHome + "'").c_str());
        ::unlink(stderrPath.c_str());
        ::unsetenv("XDG_DATA_HOME");
    }

    XSession x;
    std::string dataHome;
    std::string folder;
    std::string stderrPath;
};

// One game played with real key presses, tick by tick: turning, thrust, shots, a jump, a pause
// held for a while, and Esc. It is kept as the last game and in the table, it verifies with the
// very ticks played, and watching it shows the paused moment pixel for pixel as it was played;
// watching keeps nothing.
TEST_F(ReplayProgramTest, APlayedGameIsKeptVerifiesAndPlaysBackTheSame) {
    std::vector<unsigned long> pausedAsPlayed;
    int ticksPlayed = 0;
    {
        SteppedGame game(x, {ROCKBLAST_STEPPED_PROGRAM}, stderrPath);
        XWindowId box = x.findWindow("Start FullScreen?");
        ASSERT_NE(box, 0u);
        x.focus(box);
        x.pressKey("Escape");
        XWindowId window = x.gameWindow();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(game.advance(30));
        int before = game.tick();
        // The game is recorded from the tick that sees the start's fire.
        ASSERT_TRUE(game.press("space", 2));
        ASSERT_TRUE(game.press("Left", 24));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.press("Up", 18));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.press("Right", 15));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.advance(18));
        ASSERT_TRUE(game.press("p", 6));
        ASSERT_TRUE(game.advance(1));
        pausedAsPlayed = x.windowPixels(window);
        ASSERT_FALSE(pausedAsPlayed.empty());
        ASSERT_TRUE(game.advance(90));
        EXPECT_EQ(x.windowPixels(window), pausedAsPlayed) << "the pause let the game move";
        ASSERT_TRUE(game.press("p", 6));
        ASSERT_TRUE(game.press("Shift_L", 6));
        ASSERT_TRUE(game.advance(48));
        ASSERT_TRUE(game.press("space", 6));
        ASSERT_TRUE(game.advance(18));
        // The tick that sees Esc ends the game and the program.
        EXPECT_FALSE(game.press("Escape"));
        ticksPlayed = game.tick() - before;
        std::optional<int> status = game.process().waitExit(20s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << readText(stderrPath);
    }

    std::string replay = folder + "/last.rbr";
    ASSERT_FALSE(readText(replay).empty()) << "no last game in " << folder;
    std::string table = readText(folder + "/scores.txt");
    EXPECT_EQ(table.rfind("ROCKBLAST scores 1\n", 0), 0u) << table;
    EXPECT_NE(table.find(".rbr\n"), std::string::npos) << table;

    std::string output;
    EXPECT_EQ(runProgram("--verify '" + replay + "'", output), 0) << output;
    EXPECT_NE(output.find(" ticks " + std::to_string(ticksPlayed) + "\n"), std::string::npos)
        << output << "expected the " << ticksPlayed << " ticks played";
    EXPECT_EQ(runProgram("--scores", output), 0) << output;
    EXPECT_NE(output.find(folder), std::string::npos) << output;

    struct stat before {};
    ASSERT_EQ(::stat(replay.c_str(), &before), 0);
    {
        SteppedGame watch(x, {ROCKBLAST_STEPPED_PROGRAM, "--replay", replay}, stderrPath);
        XWindowId window = x.gameWindow();
        ASSERT_NE(window, 0u) << "no window for the replay";
        EXPECT_EQ(x.findWindow("Start FullScreen?", 0ms), 0u);
        // The replay moves at its recorded pace: six ticks every tenth of a second. The pause
        // lasted far longer, so one of these looks falls in it.
        bool seen = false;
        for (int tick = 0; tick <= ticksPlayed && !seen; tick += 6) {
            ASSERT_TRUE(watch.advance(6));
            seen = x.windowPixels(window) == pausedAsPlayed;
        }
        EXPECT_TRUE(seen) << "the paused moment never showed while watching";
        EXPECT_FALSE(watch.press("Escape"));
        std::optional<int> status = watch.process().waitExit(20s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << readText(stderrPath);
    }
    struct stat after {};
    ASSERT_EQ(::stat(replay.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(readText(folder + "/scores.txt"), table);
}

// A bad file named on the command line gets one plain line and a non-zero status, without a
// window; a damaged table is set aside with one line, and --scores still answers.
TEST_F(ReplayProgramTest, BadFilesGetOneLine) {
    std::string bad = ::testing::TempDir() + "rockblast_not_a_replay";
    std::ofstream(bad) << "hello\n";
    std::string output;
    EXPECT_EQ(runProgram("--verify '" + bad + "'", output), 1);
    EXPECT_EQ(output, "rockblast: " + bad + ": not a ROCKBLAST replay\n");
    EXPECT_EQ(runProgram("--replay '" + bad + "'", output), 1);
    EXPECT_EQ(output, "rockblast: " + bad + ": not a ROCKBLAST replay\n");
    ::unlink(bad.c_str());

    ::mkdir(dataHome.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/scores.txt") << "12 high scores from another game\n";
    EXPECT_EQ(runProgram("--scores", output), 0);
    EXPECT_NE(output.find("was damaged and is set aside as " + folder + "/scores.txt.damaged-"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("No games kept yet"), std::string::npos) << output;
}

} // namespace
