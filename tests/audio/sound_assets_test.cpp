// sound_assets_test.cpp -- the compiled-in sounds: their headers, lengths and character
#include "cue_table.h"
#include "sound_assets.h"
#include "wave_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

TEST(SoundAssets, AreCanonicalWavImagesOfTheCueLengths) {
    for (const CueSound& cue : cueSounds) {
        SCOPED_TRACE(cue.name);
        const SoundImage& image = soundImages[cue.id - 1];
        ASSERT_EQ(image.size, 44 + cue.soundBytes);
        // Every byte after the header is a sample: no chunk follows the data.
        EXPECT_EQ(std::memcmp(image.bytes, "RIFF", 4), 0);
        EXPECT_EQ(le32(image.bytes + 4) - 36, cue.soundBytes);
        EXPECT_EQ(std::memcmp(image.bytes + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(image.bytes + 16), 16u);
        EXPECT_EQ(std::memcmp(image.bytes + 36, "data", 4), 0);
        EXPECT_EQ(le32(image.bytes + 40), cue.soundBytes);

        WaveFormat format = readWaveFormat(image.bytes);
        EXPECT_EQ(format.wFormatTag, 1);
        EXPECT_EQ(format.nChannels, 1);
        EXPECT_EQ(format.nSamplesPerSec, 11025u);
        EXPECT_EQ(format.nAvgBytesPerSec, 11025u);
        EXPECT_EQ(format.nBlockAlign, 1);
        EXPECT_EQ(format.wBitsPerSample, 8);

        // Starting and ending at silence keeps restarts and stops free of clicks.
        EXPECT_EQ(image.bytes[44], 128);
        EXPECT_EQ(image.bytes[image.size - 1], 128);
    }
}

// Sign changes per second about the silence line: a rough pitch for tones, brightness for noise.
double crossingsPerSecond(int32_t cue) {
    const SoundImage& image = soundImages[cue - 1];
    int crossings = 0;
    int last = 0;
    for (uint32_t i = 44; i < image.size; ++i) {
        int side = image.bytes[i] > 128 ? 1 : (image.bytes[i] < 128 ? -1 : 0);
        if (side != 0) {
            crossings += (last != 0 && side != last) ? 1 : 0;
            last = side;
        }
    }
    return crossings * 11025.0 / double(image.size - 44);
}

TEST(SoundAssets, FitTheirRoles) {
    // The large explosion is the deepest and the small one the sharpest.
    EXPECT_LT(crossingsPerSecond(3), crossingsPerSecond(4));
    EXPECT_LT(crossingsPerSecond(4), crossingsPerSecond(5));
    // The big saucer drones lower than the small one; the two beats differ in pitch and are low.
    EXPECT_LT(crossingsPerSecond(9) * 1.5, crossingsPerSecond(10));
    EXPECT_GT(std::fabs(crossingsPerSecond(6) - crossingsPerSecond(7)), 10.0);
    EXPECT_LT(crossingsPerSecond(6), 300.0);
    EXPECT_LT(crossingsPerSecond(7), 300.0);
    // The shot and the chime are bright, the thrust low.
    EXPECT_GT(crossingsPerSecond(1), 800.0);
    EXPECT_GT(crossingsPerSecond(8), 2000.0);
    EXPECT_LT(crossingsPerSecond(2), crossingsPerSecond(1));
}
} // namespace
