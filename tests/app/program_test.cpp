// program_test.cpp -- the real rockblast under Xvfb, answered and played with real key events, its
// game clock stepped by the test
#include "screen_regions.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

class ProgramTest : public ::testing::Test {
  protected:
    explicit ProgramTest(const std::string& screen = "1024x768x24") : x(screen) {}

    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        stderrPath = ::testing::TempDir() + "rockblast_stderr_" + std::to_string(getpid());
        game.emplace(x, std::vector<std::string>{ROCKBLAST_STEPPED_PROGRAM}, stderrPath);
        ASSERT_GT(game->process().pid(), 0);
    }

    void TearDown() override {
        game.reset();
        unlink(stderrPath.c_str());
    }

    // Answers a box by giving it the keyboard and pressing a key, as a person would.
    void answerBox(const std::string& caption, const std::string& key) {
        XWindowId box = x.findWindow(caption);
        ASSERT_NE(box, 0u) << "no box \"" << caption << "\"";
        x.focus(box);
        x.pressKey(key);
    }

    // The game window once it shows, with the keyboard.
    XWindowId gameWindow() {
        XWindowId window = x.findWindow("ROCKBLAST");
        if (window != 0) {
            x.focus(window);
            current = window;
        }
        return window;
    }

    // Answers No and waits for the game's window.
    XWindowId startWindowed() {
        answerBox("Start FullScreen?", "Escape");
        return gameWindow();
    }

    // From the title screen into play, the ship standing in the middle.
    void startPlaying() {
        ASSERT_TRUE(game->press("space"));
        expectPlayGoingOn();
    }

    // Holds F1 for one tick and returns the window built anew. The tick asks for one toggle; the
    // old window goes before the new one is made, so F1 is let go by then. Where the new mode is
    // full screen and Xvfb refuses it, the warning is answered on the way.
    XWindowId toggle(XWindowId old) {
        x.keyDown("F1");
        game->step(1);
        bool gone = eventually([&] { return !x.windowExists(old); });
        x.keyUp("F1");
        if (!gone) {
            return 0;
        }
        XWindowId window = 0;
        eventually([&] {
            if (XWindowId box = x.findWindow("Error", 0ms)) {
                x.focus(box);
                x.pressKey("Return");
            }
            window = x.findWindow("ROCKBLAST", 0ms);
            return window != 0;
        });
        if (window != 0) {
            x.focus(window);
            current = window;
        }
        return window;
    }

    int steady(const Box& box) { return x.steadyLitPixels(box.x, box.y, box.width, box.height); }

    void expectTitleScreen() {
        EXPECT_TRUE(eventually([&] { return steady(titleText) > TitleShown; }));
        EXPECT_GT(steady(keyLegend), LegendShown);
    }

    void expectPlayGoingOn() {
        EXPECT_TRUE(eventually([&] { return steady(middle) > ShipShown; })) << "no ship";
        EXPECT_LT(steady(titleText), TitleGone) << "back on the title screen";
    }

    void expectClientArea(XWindowId window, int width, int height) {
        int left = -1, top = -1, w = 0, h = 0;
        ASSERT_TRUE(x.geometry(window, left, top, w, h));
        EXPECT_EQ(left, 0);
        EXPECT_EQ(top, 0);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }

    // The window goes and the process ends with status 0.
    void expectEnd() {
        EXPECT_TRUE(eventually([&] { return !x.windowExists(current); })) << "still open";
        EXPECT_EQ(game->process().waitExit(20s), std::optional<int>(0)) << stderrText();
    }

    // The tick that sees Esc ends the program, so no frame follows it.
    void quitWithEscape() {
        EXPECT_FALSE(game->press("Escape")) << "still running after a tick with Esc";
        expectEnd();
    }

    std::string stderrText() {
        std::ifstream file(stderrPath);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    XSession x;
    XWindowId current = 0; // the game window last seen
    std::string stderrPath;
    std::optional<SteppedGame> game;
};

TEST_F(ProgramTest, AnsweringNoShowsTitleInWindowThenSpacePlaysAndEscapeQuits) {
    XWindowId window = startWindowed();
    ASSERT_NE(window, 0u);
    expectClientArea(window, 640, 480);
    expectTitleScreen();

    startPlaying();
    // A game that uses no board has not paid for the HTTP library and all it pulls in.
    std::string maps = readText("/proc/" + std::to_string(game->process().pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libcurl"), std::string::npos);
    quitWithEscape();
}

TEST_F(ProgramTest, ResizingStretchesThePlayfieldOverTheNewSize) {
    XWindowId window = startWindowed();
    ASSERT_NE(window, 0u);
    expectTitleScreen();

    x.resize(window, 960, 720);
    const Box stretchedTitle{titleText.x * 3 / 2, titleText.y * 3 / 2, titleText.width * 3 / 2,
                             titleText.height * 3 / 2};
    EXPECT_TRUE(eventually([&] { return steady(stretchedTitle) > TitleShown; }));
    expectClientArea(window, 960, 720);
    quitWithEscape();
}

// Xvfb offers no 640 x 480 mode, so every switch to full screen fails into a window here.
TEST_F(ProgramTest, AnsweringYesWithoutTheModeWarnsAndPlaysInAWindow) {
    answerBox("Start FullScreen?", "Return");
    answerBox("Error", "Return");
    XWindowId window = gameWindow();
    ASSERT_NE(window, 0u);
    // Without a window manager there is no frame, so the outer size is the client size.
    expectClientArea(window, 640, 480);
    expectTitleScreen();
    EXPECT_NE(stderrText().find("Mode Switch Failed.\nRunning In Windowed Mode."),
              std::string::npos);
    quitWithEscape();
}

TEST_F(ProgramTest, F1RebuildsTheWindowAndPlayGoesOnWhereItWas) {
    XWindowId window = startWindowed();
    ASSERT_NE(window, 0u);
    startPlaying();

    XWindowId rebuilt = toggle(window);
    ASSERT_NE(rebuilt, 0u);
    EXPECT_FALSE(x.windowExists(window));
    expectPlayGoingOn();

    XWindowId again = toggle(rebuilt);
    ASSERT_NE(again, 0u);
    expectClientArea(again, 640, 480);
    expectPlayGoingOn();
    quitWithEscape();
}

TEST_F(ProgramTest, HiddenWindowWaitsIdleAndResumesWhenShownAgain) {
    XWindowId window = startWindowed();
    ASSERT_NE(window, 0u);
    startPlaying();

    // Once the program has seen the window go, it waits for messages: a whole second passes
    // with under 100 ms of CPU. A loop that went on drawing, or spun, never gets there.
    x.unmap(window);
    EXPECT_TRUE(eventually([&] {
        Millis before = game->process().cpuTime();
        std::this_thread::sleep_for(1s);
        return game->process().cpuTime() - before < 100ms;
    })) << "the loop spins while hidden";

    x.map(window);
    x.focus(window);
    expectPlayGoingOn();
    quitWithEscape();
}

// A screen that is 640 x 480 already offers the mode, so the switch succeeds.
class SmallScreenProgramTest : public ProgramTest {
  protected:
    SmallScreenProgramTest() : ProgramTest("640x480x24") {}
};

TEST_F(SmallScreenProgramTest, AnsweringYesWhereTheModeExistsPlaysFullScreenAndF1LeavesIt) {
    answerBox("Start FullScreen?", "Return");
    XWindowId window = gameWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(x.findWindow("Error", 1s), 0u);
    expectClientArea(window, 640, 480);
    expectTitleScreen();

    XWindowId windowed = toggle(window);
    ASSERT_NE(windowed, 0u);
    EXPECT_EQ(x.findWindow("Error", 1s), 0u);
    expectClientArea(windowed, 640, 480);
    expectTitleScreen();
    quitWithEscape();
}

struct CloseCase {
    const char* name;
    std::function<void(XSession&, XWindowId)> close;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class CloseTest : public ProgramTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsTheProgramLikeEscape) {
    XWindowId window = startWindowed();
    ASSERT_NE(window, 0u);
    expectTitleScreen();
    GetParam().close(x, window);
    expectEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseTest,
    ::testing::Values(CloseCase{"WindowManagerDelete",
                                [](XSession& x, XWindowId window) { x.sendDeleteRequest(window); }},
                      CloseCase{"AltF4", [](XSession& x, XWindowId) { x.pressKey("alt+F4"); }}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// With no display at all there is nothing to ask on and nothing to play on.
TEST(ProgramWithoutDisplayTest, SaysWhyAndEndsWithAFailureAtOnce) {
    std::string stderrPath = ::testing::TempDir() + "rockblast_nodisplay_" + std::to_string(getpid());
    ChildProcess program({ROCKBLAST_PROGRAM}, "", stderrPath);
    // It ends in about 0.15 s (0.6 s under the sanitizers); a game running unseen would never
    // end.
    std::optional<int> status = program.waitExit(20s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_NE(*status, 0);
    std::ifstream file(stderrPath);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The display libraries SDL tries may add their own lines; the program's is one sentence.
    EXPECT_NE(text.find("rockblast: no display: set DISPLAY or run it on a desktop\n"),
              std::string::npos)
        << text;
    unlink(stderrPath.c_str());
}

} // namespace
