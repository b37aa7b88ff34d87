// sdl_output_test.cpp -- the bank over the SDL output: SDL's disk driver records what it plays
#include "sdl_output.h"
#include "sound_assets.h"
#include "sound_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Polls until `done` holds, with a ceiling stretched by the test command's slow factor.
template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds ceiling) {
    const char* factor = std::getenv("ROCKBLAST_SLOW_FACTOR");
    double scale = std::max(1.0, factor != nullptr ? std::atof(factor) : 1.0);
    auto deadline = std::chrono::steady_clock::now() + ceiling * scale;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::uintmax_t fileSize(const std::string& path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where in `heard` (one channel at 22050 per second) the 11025-per-second `sound` is best
// matched, and how far off its samples are there on average. SDL's resampler and its float
// conversions move samples by a unit or two, so the match is close rather than exact.
std::pair<size_t, double> bestMatch(const std::vector<uint8_t>& heard,
                                    const std::vector<uint8_t>& sound, size_t compared) {
    size_t bestAt = 0;
    double bestError = std::numeric_limits<double>::max();
    for (size_t at = 0; at + 2 * compared < heard.size(); ++at) {
        double error = 0;
        for (size_t k = 0; k < compared && error < bestError * compared; ++k) {
            error += std::abs(int(heard[at + 2 * k]) - int(sound[k]));
        }
        error /= double(compared);
        if (error < bestError) {
            bestError = error;
            bestAt = at;
        }
    }
    return {bestAt, bestError};
}

TEST(SdlOutput, TheDiskDriverRecordsAShotAndAHeartbeat) {
    std::string path = testing::TempDir() + "rockblast_disk_audio_" + std::to_string(getpid());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    {
        SoundBank bank(SdlOutput::open);
        bank.createSoundBank(nullptr);
        ASSERT_NE(bank.effect(CueFire), nullptr);
        // Some silence first, once the driver is writing.
        ASSERT_TRUE(eventually([&] { return fileSize(path) >= 8192; }, 10s)) << "the disk driver writes nothing";
        bank.playCue(CueFire);
        EXPECT_TRUE(bank.isCuePlaying(CueFire));
        EXPECT_TRUE(eventually([&] { return !bank.isCuePlaying(CueFire); }, 10s)) << "the shot never ended";
        bank.playCue(CueBeatA);
        // The beat whole in the file: four bytes for each of its samples, past what the driver
        // and the file's buffers may still hold.
        const std::uintmax_t beatBytes = 4 * (soundImages[CueBeatA - 1].size - 44);
        const std::uintmax_t from = fileSize(path);
        EXPECT_TRUE(eventually([&] { return fileSize(path) >= from + beatBytes + 2 * 8192; }, 10s))
            << "the disk driver stopped writing";
    }
    std::vector<uint8_t> file = readFile(path);
    std::remove(path.c_str());
    ASSERT_GT(file.size(), 4u * 2944u) << "the disk driver wrote too little";

    // Two channels of 8 bits: both carry the same mono mix.
    std::vector<uint8_t> left;
    for (size_t i = 0; i + 1 < file.size(); i += 2) {
        left.push_back(file[i]);
        ASSERT_EQ(file[i], file[i + 1]) << "frame " << i / 2;
    }
    const SoundImage& image = soundImages[CueFire - 1];
    std::vector<uint8_t> fire(image.bytes + 44, image.bytes + image.size);
    auto [at, error] = bestMatch(left, fire, 1500);
    EXPECT_LT(error, 2.0) << "best match at frame " << at;
    // Nothing was playing before the shot.
    for (size_t i = 0; i + 8 < at; ++i) {
        ASSERT_NEAR(left[i], 128, 1) << "frame " << i;
    }

    // The low heartbeat is smooth at this rate: every frame made up between two of its samples
    // lies close to their average. Converting block by block without context would dent it
    // every 256 samples.
    const SoundImage& beatImage = soundImages[CueBeatA - 1];
    std::vector<uint8_t> beat(beatImage.bytes + 44, beatImage.bytes + beatImage.size);
    auto [beatAt, beatError] = bestMatch(left, beat, beat.size());
    EXPECT_LT(beatError, 2.0) << "best match at frame " << beatAt;
    int worst = 0;
    for (size_t k = 0; k + 1 < beat.size(); ++k) {
        int between = left[beatAt + 2 * k + 1];
        int average = (left[beatAt + 2 * k] + left[beatAt + 2 * k + 2]) / 2;
        worst = std::max(worst, std::abs(between - average));
    }
    EXPECT_LE(worst, 4) << "the converted heartbeat has a dent";
}

TEST(SdlOutput, WithoutAUsableDriverTheBankIsSilentAndQuiet) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SoundBank bank(SdlOutput::open);
    bank.createSoundBank(nullptr);
    for (int32_t cue = 1; cue <= 10; ++cue) {
        EXPECT_EQ(bank.effect(cue), nullptr);
        bank.playCue(cue);
        bank.stopCue(cue);
        EXPECT_FALSE(bank.isCuePlaying(cue));
    }
}
} // namespace
