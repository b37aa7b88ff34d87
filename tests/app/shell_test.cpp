// shell_test.cpp -- the shell's loops, requests and failure paths on a scripted desktop
#include "fake_desktop.h"
#include "shell.h"

#include <gtest/gtest.h>

namespace {

using platform::BoxAnswer;
using platform::Message;
using platform::SizeKind;
using platform::WindowStyle;

// The form in which desktop.boxes holds a box: caption, colon, space, text. Tests compare it
// whole, so a changed caption, line break or full stop fails them.
const std::string ModeSwitchBox = "Error: Mode Switch Failed.\nRunning In Windowed Mode.";
// The virtual-key code of F1, used both as the parameter of a key message and as the index into
// the KeyState array.
constexpr uint32_t KeyF1Code = 112;

// Each test scripts the shared fake desktop, calls runApplication, which returns only when the run
// is over, and then reads what the desktop recorded. Whatever must happen or be sampled during the
// run goes into the desktop's hooks, which have to be set before the call.
class ShellTest : public ::testing::Test {
  protected:
    // The desktop outlives a single test, so settings and counts would otherwise carry over. This
    // runs once per test, not per case, so tests that loop over cases reset it again themselves.
    void SetUp() override { desktop.reset(); }

    DesktopClocks desktopClocks;

    // Queues the close request after the given frame, so every run ends.
    static void closeAfter(int lastFrame) {
        // The frame number is captured by value because the hook runs after closeAfter has
        // returned. Setting it replaces a hook installed earlier, so a test that needs its own
        // onFrame must post the close there.
        desktop.onFrame = [lastFrame](FakeDesktop& d, int frame) {
            if (frame == lastFrame) {
                d.post(Message::Close);
            }
        };
    }

    // A run leaves nothing behind: no window, no context, the cursor shown.
    static void expectAllReleased() {
        EXPECT_EQ(desktop.windowsLive, 0);
        EXPECT_EQ(desktop.contextsLive, 0);
        EXPECT_EQ(desktop.hiddenCursors, 0);
    }
};

// One start of the program: the answer to the full-screen question and what the display can do,
// then what must follow. modeOffered false means there is no such mode to switch to;
// modeTakesEffect false means the switch is tried and does not hold.
struct StartCase {
    const char* name;
    BoxAnswer answer;
    bool modeOffered;
    bool modeTakesEffect;
    // Each window created, in order, including one that is given up: a mode that does not hold
    // gives FullScreen and then WindowedOuter.
    std::vector<WindowStyle> styles;
    int cursorsHiddenWhilePlaying;
    bool warned;
};

TEST_F(ShellTest, TheAnswerAndTheDisplayDecideTheFirstWindow) {
    const StartCase cases[] = {
        {"no", BoxAnswer::No, true, true, {WindowStyle::Windowed}, 0, false},
        {"yes", BoxAnswer::Yes, true, true, {WindowStyle::FullScreen}, 1, false},
        {"box closed", BoxAnswer::Other, true, true, {WindowStyle::FullScreen}, 1, false},
        {"no box could be shown", BoxAnswer::NotShown, true, true, {WindowStyle::Windowed}, 0,
         false},
        {"yes, no such mode", BoxAnswer::Yes, false, true, {WindowStyle::WindowedOuter}, 0, true},
        {"yes, mode not taken",
         BoxAnswer::Yes,
         true,
         false,
         {WindowStyle::FullScreen, WindowStyle::WindowedOuter},
         0,
         true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.reset();
        desktop.answer = c.answer;
        desktop.modeOffered = c.modeOffered;
        desktop.modeTakesEffect = c.modeTakesEffect;
        // No case expects -1, so a run that draws no frame fails instead of passing as a shown
        // cursor.
        int hiddenWhilePlaying = -1;
        desktop.onFrame = [&](FakeDesktop& d, int frame) {
            // Sampled during play, because the cursor must be shown again by the time
            // runApplication returns.
            hiddenWhilePlaying = d.hiddenCursors;
            if (frame == 3) {
                d.post(Message::Close);
            }
        };

        EXPECT_EQ(runApplication(nullptr), 0);
        EXPECT_EQ(desktop.windowStyles, c.styles);
        EXPECT_EQ(hiddenWhilePlaying, c.cursorsHiddenWhilePlaying);
        EXPECT_EQ(desktop.boxes,
                  c.warned ? std::vector<std::string>{ModeSwitchBox} : std::vector<std::string>{});
        // Holds also where two windows were created: the game is set up only on the window that is
        // kept.
        EXPECT_EQ(desktop.initGameCalls, 1);
        EXPECT_EQ(desktop.views.front(), std::make_pair(640, 480));
        expectAllReleased();
    }
}

TEST_F(ShellTest, RegistrationFailureShowsBothMessagesAndReturnsMinusOne) {
    // Registration comes before any window, and its failure gives -1, while a window that cannot
    // be created gives 1.
    desktop.registerSucceeds = false;
    EXPECT_EQ(runApplication(nullptr), -1);
    EXPECT_EQ(desktop.boxes, (std::vector<std::string>{"Error: RegisterClassEx Failed!",
                                                       "Error: Error Registering Window Class!"}));
    EXPECT_TRUE(desktop.windowStyles.empty());
}

TEST_F(ShellTest, WithoutADisplayNothingIsAskedAndTheRunEndsSayingWhy) {
    desktop.displayPresent = false;
    // Capturing has to begin before the run; fetching the text also ends the capture, so it is
    // fetched once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(runApplication(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rockblast: no display: set DISPLAY or run it on a desktop\n");
    // The full-screen question is counted apart from desktop.boxes, so both must be checked to
    // know that nothing was put on the screen.
    EXPECT_EQ(desktop.questionsAsked, 0);
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_TRUE(desktop.windowStyles.empty());
}

// Where boxes cannot be shown, their caption and text still reach the user on standard error.
TEST_F(ShellTest, BoxesThatCannotBeShownAreWrittenToStandardError) {
    // An unanswered question leads to a windowed start, and the failing step then raises an error
    // box, so one run covers both the question and a plain message.
    desktop.answer = BoxAnswer::NotShown;
    desktop.boxesShown = false;
    desktop.failingStep = "window";
    testing::internal::CaptureStderr();
    EXPECT_EQ(runApplication(nullptr), 1);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("Start FullScreen?: Would You Like To Run In Fullscreen Mode?"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("Error: Error Creating OpenGL Window"), std::string::npos) << written;
}

// A launcher or a script must see that the game never started.
TEST_F(ShellTest, WindowCreationFailureReleasesWhatWasMadeAndEndsWithAFailure) {
    // The run is stopped at a different step of window creation each time, so what has already
    // been made, and must be released, differs from case to case.
    for (const char* step : {"window", "drawable", "context", "current"}) {
        SCOPED_TRACE(step);
        desktop.reset();
        desktop.failingStep = step;
        EXPECT_EQ(runApplication(nullptr), 1);
        EXPECT_EQ(desktop.boxes, std::vector<std::string>{"Error: Error Creating OpenGL Window"});
        EXPECT_EQ(desktop.initGraphicsCalls, 0);
        expectAllReleased();
    }
}

// F1 held while several ticks run in one update makes one toggle request per tick.
TEST_F(ShellTest, TogglesTakenBeforeTheRebuildCancelInPairs) {
    // Starting windowed, one request asks for full screen, two come back to windowed, and three
    // end at full screen again.
    const std::pair<int, WindowStyle> cases[] = {
        {1, WindowStyle::FullScreen}, {2, WindowStyle::Windowed}, {3, WindowStyle::FullScreen}};
    for (const auto& [ticks, rebuiltAs] : cases) {
        SCOPED_TRACE(ticks);
        desktop.reset();
        desktop.modeOffered = true;
        desktop.ticksPerUpdate = ticks;
        int32_t f1AfterRebuild = -1;
        desktop.onFrame = [&](FakeDesktop& d, int frame) {
            // F1 is never let go. Were it still down in KeyState after the rebuild, further
            // toggles would follow and the list of exactly two windows would not match.
            if (frame == 2) {
                d.post(Message::KeyDown, KeyF1Code);
            }
            if (frame == 8) {
                f1AfterRebuild = d.keys[KeyF1Code];
                d.post(Message::Close);
            }
        };

        EXPECT_EQ(runApplication(nullptr), 0);
        EXPECT_EQ(desktop.windowStyles,
                  (std::vector<WindowStyle>{WindowStyle::Windowed, rebuiltAs}));
        // Two requests that cancel out still rebuild the window, so graphics and game are set up a
        // second time in all three cases.
        EXPECT_EQ(desktop.initGraphicsCalls, 2);
        EXPECT_EQ(desktop.initGameCalls, 2);
        // Still held, but the new window has seen no key-down for it.
        EXPECT_EQ(f1AfterRebuild, 0);
        expectAllReleased();
    }
}

// The full-screen mode is not on offer here, so the start falls back to WindowedOuter with a
// warning. F1 at frame 2 gives a plain window, and F1 at frame 6 tries again, with the same
// fallback and a second warning.
TEST_F(ShellTest, AfterAFailedSwitchF1GoesWindowedAndTheNextF1TriesFullScreenAgain) {
    desktop.answer = BoxAnswer::Yes;
    desktop.onFrame = [](FakeDesktop& d, int frame) {
        if (frame == 2 || frame == 6) {
            d.post(Message::KeyDown, KeyF1Code);
        }
        if (frame == 10) {
            d.post(Message::Close);
        }
    };
    EXPECT_EQ(runApplication(nullptr), 0);
    EXPECT_EQ(desktop.windowStyles,
              (std::vector<WindowStyle>{WindowStyle::WindowedOuter, WindowStyle::Windowed,
                                        WindowStyle::WindowedOuter}));
    EXPECT_EQ(desktop.boxes, (std::vector<std::string>{ModeSwitchBox, ModeSwitchBox}));
    expectAllReleased();
}

// What outside the shell belongs to a window (the sound device) is handed each new window, once,
// while it is the live one and before the game is set up on it; a window never made is not.
TEST_F(ShellTest, EveryCreatedWindowIsAnnouncedBeforeTheGameIsSetUpOnIt) {
    // A snapshot taken inside the callback, since the desktop's counts have moved on by the time
    // the run returns.
    struct Announcement {
        AppWindow* record;
        bool liveWindowInRecord;
        size_t windowsCreated;
        int windowsLive;
        int initGraphicsCalls;
    };
    std::vector<Announcement> announced;
    auto announce = [&](AppWindow* record) {
        announced.push_back({record, record->hwnd == desktop.currentWindow,
                             desktop.windowStyles.size(), desktop.windowsLive,
                             desktop.initGraphicsCalls});
    };
    desktop.answer = BoxAnswer::Yes;
    desktop.onFrame = [](FakeDesktop& d, int frame) {
        if (frame == 2 || frame == 6 || frame == 10) {
            d.post(Message::KeyDown, KeyF1Code);
        }
        if (frame == 14) {
            d.post(Message::Close);
        }
    };
    EXPECT_EQ(runApplication(nullptr, announce), 0);
    // One window from the start and one for each of the three F1 presses.
    ASSERT_EQ(announced.size(), 4u);
    for (size_t i = 0; i < announced.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(announced[i].record, desktop.window);
        EXPECT_TRUE(announced[i].liveWindowInRecord);
        EXPECT_EQ(announced[i].windowsCreated, i + 1);
        EXPECT_EQ(announced[i].windowsLive, 1);
        // The first window is announced with no graphics set up yet, the second after one setup,
        // and so on: the announcement precedes the window's own setup.
        EXPECT_EQ(announced[i].initGraphicsCalls, int(i));
    }

    desktop.reset();
    desktop.failingStep = "context";
    announced.clear();
    EXPECT_EQ(runApplication(nullptr, announce), 1);
    EXPECT_TRUE(announced.empty());
}

TEST_F(ShellTest, MinimisedWindowWaitsAndTheFirstUpdateAfterGetsTheWholeTime) {
    int framesWhenMinimised = 0;
    desktop.onFrame = [&](FakeDesktop& d, int frame) {
        if (frame == 2) {
            d.post(Message::Size, uint32_t(SizeKind::Minimized));
            framesWhenMinimised = frame;
        }
        if (frame == 5) {
            d.post(Message::Close);
        }
    };
    // Runs when the loop blocks for a message. It moves the clock on five seconds and posts the
    // restore that lets the loop go on; a single wait shows that the loop does not spin while
    // minimised.
    desktop.onWait = [](FakeDesktop& d) {
        d.micros += 5'000'000;
        d.post(Message::Size, uint32_t(SizeKind::Restored), 800, 600);
    };

    EXPECT_EQ(runApplication(nullptr), 0);
    EXPECT_EQ(desktop.waits, 1);
    ASSERT_GE(desktop.elapsedPerUpdate.size(), 3u);
    // Updates 1 and 2 come a frame apart; update 3 is the first after the restore.
    EXPECT_LT(desktop.elapsedPerUpdate[1], 100u);
    // Elapsed times are in milliseconds, so 5,000,000 microseconds appear as at least 5000, the
    // frame's own time coming on top.
    EXPECT_GE(desktop.elapsedPerUpdate[2], 5000u);
    EXPECT_EQ(desktop.views.back(), std::make_pair(800, 600));
    EXPECT_EQ(framesWhenMinimised, 2);
}

// How the display behaves and whether the loop must then pace itself. verticalSync says only
// whether the driver accepts the interval; refreshMicros says whether the swap really waits, and
// the two may disagree.
struct PacingCase {
    const char* name;
    bool verticalSync;
    int64_t refreshMicros; // 0: the swap returns at once
    int64_t refreshPhaseMicros;
    int32_t refreshHz; // the rate the display gives; 0: none
    bool paced;
};

// Where the swap does not wait, each frame must carry exactly one new tick once the swaps have
// been measured, also where the driver refuses the interval but waits all the same, whatever the
// display's phase against the ticks; where the swap waits for the display, the loop never sleeps.
TEST_F(ShellTest, FramesArePacedToOneTickOnlyWhereTheSwapDoesNotWait) {
    constexpr int Frames = 240;
    // Updates left out of the check while the loop is still measuring the swaps.
    constexpr size_t MeasuringFrames = 31;
    const PacingCase cases[] = {
        {"interval refused, swap at once", false, 0, 0, 60, true},
        {"interval refused, swap waits for 60 Hz anyway", false, 16667, 15000, 60, true},
        {"interval refused, swap waits for 60 Hz anyway, other phase", false, 16667, 1000, 60,
         true},
        {"interval taken, 60 Hz", true, 16667, 9000, 60, false},
        {"interval taken, 144 Hz", true, 6944, 0, 144, false},
        {"interval taken, 144 Hz, rate not given", true, 6944, 0, 0, false},
        {"interval taken but the swap returns at once", true, 0, 0, 60, true},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.reset();
        desktop.verticalSync = c.verticalSync;
        desktop.refreshMicros = c.refreshMicros;
        desktop.refreshPhaseMicros = c.refreshPhaseMicros;
        desktop.refreshHz = c.refreshHz;
        desktop.drawMicros = 2000;
        closeAfter(Frames);

        EXPECT_EQ(runApplication(nullptr), 0);
        const std::vector<int64_t>& ticks = desktop.ticksDuePerUpdate;
        // Keeps the iterator below within the vector and makes sure that some updates are left to
        // compare.
        ASSERT_GT(ticks.size(), MeasuringFrames);
        if (c.paced) {
            std::vector<int64_t> afterMeasuring(ticks.begin() + MeasuringFrames, ticks.end());
            // A 0 here would be a frame showing nothing new, and a 2 a tick that was never shown.
            EXPECT_EQ(afterMeasuring, std::vector<int64_t>(afterMeasuring.size(), 1));
        } else {
            EXPECT_TRUE(desktop.sleeps.empty());
        }
    }
}

TEST_F(ShellTest, KeyStateTakesKeyPressesUpTo255ButNoSystemKeys) {
    std::vector<int32_t> seen;
    desktop.onFrame = [&](FakeDesktop& d, int frame) {
        if (frame == 1) {
            d.post(Message::KeyDown, 32);
            d.post(Message::KeyDown, 37);
            // Both this code and the next lie outside the array. Cut to eight bits, 256 would land
            // on entry 0 and 0xFFFFFFFF on entry 255, which is why those two entries are read back
            // as 0.
            d.post(Message::KeyDown, 256);
            d.post(Message::KeyDown, 0xFFFFFFFFu);
            d.post(Message::SystemKeyDown, 16);
        }
        if (frame == 2) {
            seen = {d.keys[32], d.keys[37], d.keys[16], d.keys[0], d.keys[255]};
            d.post(Message::KeyUp, 32);
            // A release beyond the array must be ignored as well.
            d.post(Message::KeyUp, 999);
        }
        if (frame == 3) {
            seen.push_back(d.keys[32]);
            seen.push_back(d.keys[37]);
            d.post(Message::Close);
        }
    };
    EXPECT_EQ(runApplication(nullptr), 0);
    // The first five values come from frame 2. The last two come from frame 3: key 32 has been let
    // go, while 37 is still held.
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 1}));
}

TEST_F(ShellTest, CloseAndEscapeEndTheRunWithoutANewWindow) {
    const std::pair<const char*, platform::WindowMessage> cases[] = {
        {"close", {Message::Close, 0, 0, 0}}, {"escape", {Message::KeyDown, 27, 0, 0}}};
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        desktop.reset();
        desktop.answer = BoxAnswer::Yes;
        desktop.modeOffered = true;
        // The message is copied into the hook under its own name, because a structured binding
        // cannot be captured directly before C++20.
        desktop.onFrame = [message = message](FakeDesktop& d, int frame) {
            if (frame == 2) {
                d.queue.push_back(message);
            }
        };
        EXPECT_EQ(runApplication(nullptr), 0);
        EXPECT_EQ(desktop.windowStyles.size(), 1u);
        // Nothing else ends this run, so the message posted at frame 2 must do so within a few
        // frames.
        EXPECT_LT(desktop.frames, 5);
        expectAllReleased();
    }
}

} // namespace
