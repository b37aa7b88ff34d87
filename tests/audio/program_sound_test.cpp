// program_sound_test.cpp -- the real rockblast under Xvfb, heard through SDL's disk audio driver,
// its game clock stepped at the pace of the sound written
#include "cue_table.h"
#include "hooks.h"
#include "sound_assets.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::vector<uint8_t> samplesOf(int32_t cue) {
    const SoundImage& image = soundImages[cue - 1];
    return std::vector<uint8_t>(image.bytes + 44, image.bytes + image.size);
}

// The best place at or after `from` in one channel at 22050 per second for a cue's sound at
// 11025, and the mean distance of its samples there.
std::pair<size_t, double> bestMatch(const std::vector<uint8_t>& heard,
                                    const std::vector<uint8_t>& sound, size_t from) {
    size_t bestAt = 0;
    double bestError = std::numeric_limits<double>::max();
    for (size_t at = from; at + 2 * sound.size() < heard.size(); ++at) {
        double error = 0;
        for (size_t k = 0; k < sound.size() && error < bestError * sound.size(); ++k) {
            error += std::abs(int(heard[at + 2 * k]) - int(sound[k]));
        }
        error /= double(sound.size());
        if (error < bestError) {
            bestError = error;
            bestAt = at;
        }
    }
    return {bestAt, bestError};
}

// The disk driver writes 8-bit stereo at 22050 frames a second.
constexpr long BytesPerSecond = 22050 * 2;
// What the sound written to the file may lag behind what the program has mixed: the device's
// buffer (512 frames) and the C library's buffer in front of the file.
constexpr long BufferedBytes = 512 * 2 + 8192;
constexpr int TicksPerStep = 6;

class ProgramSoundTest : public testing::Test {
  protected:
    // Starts the program with the given audio driver, says no to full screen, starts a game
    // with one Space and, half a heartbeat later, fires with a second; lets the heartbeat run,
    // then quits with Escape.
    //
    // The game moves a tenth of a second at a time, each step once the sound written has moved
    // on by as much, so sounds started a heartbeat apart are heard apart, as at play, however
    // slowly the machine runs. The shot is given all of its length, and whatever the program
    // may still hold in its buffers, before anything else may start.
    void playAShot(const char* driver) {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", audioPath.c_str(), 1);
        bool heard = std::string(driver) == "disk";
        SteppedGame game(x, {ROCKBLAST_STEPPED_PROGRAM}, stderrPath);
        ASSERT_GT(game.process().pid(), 0);
        XWindowId box = x.findWindow("Start FullScreen?");
        ASSERT_NE(box, 0u);
        x.focus(box);
        x.pressKey("Escape");
        XWindowId window = x.findWindow("ROCKBLAST");
        ASSERT_NE(window, 0u);
        x.focus(window);
        // The sound device opens with the window.
        ASSERT_TRUE(!heard || eventually([&] { return bytesHeard() > 0; })) << "no sound written";
        ASSERT_TRUE(game.press("space"));
        ASSERT_TRUE(playAlong(game, 30 - 1, heard));
        // Held fire shoots once.
        ASSERT_TRUE(game.press("space", TicksPerStep));
        long shotBytes = long(samplesOf(CueFire).size()) * 2 * 2; // at half the device's rate
        ASSERT_TRUE(!heard || soundMovesOn(bytesHeard() + BufferedBytes + shotBytes))
            << "the sound stopped";
        ASSERT_TRUE(playAlong(game, 150, heard));
        // Nothing else asks for the user's attention: no box about the sound.
        EXPECT_EQ(x.findWindow("Error", 0ms), 0u);
        EXPECT_FALSE(game.press("Escape"));
        std::optional<int> status = game.process().waitExit(20s);
        if (status != std::optional<int>(0) && onlyUnloadedLibrariesLeaked(errorOutput())) {
            return;
        }
        EXPECT_EQ(status, std::optional<int>(0)) << errorOutput().substr(0, 4000);
    }

    bool playAlong(SteppedGame& game, int ticks, bool heard) {
        for (int done = 0; done < ticks; done += TicksPerStep) {
            if (!game.advance(std::min(TicksPerStep, ticks - done)) ||
                (heard && !soundMovesOn(bytesHeard() + TicksPerStep * BytesPerSecond / 60))) {
                return false;
            }
        }
        return true;
    }

    bool soundMovesOn(long bytes) {
        return eventually([&] { return bytesHeard() >= bytes; });
    }

    long bytesHeard() {
        struct stat file {};
        return ::stat(audioPath.c_str(), &file) == 0 ? long(file.st_size) : 0;
    }

    // Under the sanitizers Mesa's software driver, unloaded when the GL context goes, leaves
    // allocations that the leak check can no longer name ("<unknown module>"), and fails the
    // exit for them. Exactly that is let through: any leak with a frame in a loaded module, our
    // code included, still fails the test.
    static bool onlyUnloadedLibrariesLeaked(const std::string& text) {
        if (text.find("LeakSanitizer: detected memory leaks") == std::string::npos ||
            text.find("ERROR: AddressSanitizer") != std::string::npos ||
            text.find("runtime error") != std::string::npos) {
            return false;
        }
        std::istringstream lines(text);
        std::string line;
        bool inLeak = false;
        while (std::getline(lines, line)) {
            if (line.find("leak of") != std::string::npos) {
                inLeak = true;
            } else if (line.empty() || line.find("SUMMARY") != std::string::npos) {
                inLeak = false;
            } else if (inLeak && line.find("    #") == 0 && line.find("#0 ") == std::string::npos &&
                       line.find("(<unknown module>)") == std::string::npos) {
                return false;
            }
        }
        return true;
    }

    std::string errorOutput() {
        std::ifstream file(stderrPath);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    void TearDown() override {
        unlink(audioPath.c_str());
        unlink(stderrPath.c_str());
    }

    XSession x;
    std::string audioPath = testing::TempDir() + "rockblast_sound_" + std::to_string(getpid());
    std::string stderrPath = testing::TempDir() + "rockblast_sound_err_" + std::to_string(getpid());
};

TEST_F(ProgramSoundTest, AShotIsHeardAndTheHeartbeatFollows) {
    playAShot("disk");
    std::ifstream file(audioPath, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    std::vector<uint8_t> left;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        left.push_back(bytes[i]);
    }
    ASSERT_GT(left.size(), 22050u) << "less than a second of sound was written";

    std::vector<uint8_t> fire = samplesOf(CueFire);
    auto [fireAt, fireError] = bestMatch(left, fire, 0);
    EXPECT_LT(fireError, 2.0) << "no shot in the output; best match at frame " << fireAt;

    // Some heartbeat after the shot has ended stands clear of everything else.
    size_t afterShot = fireAt + 2 * fire.size();
    auto [beatAAt, beatAError] = bestMatch(left, samplesOf(CueBeatA), afterShot);
    auto [beatBAt, beatBError] = bestMatch(left, samplesOf(CueBeatB), afterShot);
    EXPECT_LT(std::min(beatAError, beatBError), 2.0)
        << "no heartbeat after the shot; best at frames " << beatAAt << " and " << beatBAt;
}

TEST_F(ProgramSoundTest, WithoutAUsableAudioDriverTheGamePlaysSilently) {
    playAShot("no-such-driver");
    EXPECT_NE(access(audioPath.c_str(), F_OK), 0) << "something was written as sound";
}
} // namespace
