// sound_bank_test.cpp -- the ten cues built over the null output and played by number
#include "null_output.h"
#include "random.h"
#include "sound_assets.h"
#include "sound_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {
// Cue ids start at 1 and the table at 0, so cue 1 reads soundImages[0]. The 44 bytes of WAV header
// are skipped. The id is not checked here, so callers must keep to 1 to 10.
std::vector<uint8_t> samplesOf(int32_t cue) {
    const SoundImage& image = soundImages[cue - 1];
    return std::vector<uint8_t>(image.bytes + 44, image.bytes + image.size);
}

// 128 is the middle of unsigned 8-bit sound. An empty vector passes too, so render at least one
// frame before asking.
bool allSilent(const std::vector<uint8_t>& out) {
    return std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 128; });
}

class SoundBankTest : public testing::Test {
  protected:
    void SetUp() override { bank.createSoundBank(window); }

    AppWindow* window = reinterpret_cast<AppWindow*>(0x1000);
    NullOutput* output = nullptr;
    // The factory writes the address of the device it makes into `output`, which happens once
    // createSoundBank opens it. The bank owns the device, so `output` is only good while the bank
    // holds it.
    SoundBank bank{NullOutput::factory(&output)};
};

TEST_F(SoundBankTest, OpensTheDeviceOnTheWindowInTheMixingFormat) {
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->window, window);
    EXPECT_EQ(output->cooperativeLevel, DSSCL_PRIORITY);
    EXPECT_EQ(output->primaryFormat.nChannels, 2);
    EXPECT_EQ(output->primaryFormat.nSamplesPerSec, 22050u);
    EXPECT_EQ(output->primaryFormat.wBitsPerSample, 8);
}

TEST_F(SoundBankTest, EachCuePlaysExactlyTheSamplesOfItsAsset) {
    for (int32_t cue = 1; cue <= 10; ++cue) {
        std::vector<uint8_t> sound = samplesOf(cue);
        bank.playCue(cue);
        EXPECT_TRUE(bank.isCuePlaying(cue)) << "cue " << cue;
        // The null output renders one byte per sample of the cue, not the 22050 stereo asked for
        // above, so the comparison can be exact.
        EXPECT_EQ(output->render(static_cast<uint32_t>(sound.size())), sound) << "cue " << cue;
        EXPECT_FALSE(bank.isCuePlaying(cue)) << "cue " << cue;
        // A cue that looped would sound again in these frames.
        EXPECT_TRUE(allSilent(output->render(50))) << "cue " << cue;
    }
}

TEST_F(SoundBankTest, IdsOutsideOneToTenDoNothing) {
    for (int32_t id : {0, -1, 11, 1000}) {
        bank.playCue(id);
        bank.stopCue(id);
        EXPECT_FALSE(bank.isCuePlaying(id)) << "id " << id;
    }
    // Rendering also catches an id that wrongly started some other cue.
    EXPECT_TRUE(allSilent(output->render(1000)));
}

TEST_F(SoundBankTest, OnlyThrustAndTheDronesCanBeStopped) {
    for (int32_t cue = 1; cue <= 10; ++cue) {
        bank.playCue(cue);
        bank.stopCue(cue);
        bool stoppable = cue == CueThrust || cue == CueSaucerBig || cue == CueSaucerSmall;
        EXPECT_EQ(bank.isCuePlaying(cue), !stoppable) << "cue " << cue;
        // Clear the stage for the next cue.
        bank.effect(cue)->stop();
    }
}

TEST_F(SoundBankTest, TenQuickShotsAreHeardAsFive) {
    std::vector<uint8_t> fire = samplesOf(CueFire);
    uint32_t randomBefore = randomState();
    for (int i = 0; i < 10; ++i) {
        bank.playCue(CueFire);
    }
    EXPECT_NE(randomState(), randomBefore); // the last five each drew a busy voice
    // Nothing was rendered between the plays, so all five voices start on the same frame and add
    // up sample by sample.
    std::vector<uint8_t> heard = output->render(static_cast<uint32_t>(fire.size()) + 10);
    for (size_t t = 0; t < fire.size(); ++t) {
        // The mix adds distances from silence and then clamps: a sample of 138 gives 128 + 5 * 10
        // = 178, while 160 would give 288 and is heard as 255.
        int five = 128 + 5 * (int(fire[t]) - 128);
        ASSERT_EQ(heard[t], std::clamp(five, 0, 255)) << "frame " << t;
    }
    EXPECT_FALSE(bank.isCuePlaying(CueFire));
}

TEST_F(SoundBankTest, CreatingTheBankAgainKeepsTheFirstDevice) {
    NullOutput* first = output;
    bank.playCue(CueBeatA);
    // Opening a second device would change `output` and lose the beat already playing.
    bank.createSoundBank(nullptr);
    EXPECT_EQ(output, first);
    EXPECT_TRUE(bank.isCuePlaying(CueBeatA));
}

// A window created again takes the device over at the same level; whether the device accepts
// or refuses, the same device and effects go on playing, and a voice already playing carries on.
TEST_F(SoundBankTest, ANewWindowTakesTheDeviceOverAndTheCuesPlayOn) {
    for (HResult answer : {S_OK, E_INVALIDARG}) {
        SCOPED_TRACE(answer);
        NullOutput* first = output;
        SoundEffect* fire = bank.effect(CueFire);
        AppWindow* rebuilt = reinterpret_cast<AppWindow*>(0x2000);
        // Wiped so that the values checked below can only come from followWindow, not from SetUp
        // or the round before.
        output->window = nullptr;
        output->cooperativeLevel = 0;
        output->cooperativeLevelResult = answer;
        bank.playCue(CueBeatA);
        bank.followWindow(rebuilt);
        EXPECT_EQ(output, first);
        EXPECT_EQ(output->window, rebuilt);
        EXPECT_EQ(output->cooperativeLevel, DSSCL_PRIORITY);
        EXPECT_TRUE(bank.isCuePlaying(CueBeatA));
        EXPECT_EQ(bank.effect(CueFire), fire);
        // Still playing, the beat would be mixed into the shot and spoil the exact comparison.
        bank.effect(CueBeatA)->stop();

        std::vector<uint8_t> sound = samplesOf(CueFire);
        bank.playCue(CueFire);
        EXPECT_EQ(output->render(static_cast<uint32_t>(sound.size())), sound);
    }
}

TEST(SoundBank, FollowingAWindowBeforeTheBankIsBuiltOpensNothing) {
    int opened = 0;
    SoundBank bank([&](std::unique_ptr<SoundOutput>* out) {
        ++opened;
        return NullOutput::factory()(out);
    });
    bank.followWindow(reinterpret_cast<AppWindow*>(0x1000));
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(bank.effect(CueFire), nullptr);
}

// One way for the device to fail: the result given at each of the three steps of opening it, with
// S_OK for the steps that work.
struct DeadDevice {
    const char* what;
    HResult openResult;
    HResult levelResult;
    HResult formatResult;
};

// GoogleTest finds this by its name and prints the case's label instead of its raw bytes.
void PrintTo(const DeadDevice& d, std::ostream* os) {
    *os << d.what;
}

class SoundBankWithoutDevice : public testing::TestWithParam<DeadDevice> {};

TEST_P(SoundBankWithoutDevice, BuildsNoEffectAndStaysSilent) {
    DeadDevice dead = GetParam();
    NullOutput* output = nullptr;
    SoundBank bank([&](std::unique_ptr<SoundOutput>* out) {
        if (failed(dead.openResult)) {
            return dead.openResult;
        }
        auto made = std::make_unique<NullOutput>();
        made->cooperativeLevelResult = dead.levelResult;
        made->primaryFormatResult = dead.formatResult;
        // Taken before the move below, which leaves `made` empty.
        output = made.get();
        *out = std::move(made);
        return S_OK;
    });
    bank.createSoundBank(nullptr);
    for (int32_t cue = 1; cue <= 10; ++cue) {
        EXPECT_EQ(bank.effect(cue), nullptr) << "cue " << cue;
        bank.playCue(cue);
        bank.stopCue(cue);
        EXPECT_FALSE(bank.isCuePlaying(cue));
    }
    // Null when the open itself failed. In the other two cases the bank must still hold the
    // refused device, since it is read here through a borrowed pointer.
    if (output) {
        EXPECT_TRUE(allSilent(output->render(200)));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, SoundBankWithoutDevice,
                         testing::Values(DeadDevice{"NoDevice", E_FAIL, S_OK, S_OK},
                                         DeadDevice{"LevelRefused", S_OK, E_FAIL, S_OK},
                                         DeadDevice{"FormatRefused", S_OK, S_OK, E_INVALIDARG}),
                         [](const testing::TestParamInfo<DeadDevice>& info) {
                             // This becomes part of the test's name, so each label must be unique
                             // and made of letters, digits or underscores.
                             return info.param.what;
                         });
} // namespace
