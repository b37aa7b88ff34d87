// ending_test.cpp -- the real rockblast ends cleanly whatever its desktop does: a dying X server,
// end signals, and desktops it cannot draw on
#include "x_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// The processes of this build of the program that this test started: the game and any box
// process it forked, in the test's own process group. Other tests may run the same program at
// the same moment; their processes are not counted.
std::set<pid_t> programProcesses() {
    std::set<pid_t> found;
    char wanted[PATH_MAX];
    if (realpath(ROCKBLAST_PROGRAM, wanted) == nullptr) {
        return found;
    }
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || getpgid(pid) != getpgrp()) {
            continue;
        }
        std::string exe = std::string("/proc/") + entry->d_name + "/exe";
        char target[PATH_MAX];
        ssize_t length = readlink(exe.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (std::string(target) == wanted) {
                found.insert(pid);
            }
        }
    }
    closedir(proc);
    return found;
}

enum class Moment { Question, QuestionWhileTheDriverLoads, ModeSwitchBox, Play, Minimised };

const char* name(Moment moment) {
    switch (moment) {
    case Moment::Question:
        return "at the question";
    case Moment::QuestionWhileTheDriverLoads:
        return "at the question, while the GL driver loads";
    case Moment::ModeSwitchBox:
        return "in the mode-switch box";
    case Moment::Play:
        return "in play";
    case Moment::Minimised:
        return "minimised";
    }
    return "";
}

// The program started on its own X server and taken to a moment of its run.
class ProgramRun {
  public:
    explicit ProgramRun(const std::string& screen = "1024x768x24",
                 const std::vector<std::string>& serverOptions = {})
        : x(screen, serverOptions),
          stderrPath(::testing::TempDir() + "rockblast_ending_" + std::to_string(getpid())) {
        if (x.ok()) {
            program.emplace(std::vector<std::string>{ROCKBLAST_PROGRAM}, x.display(), stderrPath);
        }
    }
    ~ProgramRun() {
        program.reset();
        unlink(stderrPath.c_str());
    }

    bool answer(const std::string& caption, const std::string& key) {
        XWindowId box = x.findWindow(caption);
        if (box == 0) {
            return false;
        }
        x.focus(box);
        x.pressKey(key);
        return true;
    }

    // Returns false when the moment was not reached.
    bool reach(Moment moment) {
        if (x.findWindow("Start FullScreen?") == 0) {
            return false;
        }
        switch (moment) {
        case Moment::Question:
            return true;
        case Moment::QuestionWhileTheDriverLoads:
            // The driver starts loading 200 ms after the box is asked for.
            std::this_thread::sleep_for(210ms);
            return true;
        case Moment::ModeSwitchBox:
            // Xvfb offers no 640 x 480 mode on this screen, so Yes brings the warning.
            return answer("Start FullScreen?", "Return") && x.findWindow("Error") != 0;
        case Moment::Play:
        case Moment::Minimised: {
            if (!answer("Start FullScreen?", "Escape")) {
                return false;
            }
            XWindowId window = x.findWindow("ROCKBLAST");
            if (window == 0) {
                return false;
            }
            x.focus(window);
            x.pressKey("space");
            if (moment == Moment::Minimised) {
                x.unmap(window);
                std::this_thread::sleep_for(300ms);
            }
            return true;
        }
        }
        return false;
    }

    std::string errors() const {
        std::ifstream in(stderrPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    XSession x;
    std::string stderrPath;
    std::optional<ChildProcess> program;
};

// On a quiet machine the program ends well within a second; the ceiling (scaled for slow builds)
// leaves room for a loaded machine and the sanitizers' leak check at exit, while a program that
// hangs or waits for an answer never ends.
constexpr Millis EndBound = 10s;

// The program and its box process must both be gone, and the box off the screen: a box left on
// the screen or a process left waiting is what a player would have to clean up.
void expectGone(ProgramRun& run, int expectedStatus) {
    std::optional<int> status = run.program->waitExit(EndBound);
    ASSERT_TRUE(status.has_value()) << "still running " << scaled(EndBound).count() << " ms later";
    EXPECT_EQ(*status, expectedStatus) << run.errors();
    EXPECT_TRUE(eventually([] { return programProcesses().empty(); }, EndBound))
        << programProcesses().size() << " processes left";
    // The X server takes a box's window down once it notices that its process has gone.
    EXPECT_TRUE(eventually(
        [&] {
            return !run.x.ok() || (run.x.findWindow("Start FullScreen?", 0ms) == 0 &&
                                   run.x.findWindow("Error", 0ms) == 0);
        },
        EndBound))
        << "a box is still on the screen";
}

class EndingTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(programProcesses().empty()) << "another run is still going"; }
};

// Logging out or an X server crash: the process ends with status 1, never hangs or crashes,
// whatever it was doing, the start-up question's box process included.
TEST_F(EndingTest, TheXServerDyingEndsTheProgram) {
    for (Moment moment : {Moment::Question, Moment::QuestionWhileTheDriverLoads,
                          Moment::ModeSwitchBox, Moment::Play, Moment::Minimised}) {
        SCOPED_TRACE(name(moment));
        ProgramRun run;
        ASSERT_TRUE(run.x.ok());
        ASSERT_TRUE(run.reach(moment));
        run.x.killServer();
        expectGone(run, 1);
        EXPECT_NE(run.errors().find("the connection to the X display was lost"),
                  std::string::npos)
            << run.errors();
    }
}

// kill, Ctrl+C and a closed terminal end the program as they end any program, boxes included,
// and take the box off the screen.
TEST_F(EndingTest, EndSignalsEndTheProgramAsTheyEndAnyProgram) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (Moment moment : {Moment::Question, Moment::ModeSwitchBox, Moment::Play,
                              Moment::Minimised}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + ", " + name(moment));
            ProgramRun run;
            ASSERT_TRUE(run.x.ok());
            ASSERT_TRUE(run.reach(moment));
            kill(run.program->pid(), signal);
            expectGone(run, 128 + signal);
        }
    }
}

TEST_F(EndingTest, TheQuestionsBoxGoesWithAKilledProgram) {
    ProgramRun run;
    ASSERT_TRUE(run.x.ok());
    ASSERT_TRUE(run.reach(Moment::Question));
    kill(run.program->pid(), SIGKILL);
    expectGone(run, 128 + SIGKILL);
}

struct Unplayable {
    const char* what;
    const char* screen;
    std::vector<std::string> serverOptions;
    const char* environment; // NAME=value, or null
};

// A desktop the game cannot draw on: the box says so, standard error says so with the reason,
// and the exit status tells a launcher or a script that the game never ran.
TEST_F(EndingTest, ADesktopWithoutOpenGlEndsWithItsMessageAndAFailure) {
    const Unplayable cases[] = {
        {"an X server without GLX", "1024x768x24", {"-extension", "GLX"}, nullptr},
        {"an 8-bit screen", "1024x768x8", {}, nullptr},
        {"no GL driver", "1024x768x24", {}, "LIBGL_DRIVERS_PATH=/nonexistent"},
    };
    for (const Unplayable& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<char, decltype(&free)> setting(c.environment ? strdup(c.environment)
                                                                     : nullptr,
                                                       &free);
        if (setting) {
            putenv(setting.get());
        }
        ProgramRun run(c.screen, c.serverOptions);
        if (setting) {
            unsetenv(std::string(c.environment, strchr(c.environment, '=')).c_str());
        }
        ASSERT_TRUE(run.x.ok());
        ASSERT_TRUE(run.answer("Start FullScreen?", "Escape"));
        ASSERT_TRUE(run.answer("Error", "Return"));
        std::optional<int> status = run.program->waitExit(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_NE(run.errors().find("rockblast: Error: Error Creating OpenGL Window ("),
                  std::string::npos)
            << run.errors();
    }
}

} // namespace
