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

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program with options and no display; its standard output and exit status.
int runProgram(const std::string& options, std::string& output) {
    std::string command = std::string(ROCKBLAST_PROGRAM) + " " + options + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

    // The game window once it shows, with the keyboard.
    XWindowId gameWindow() {
        XWindowId window = x.findWindow("ROCKBLAST");
        if (window != 0)
            x.focus(window);
        return window;
    }

    std::vector<unsigned long> windowPixels(XWindowId window) {
        int left = 0, top = 0, width = 0, height = 0;
        if (!x.geometry(window, left, top, width, height))
            return {};
        return x.pixels(left, top, width, height);
    }

    XSession x;
    std::string dataHome;
    std::string folder;
    std::string stderrPath;
};

// One game played with real key presses: turning, thrust, shots, a jump, a pause held for a few
// seconds, and Esc. It is kept as the last game and in the table, it verifies, and watching it
// shows the paused moment pixel for pixel as it was played; watching keeps nothing.
TEST_F(ReplayProgramTest, APlayedGameIsKeptVerifiesAndPlaysBackTheSame) {
    std::vector<unsigned long> pausedAsPlayed;
    {
        ChildProcess program({ROCKBLAST_PROGRAM}, x.display(), stderrPath);
        XWindowId box = x.findWindow("Start FullScreen?");
        ASSERT_NE(box, 0u);
        x.focus(box);
        x.pressKey("Escape");
        XWindowId window = gameWindow();
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(500ms);
        x.pressKey("space");
        x.keyDown("Left");
        std::this_thread::sleep_for(400ms);
        x.keyUp("Left");
        x.pressKey("space", 100ms);
        x.keyDown("Up");
        std::this_thread::sleep_for(300ms);
        x.keyUp("Up");
        x.pressKey("space", 100ms);
        x.keyDown("Right");
        std::this_thread::sleep_for(250ms);
        x.keyUp("Right");
        x.pressKey("space", 100ms);
        std::this_thread::sleep_for(300ms);
        x.pressKey("p", 100ms);
        // Paused: the picture stands still; keep it once two looks agree.
        ASSERT_TRUE(eventually([&] {
            std::this_thread::sleep_for(300ms);
            std::vector<unsigned long> first = windowPixels(window);
            std::this_thread::sleep_for(300ms);
            pausedAsPlayed = windowPixels(window);
            return !pausedAsPlayed.empty() && first == pausedAsPlayed;
        }));
        std::this_thread::sleep_for(1500ms);
        x.pressKey("p", 100ms);
        x.pressKey("Shift_L", 100ms);
        std::this_thread::sleep_for(800ms);
        x.pressKey("space", 100ms);
        std::this_thread::sleep_for(300ms);
        x.pressKey("Escape");
        std::optional<int> status = program.waitExit(10s);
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
    EXPECT_NE(output.find("ticks "), std::string::npos) << output;
    EXPECT_EQ(runProgram("--scores", output), 0) << output;
    EXPECT_NE(output.find(folder), std::string::npos) << output;

    struct stat before {};
    ASSERT_EQ(::stat(replay.c_str(), &before), 0);
    {
        ChildProcess watch({ROCKBLAST_PROGRAM, "--replay", replay}, x.display(), stderrPath);
        XWindowId window = gameWindow();
        ASSERT_NE(window, 0u) << "no window for the replay";
        EXPECT_EQ(x.findWindow("Start FullScreen?", 0ms), 0u);
        bool seen = eventually(
            [&] {
                std::this_thread::sleep_for(50ms);
                return windowPixels(window) == pausedAsPlayed;
            },
            30s);
        EXPECT_TRUE(seen) << "the paused moment never showed while watching";
        x.pressKey("Escape");
        std::optional<int> status = watch.waitExit(10s);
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
