// wine_program_test.cpp -- the Windows program under Wine in Xvfb, answered and played with real
// keys, its game clock stepped by the test
#include "hooks.h"
#include "screen_regions.h"
#include "sound_assets.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string wineDir = ROCKBLAST_WINE_DIR;
const std::string prefixDir = wineDir + "/prefix";
// A home without sound settings, where Wine finds no sound device; and one whose ALSA default
// device writes what it is given to a file.
const std::string silentHome = wineDir + "/home-silent";
const std::string recordingHome = wineDir + "/home-recording";
const std::string recordingPath = wineDir + "/heard.raw";

// The recording's format, fixed by the ALSA settings whatever Wine mixes in.
constexpr int RecordingRate = 22050;

void useWine(const std::string& home) {
    setenv("WINEPREFIX", prefixDir.c_str(), 1);
    // Started directly rather than through the wine script, the 64-bit loader is told where it
    // is so that Wine's own processes start with it too.
    std::string loader = ROCKBLAST_WINE_LOADER;
    if (loader.ends_with("wine64")) {
        setenv("WINELOADER", loader.c_str(), 1);
    }
    setenv("WINEDEBUG", "-all", 1);
    // No offer to install the .NET and HTML runtimes into the prefix.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    setenv("HOME", home.c_str(), 1);
}

// Ends every Wine process of the prefix and waits until the server has gone.
void stopWine(const std::string& display) {
    ChildProcess kill({"wineserver", "-k"}, display);
    kill.waitExit(10s);
    ChildProcess wait({"wineserver", "-w"}, display);
    wait.waitExit(10s);
}

// ALSA's default device for the recording home: whatever format Wine plays in is converted to
// 16-bit mono at RecordingRate and written raw to the recording file.
std::string recordingSettings() {
    return "pcm.!default {\n"
           "    type plug\n"
           "    slave { pcm \"recording\"; format S16_LE; channels 1; rate " +
           std::to_string(RecordingRate) +
           " }\n"
           "}\n"
           "pcm.recording { type file; slave.pcm \"null\"; file \"" +
           recordingPath + "\"; format \"raw\" }\n";
}

// Makes the prefix once for the whole run; making it takes Wine a good ten seconds.
class WinePrefix : public ::testing::Environment {
  public:
    void SetUp() override {
        fs::create_directories(silentHome);
        fs::create_directories(recordingHome);
        std::ofstream(recordingHome + "/.asoundrc") << recordingSettings();
        if (fs::exists(prefixDir + "/system.reg")) {
            return;
        }
        XSession x;
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        useWine(silentHome);
        ChildProcess boot({ROCKBLAST_WINE_LOADER, "wineboot", "-i"}, x.display(),
                          wineDir + "/wineboot.log");
        EXPECT_EQ(boot.waitExit(150s), std::optional<int>(0)) << "wineboot did not finish";
        stopWine(x.display());
    }
};

const auto* const winePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// The regions are the Linux program tests' own; on screen they are scaled to the client area and
// moved to where Wine put it.

class WineProgramTest : public ::testing::Test {
  protected:
    // The test program runs in Wine; it is told the steps folder by its path on drive Z:.
    void start(const std::string& home) {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        useWine(home);
        stderrPath = wineDir + "/stderr_" + std::to_string(getpid());
        game.emplace(
            x, std::vector<std::string>{ROCKBLAST_WINE_LOADER, ROCKBLAST_WINE_STEPPED_PROGRAM},
            stderrPath, "Z:");
        ASSERT_GT(game->process().pid(), 0);
    }

    void TearDown() override {
        game.reset();
        if (x.ok()) {
            stopWine(x.display());
        }
        unlink(stderrPath.c_str());
    }

    // Answers a box by giving it the keyboard and pressing a key, as a person would. The focus
    // reaches Wine before the key, on the same connection. Wine's first window of a run can take
    // seconds.
    void answerBox(const std::string& caption, const std::string& key) {
        XWindowId box = x.findWindow(caption, 60s);
        ASSERT_NE(box, 0u) << "no box \"" << caption << "\"";
        x.focus(box);
        x.pressKey(key);
    }

    // The game window once it shows (another than `previous`), with the keyboard, and where its
    // client area lies on the screen. A mode-switch warning on the way is answered when
    // `answerWarning` is set.
    XWindowId gameWindow(XWindowId previous = 0, bool answerWarning = false) {
        XWindowId window = 0;
        bool shown = eventually([&] {
            if (XWindowId box = answerWarning ? x.findWindow("Error", 0ms) : 0) {
                x.focus(box);
                x.pressKey("Return");
            }
            window = x.findWindow("ROCKBLAST", 0ms);
            return window != 0 && window != previous &&
                   x.geometry(window, client.x, client.y, client.width, client.height);
        });
        if (!shown) {
            return 0;
        }
        x.focus(window);
        return window;
    }

    // Holds F1 for one tick and returns the window built anew, once the game has drawn in it: the
    // tick asks for one toggle. F1 is let go once the new window has the keyboard. Wine hands a
    // key to whichever window has the focus when the program takes it, so a press still queued,
    // or repeated by the X server while the windows changed, may reach the new window; the
    // release then follows it there, and no tick runs in between.
    XWindowId toggle(XWindowId old, bool answerWarning = false) {
        x.keyDown("F1");
        game->step(1);
        XWindowId window = gameWindow(old, answerWarning);
        x.keyUp("F1");
        return window != 0 && game->waitDone() ? window : 0;
    }

    int steady(const Box& box) {
        double sx = client.width / 640.0;
        double sy = client.height / 480.0;
        return x.steadyLitPixels(client.x + int(box.x * sx), client.y + int(box.y * sy),
                                 int(box.width * sx), int(box.height * sy));
    }

    // Wine draws its first frames later than the Linux program does.
    bool eventually(const std::function<bool()>& holds) { return ::eventually(holds, 60s); }

    void expectTitleScreen() {
        EXPECT_TRUE(eventually([&] { return steady(titleText) > TitleShown; })) << "no title";
        EXPECT_GT(steady(keyLegend), LegendShown) << "no key legend";
    }

    void expectPlayGoingOn() {
        EXPECT_TRUE(eventually([&] { return steady(middle) > ShipShown; })) << "no ship";
        EXPECT_LT(steady(titleText), TitleGone) << "back on the title screen";
    }

    // The tick that sees Esc ends the program, so no frame follows it.
    void quitWithEscape() {
        EXPECT_FALSE(game->press("Escape")) << "still running after a tick with Esc";
        EXPECT_EQ(game->process().waitExit(30s), std::optional<int>(0));
    }

    // What the program wrote to standard error, with the C runtime's CR LF line ends made LF.
    std::string stderrText() {
        std::ifstream file(stderrPath);
        std::stringstream read;
        read << file.rdbuf();
        std::string text = read.str();
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    XSession x;
    Box client{};
    std::string stderrPath;
    std::optional<SteppedGame> game;
};

// No sound device here: DirectSound cannot be created, and the game goes on without a word. A
// box would hold the tick that starts the game, and its frame with it.
TEST_F(WineProgramTest, AnsweringNoShowsTheTitleInAWindowThenSpacePlaysAndEscapeEnds) {
    start(silentHome);
    answerBox("Start FullScreen?", "n");
    XWindowId window = gameWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);
    expectTitleScreen();

    ASSERT_TRUE(game->press("space")) << "no frame after the start";
    EXPECT_EQ(x.findWindow("Error", 0ms), 0u) << "a box about the missing sound";
    expectPlayGoingOn();
    quitWithEscape();
}

// Xvfb offers no 640 x 480 x 16 mode, so ChangeDisplaySettings fails and the game warns and
// runs in a window whose outer frame, not its client area, is 640 x 480.
TEST_F(WineProgramTest, AnsweringYesWarnsOfTheFailedSwitchAndF1GivesAFullSizedWindow) {
    start(silentHome);
    answerBox("Start FullScreen?", "y");
    answerBox("Error", "Return");
    XWindowId window = gameWindow();
    ASSERT_NE(window, 0u);
    EXPECT_LT(client.width, 640);
    EXPECT_GT(client.width, 600);
    EXPECT_LT(client.height, 480);
    EXPECT_GT(client.height, 400);
    expectTitleScreen();
    EXPECT_NE(stderrText().find("Mode Switch Failed.\nRunning In Windowed Mode."),
              std::string::npos)
        << stderrText();

    // The request still says full screen, so this F1 asks for a window: no second warning. A box
    // would have held the new window's first frame.
    XWindowId rebuilt = toggle(window);
    ASSERT_NE(rebuilt, 0u);
    EXPECT_EQ(x.findWindow("Error", 0ms), 0u);
    std::string text = stderrText();
    EXPECT_EQ(text.find("Mode Switch Failed."), text.rfind("Mode Switch Failed.")) << text;
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);
    expectTitleScreen();
    quitWithEscape();
}

// Runs a cross-built GoogleTest program under Wine, in the given home, and expects it to pass.
void expectWindowsTestsPass(XSession& x, const std::string& program, const std::string& home,
                            const std::string& logName) {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    useWine(home);
    std::string log = wineDir + "/" + logName;
    // Through the shell only to gather its report, which it writes to standard output.
    ChildProcess run(
        {"sh", "-c", "exec \"$0\" \"$1\" >\"$2\" 2>&1", ROCKBLAST_WINE_LOADER, program, log},
        x.display());
    std::optional<int> status = run.waitExit(120s);
    std::ifstream file(log);
    std::stringstream report;
    report << file.rdbuf();
    EXPECT_EQ(status, std::optional<int>(0)) << report.str();
}

// The cross-built tests on Wine's DirectSound with the recording device: the sound effects' own
// rules, and the program's device bound to every window F1 builds.
TEST_F(WineProgramTest, TheCrossBuiltDirectSoundTestsPass) {
    std::string program = ROCKBLAST_WINE_SOUND_TEST;
    if (program.empty()) {
        GTEST_SKIP() << "no DirectSound test program was built";
    }
    expectWindowsTestsPass(x, program, recordingHome, "dsound_output_test.log");
}

// Controllers through a stand-in XInput, with the keyboard, on the real Win32 platform layer.
TEST_F(WineProgramTest, ControllersAndKeysReachKeyStateThroughTheWin32Layer) {
    std::string program = ROCKBLAST_WINE_INPUT_TEST;
    if (program.empty()) {
        GTEST_SKIP() << "no controller test program was built";
    }
    expectWindowsTestsPass(x, program, silentHome, "xinput_pads_test.log");
}

// The Fire sound as the recording would hold it: centred on zero and at twice its own rate.
std::vector<double> fireAtRecordingRate() {
    const SoundImage& image = soundImages[CueFire - 1];
    std::vector<double> sound;
    for (uint32_t i = 44; i < image.size; ++i) {
        double sample = (image.bytes[i] - 128) / 128.0;
        double next = i + 1 < image.size ? (image.bytes[i + 1] - 128) / 128.0 : 0.0;
        sound.push_back(sample);
        sound.push_back((sample + next) / 2);
    }
    return sound;
}

// The highest normalised correlation of the sound with the recording at any place where a
// sound starts after silence (Wine writes exact zeros while nothing plays).
double bestCorrelationAtOnsets(const std::vector<double>& heard, const std::vector<double>& sound) {
    double best = 0;
    std::size_t quiet = 0;
    for (std::size_t at = 0; at < heard.size(); ++at) {
        if (heard[at] == 0.0) {
            ++quiet;
            continue;
        }
        bool onset = quiet >= 100;
        quiet = 0;
        if (!onset) {
            continue;
        }
        // Wine may start a voice a few milliseconds into its sound, and the resampling on the
        // way smears the start a little.
        std::size_t from = at > 200 ? at - 200 : 0;
        for (std::size_t lag = from; lag < at + 200 && lag + sound.size() <= heard.size(); ++lag) {
            double product = 0, heardEnergy = 0, soundEnergy = 0;
            for (std::size_t k = 0; k < sound.size(); ++k) {
                product += heard[lag + k] * sound[k];
                heardEnergy += heard[lag + k] * heard[lag + k];
                soundEnergy += sound[k] * sound[k];
            }
            if (heardEnergy > 0 && soundEnergy > 0) {
                best = std::max(best, product / std::sqrt(heardEnergy * soundEnergy));
            }
        }
    }
    return best;
}

// What the recording holds so far, as samples from -1 to 1.
std::vector<double> heardSoFar() {
    std::ifstream file(recordingPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<double> heard;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto sample = int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1]) << 8));
        heard.push_back(sample / 32768.0);
    }
    return heard;
}

// After two F1 presses (there and back, the way to full screen ending in a window on Xvfb), the
// sound is still heard from the third window.
TEST_F(WineProgramTest, AShotIsHeardThroughDirectSoundAfterTwoToggles) {
    unlink(recordingPath.c_str());
    start(recordingHome);
    answerBox("Start FullScreen?", "n");
    XWindowId window = gameWindow();
    ASSERT_NE(window, 0u);
    window = toggle(window, true);
    ASSERT_NE(window, 0u) << "no window after the first F1";
    window = toggle(window);
    ASSERT_NE(window, 0u) << "no window after the second F1";
    ASSERT_TRUE(game->press("space")); // starts the game
    ASSERT_TRUE(game->advance(1));     // Space let go, so that the next press fires
    ASSERT_TRUE(game->press("space"));

    // The shot plays on Wine's time, not the game's: the test waits until the recording holds
    // it. Resampled twice (by Wine's mixer and by ALSA), the shot keeps a correlation of about
    // 0.8 with its own sound; the heartbeat's sounds reach about 0.01.
    const std::vector<double> fire = fireAtRecordingRate();
    std::vector<double> heard;
    bool shotHeard = ::eventually(
        [&] {
            heard = heardSoFar();
            return bestCorrelationAtOnsets(heard, fire) > 0.6;
        },
        30s);
    EXPECT_TRUE(shotHeard) << "no shot in " << double(heard.size()) / RecordingRate << " s heard";
    quitWithEscape();
}

} // namespace
