// sound_effect_test.cpp -- voices of one effect, mixed through the null output and checked by ear
#include "audio_device.h"
#include "null_output.h"
#include "random.h"
#include "voice_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace {
WaveFormat monoFormat() {
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 11025;
    f.nAvgBytesPerSec = 11025;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return f;
}

std::vector<uint8_t> silence(size_t n) {
    return std::vector<uint8_t>(n, 128);
}

// One effect of five voices on a null output. `ramp` has a distinct value at every position, so
// the output tells where in the sound each voice is; `step` is one unit above silence
// throughout, so the output tells how many voices are playing.
class SoundEffectTest : public testing::Test {
  protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 120; ++i) {
            ramp.push_back(static_cast<uint8_t>(64 + i));
        }
        step.assign(100, 129);
        ASSERT_EQ(device.createDevice(nullptr, DSSCL_PRIORITY), S_OK);
    }

    std::unique_ptr<SoundEffect> make(const std::vector<uint8_t>& sound) {
        std::unique_ptr<SoundEffect> effect;
        EXPECT_EQ(device.createSoundEffect(&effect, sound.data(),
                                           static_cast<uint32_t>(sound.size()), &format, 0,
                                           AudioGuid{}, 5),
                  S_OK);
        return effect;
    }

    bool voicePlaying(SoundEffect& effect, uint32_t i) {
        uint32_t status = 0;
        effect.voice(i)->getStatus(&status);
        return (status & DSBSTATUS_PLAYING) != 0;
    }

    std::vector<uint8_t> ramp;
    std::vector<uint8_t> step;
    WaveFormat format = monoFormat();
    NullOutput* output = nullptr;
    AudioDevice device{NullOutput::factory(&output)};
};

TEST_F(SoundEffectTest, FivePlaysStartVoicesInOrderAndOverlap) {
    auto effect = make(step);
    uint32_t randomBefore = randomState();
    std::vector<uint8_t> heard;
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(voicePlaying(*effect, i), i <= k) << "after play " << k << ", voice " << i;
        }
        auto part = output->render(10);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    // While a voice is free the game's generator is left alone.
    EXPECT_EQ(randomState(), randomBefore);

    // A sixth play while all five sound picks one of them at random, which keeps playing as it
    // was: nothing new is heard.
    EXPECT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
    EXPECT_NE(randomState(), randomBefore);
    auto rest = output->render(110);
    heard.insert(heard.end(), rest.begin(), rest.end());

    for (uint32_t t = 0; t < heard.size(); ++t) {
        int playing = 0;
        for (uint32_t k = 0; k < 5; ++k) {
            playing += (t >= 10 * k && t < 10 * k + 100) ? 1 : 0;
        }
        ASSERT_EQ(heard[t], 128 + playing) << "frame " << t;
    }
    EXPECT_FALSE(effect->isPlaying());
}

TEST_F(SoundEffectTest, PlayAfterStopGoesOnWhereItStopped) {
    auto effect = make(ramp);
    effect->play(0, 0, 0, -1, 0);
    EXPECT_EQ(output->render(30), std::vector<uint8_t>(ramp.begin(), ramp.begin() + 30));
    EXPECT_EQ(effect->stop(), S_OK);
    EXPECT_FALSE(effect->isPlaying());
    EXPECT_EQ(output->render(10), silence(10));

    effect->play(0, 0, 0, -1, 0);
    EXPECT_TRUE(effect->isPlaying());
    EXPECT_EQ(output->render(10), std::vector<uint8_t>(ramp.begin() + 30, ramp.begin() + 40));
}

TEST_F(SoundEffectTest, AVoiceThatEndsByItselfStartsOverNextTime) {
    auto effect = make(ramp);
    effect->play(0, 0, 0, -1, 0);
    EXPECT_EQ(output->render(120), ramp);
    EXPECT_FALSE(effect->isPlaying());
    EXPECT_EQ(output->render(5), silence(5));

    effect->play(0, 0, 0, -1, 0);
    EXPECT_EQ(output->render(3), std::vector<uint8_t>(ramp.begin(), ramp.begin() + 3));
}

TEST_F(SoundEffectTest, ALostVoiceIsRestoredAndRefilledByTheNextPlay) {
    auto effect = make(ramp);
    // The platform keeps the memory away for two attempts, then gives it back empty.
    output->loseBuffer(*effect->voice(0), 2);
    EXPECT_FALSE(effect->isPlaying());

    EXPECT_EQ(effect->play(0, 0, 0, -1, 0), S_OK);
    EXPECT_EQ(output->render(120), ramp);
}

TEST_F(SoundEffectTest, AVoiceThatStaysLostGivesUpWithoutSound) {
    auto effect = make(ramp);
    output->loseBuffer(*effect->voice(0), 1000);
    EXPECT_EQ(effect->play(0, 0, 0, -1, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(effect->fillVoice(effect->voice(0)), DSERR_BUFFERLOST);
    EXPECT_FALSE(effect->isPlaying());
    EXPECT_EQ(output->render(20), silence(20));
}

TEST_F(SoundEffectTest, RestoreVoiceReportsWhetherAnythingWasLost) {
    auto effect = make(ramp);
    bool restored = true;
    EXPECT_EQ(effect->restoreVoice(effect->voice(1), &restored), S_FALSE);
    EXPECT_FALSE(restored);
    output->loseBuffer(*effect->voice(1), 0);
    EXPECT_EQ(effect->restoreVoice(effect->voice(1), &restored), S_OK);
    EXPECT_TRUE(restored);
    EXPECT_EQ(effect->restoreVoice(nullptr, &restored), CO_E_NOTINITIALIZED);
    EXPECT_EQ(effect->fillVoice(nullptr), CO_E_NOTINITIALIZED);
}

TEST(CreateSoundEffect, WithoutADeviceOrWithBadArgumentsLeavesTheOutParameterAlone) {
    const uint8_t sound[4] = {128, 129, 130, 131};
    WaveFormat format = monoFormat();

    AudioDevice noDevice(NullOutput::factory());
    std::unique_ptr<SoundEffect> effect;
    EXPECT_EQ(noDevice.createSoundEffect(&effect, sound, 4, &format, 0, AudioGuid{}, 5),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(effect, nullptr);

    AudioDevice device(NullOutput::factory());
    ASSERT_EQ(device.createDevice(nullptr, DSSCL_PRIORITY), S_OK);
    ASSERT_EQ(device.createSoundEffect(&effect, sound, 4, &format, 0, AudioGuid{}, 5), S_OK);
    SoundEffect* before = effect.get();
    ASSERT_NE(before, nullptr);

    EXPECT_EQ(device.createSoundEffect(&effect, sound, 4, &format, 0, AudioGuid{}, 0),
              E_INVALIDARG);
    EXPECT_EQ(device.createSoundEffect(&effect, nullptr, 4, &format, 0, AudioGuid{}, 5),
              E_INVALIDARG);
    EXPECT_EQ(device.createSoundEffect(nullptr, sound, 4, &format, 0, AudioGuid{}, 5),
              E_INVALIDARG);
    // A format the output cannot play fails at the first voice, with the output's code.
    WaveFormat stereo = format;
    stereo.nChannels = 2;
    EXPECT_EQ(device.createSoundEffect(&effect, sound, 4, &stereo, 0, AudioGuid{}, 5),
              E_INVALIDARG);
    EXPECT_EQ(effect.get(), before);
}

TEST(AudioDevice, FailuresOfTheOutputComeBackAsTheirCodes) {
    AudioDevice refused([](std::unique_ptr<SoundOutput>*) { return E_FAIL; });
    EXPECT_EQ(refused.createDevice(nullptr, DSSCL_PRIORITY), E_FAIL);
    EXPECT_FALSE(refused.hasDevice());
    EXPECT_EQ(refused.setPrimaryFormat(2, 22050, 8), CO_E_NOTINITIALIZED);
    EXPECT_EQ(refused.setCooperativeLevel(nullptr, DSSCL_PRIORITY), CO_E_NOTINITIALIZED);

    NullOutput* output = nullptr;
    AudioDevice device(NullOutput::factory(&output));
    ASSERT_EQ(device.createDevice(nullptr, DSSCL_PRIORITY), S_OK);
    output->cooperativeLevelResult = E_INVALIDARG;
    EXPECT_EQ(device.setCooperativeLevel(nullptr, DSSCL_PRIORITY), E_INVALIDARG);
    output->primaryFormatResult = E_OUTOFMEMORY;
    EXPECT_EQ(device.setPrimaryFormat(2, 22050, 8), E_OUTOFMEMORY);
    // The format the device was asked for is the one the mix goes out in.
    EXPECT_EQ(output->primaryFormat.nBlockAlign, 2);
    EXPECT_EQ(output->primaryFormat.nAvgBytesPerSec, 44100u);
}

// A voice whose lock hands out more room than the sound fills, as a platform with rounded
// buffer sizes may: the rest must be silence of the sound's own sample size.
class RoomyBuffer : public SoundBuffer {
  public:
    HResult lock(uint32_t, uint32_t, uint8_t** region, uint32_t* regionBytes) override {
        memory.assign(16, 0xEE);
        *region = memory.data();
        *regionBytes = 16;
        return S_OK;
    }
    HResult unlock(uint8_t*, uint32_t) override { return S_OK; }
    HResult play(uint32_t, uint32_t, uint32_t) override { return S_OK; }
    HResult stop() override { return S_OK; }
    HResult getStatus(uint32_t* status) override {
        *status = 0;
        return S_OK;
    }
    HResult restore() override { return S_OK; }
    HResult setVolume(int32_t) override { return S_OK; }
    HResult setFrequency(uint32_t) override { return S_OK; }
    HResult setPan(int32_t) override { return S_OK; }
    std::vector<uint8_t> memory;
};

TEST(FillVoice, PadsWhatTheSoundDoesNotFillWithSilence) {
    const uint8_t sound[4] = {1, 2, 3, 4};
    for (uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
        WaveFormat format = monoFormat();
        format.wBitsPerSample = bits;
        auto voices = std::make_unique<std::unique_ptr<SoundBuffer>[]>(1);
        voices[0] = std::make_unique<RoomyBuffer>();
        auto* buffer = static_cast<RoomyBuffer*>(voices[0].get());
        auto source = std::make_unique<WaveSource>();
        source->openFromMemory(sound, 4, &format, 1);
        SoundEffect effect(std::move(voices), 4, std::move(source), 1, 0);

        uint8_t pad = bits == 8 ? 128 : 0;
        std::vector<uint8_t> expected = {1, 2, 3, 4};
        expected.resize(16, pad);
        EXPECT_EQ(buffer->memory, expected) << bits << " bits";
    }
}

// What an output that copies the voices elsewhere reads of them: where each voice stands, and
// the memory a voice shares with its duplicates.
TEST(VoiceMixerState, ReportsPositionPlayAndLoopAndSharedSamples) {
    auto mixer = VoiceMixer::create();
    WaveFormat format = monoFormat();
    BufferDescription description;
    description.dwBufferBytes = 4;
    description.lpwfxFormat = &format;
    std::unique_ptr<SoundBuffer> voice;
    std::unique_ptr<SoundBuffer> duplicate;
    ASSERT_EQ(mixer->createBuffer(description, &voice), S_OK);
    ASSERT_EQ(mixer->duplicateBuffer(*voice, &duplicate), S_OK);
    uint8_t* region = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(voice->lock(1, 2, &region, &bytes), S_OK);
    region[0] = 7;
    region[1] = 9;
    ASSERT_EQ(voice->unlock(region, bytes), S_OK);
    EXPECT_EQ(mixer->samplesOf(*duplicate), (std::vector<uint8_t>{128, 7, 9, 128}));

    auto state = [&](SoundBuffer& buffer) {
        VoiceMixer::VoiceState s = mixer->voiceState(buffer);
        return std::tuple(s.position, s.playing, s.looping);
    };
    uint8_t out[8];
    voice->play(0, 0, DSBPLAY_LOOPING);
    duplicate->play(0, 0, 0);
    mixer->mix(out, 3);
    EXPECT_EQ(state(*voice), std::tuple(3u, true, true));
    EXPECT_EQ(state(*duplicate), std::tuple(3u, true, false));
    mixer->mix(out, 2);
    EXPECT_EQ(state(*voice), std::tuple(1u, true, true));
    EXPECT_EQ(state(*duplicate), std::tuple(0u, false, false)); // ended by itself
    voice->stop();
    EXPECT_EQ(state(*voice), std::tuple(1u, false, true));

    // A voice of another mixer is not read.
    auto other = VoiceMixer::create();
    EXPECT_EQ(other->samplesOf(*voice), std::vector<uint8_t>{});
    VoiceMixer::VoiceState foreign = other->voiceState(*voice);
    EXPECT_EQ(std::tuple(foreign.position, foreign.playing, foreign.looping),
              std::tuple(0u, false, false));
}
} // namespace
