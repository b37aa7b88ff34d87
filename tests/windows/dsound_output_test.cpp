// dsound_output_test.cpp -- sound effects on real DirectSound 8, run under Wine by the Wine tests
#include "audio_device.h"
#include "dsound_output.h"
#include "hooks.h"
#include "sound_assets.h"
#include "wine_ceilings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <windows.h>

namespace {

using namespace std::chrono_literals;

// Shared by every test in the process: the first SetUp creates it, later ones find it set and
// reuse it, and nothing here destroys it.
HWND window = nullptr;

// Looks the window up at the time of the call. The fixture hands this function to its device while
// being constructed, before the first SetUp has made the window.
void* testWindow(AppWindow* /*unused*/) {
    return window;
}

// The Fire sound with five voices on the default device, as the sound bank builds every cue.
class DirectSoundTest : public ::testing::Test {
  protected:
    // The order matters: the device needs the window, and the effect needs both an open device and
    // the format read from the image's header. The ASSERTs end the test at the first step that
    // fails.
    void SetUp() override {
        if (window == nullptr) {
            window = CreateWindowExA(0, "STATIC", "sound test", WS_POPUP, 0, 0, 1, 1, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
        }
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(device.createDevice(nullptr, DSSCL_PRIORITY), S_OK) << "no sound device";
        ASSERT_EQ(device.setPrimaryFormat(2, 22050, 8), S_OK);
        format = readWaveFormat(image.bytes);
        ASSERT_EQ(device.createSoundEffect(&effect, image.bytes + waveHeaderBytes, soundBytes(),
                                           &format, 0, AudioGuid{}, voiceCount),
                  S_OK);
        ASSERT_NE(effect, nullptr);
    }

    // The image is a wave header followed by the samples, so only what lies after the header is
    // loaded and compared.
    uint32_t soundBytes() const { return image.size - waveHeaderBytes; }

    bool voicePlaying(uint32_t index) {
        uint32_t status = 0;
        EXPECT_EQ(effect->voice(index)->getStatus(&status), S_OK);
        return (status & DSBSTATUS_PLAYING) != 0;
    }

    static constexpr uint32_t voiceCount = 5;
    // Cue numbers start at 1 and the table at 0, hence the minus one.
    const SoundImage& image = soundImages[CueFire - 1];
    // Declared before effect, so it is destroyed after it: members go in reverse order, and the
    // voices are gone before their device.
    AudioDevice device{DsoundOutput::factory(testWindow)};
    WaveFormat format;
    std::unique_ptr<SoundEffect> effect;
};

// Filling voice 0 fills them all: DirectSound's duplicates share the original's memory.
TEST_F(DirectSoundTest, EveryVoiceHoldsTheWholeSound) {
    for (uint32_t index = 0; index < voiceCount; ++index) {
        SCOPED_TRACE(index);
        SoundBuffer* voice = effect->voice(index);
        uint8_t* region = nullptr;
        uint32_t regionBytes = 0;
        ASSERT_EQ(voice->lock(0, soundBytes(), &region, &regionBytes), S_OK);
        // One region covering the full length means the comparison below misses no bytes.
        ASSERT_EQ(regionBytes, soundBytes());
        EXPECT_EQ(std::memcmp(region, image.bytes + waveHeaderBytes, regionBytes), 0);
        voice->unlock(region, regionBytes);
    }
}

TEST_F(DirectSoundTest, PlaysTakeTheSilentVoicesInOrderAndABusySixthChangesNothing) {
    EXPECT_FALSE(effect->isPlaying());
    for (uint32_t started = 1; started <= voiceCount; ++started) {
        ASSERT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
        for (uint32_t index = 0; index < voiceCount; ++index) {
            // After 3 plays, voices 0 to 2 must be playing and 3 and 4 silent. This counts on the
            // first shot still sounding when the fifth has been checked.
            EXPECT_EQ(voicePlaying(index), index < started)
                << "after " << started << " plays, voice " << index;
        }
    }
    // Starting a buffer that plays already is allowed and leaves it playing.
    EXPECT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
    for (uint32_t index = 0; index < voiceCount; ++index) {
        EXPECT_TRUE(voicePlaying(index)) << "voice " << index;
    }
    EXPECT_TRUE(effect->isPlaying());
}

TEST_F(DirectSoundTest, StopSilencesEveryVoiceAndAPlayedSoundEndsByItself) {
    ASSERT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
    ASSERT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
    EXPECT_TRUE(effect->isPlaying());
    EXPECT_EQ(effect->stop(), S_OK);
    EXPECT_FALSE(effect->isPlaying());

    // Nothing loops: the 0.267 s shot ends on its own.
    ASSERT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
    auto deadline = std::chrono::steady_clock::now() + scaled(10s);
    // Polls up to a scaled ceiling instead of sleeping a fixed time, so a slow machine does not
    // fail the test.
    while (effect->isPlaying() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(effect->isPlaying()) << "the shot was still playing at the ceiling";
}

TEST_F(DirectSoundTest, AVoiceThatWasNotLostNeedsNoRestore) {
    // Starts as true so that the false expected below can only come from the call.
    bool restored = true;
    EXPECT_EQ(effect->restoreVoice(effect->voice(0), &restored), S_FALSE);
    EXPECT_FALSE(restored);
    EXPECT_EQ(effect->pickVoice(), effect->voice(0));
}

} // namespace
