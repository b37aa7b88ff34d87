// wave_source_test.cpp -- reading sample bytes and the format header of a WAV image in memory
#include "wave_source.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>

namespace {
// One read from a ten-byte sound: how many bytes are asked for and how many must arrive, which is
// the smaller of count and 10.
struct ReadCase {
    uint32_t count;
    uint32_t expectCopied;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// ReadCase; without it a failure would print the struct as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << "count " << c.count;
}

class WaveSourceRead : public testing::TestWithParam<ReadCase> {};

TEST_P(WaveSourceRead, CopiesAtMostWhatRemains) {
    std::array<uint8_t, 10> sound;
    // Fills 1 to 10, so each position has its own value and none equals the 0xEE filler; a shifted
    // or skipped copy shows up.
    std::iota(sound.begin(), sound.end(), uint8_t{1});
    WaveFormat format;
    WaveSource source;
    ASSERT_EQ(source.openFromMemory(sound.data(), 10, &format, 1), S_OK);

    std::array<uint8_t, 32> destination;
    destination.fill(0xEE);
    // Starts at a value no case expects, so the zero-byte case proves that read stores 0 and does
    // not just leave the variable alone.
    uint32_t bytesRead = 12345;
    ASSERT_EQ(source.reset(), S_OK);
    EXPECT_EQ(source.read(destination.data(), GetParam().count, &bytesRead), S_OK);
    uint32_t n = GetParam().expectCopied;
    EXPECT_EQ(bytesRead, n);
    for (uint32_t i = 0; i < destination.size(); ++i) {
        // Checks the whole buffer: for count 25 bytes 0 to 9 are the sound and bytes 10 to 31 must
        // still be 0xEE.
        EXPECT_EQ(destination[i], i < n ? sound[i] : 0xEE) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, WaveSourceRead,
                         testing::Values(ReadCase{4, 4}, ReadCase{10, 10}, ReadCase{25, 10},
                                         ReadCase{0, 0}, ReadCase{0xFFFFFFFFu, 10}),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             // Test names may hold only letters and digits here, so the largest
                             // case becomes Count4294967295.
                             return "Count" + std::to_string(info.param.count);
                         });

TEST(WaveSource, ReadWithoutByteCountStillCopies) {
    const uint8_t sound[3] = {7, 8, 9};
    WaveSource source;
    source.openFromMemory(sound, 3, nullptr, 1);
    uint8_t destination[3] = {};
    EXPECT_EQ(source.read(destination, 3, nullptr), S_OK);
    EXPECT_EQ(destination[2], 9);
}

TEST(WaveSource, RefusesToReadOrResetBeforeOpening) {
    WaveSource source;
    uint8_t destination[4] = {};
    uint32_t bytesRead = 77;
    EXPECT_EQ(source.reset(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(source.read(destination, 4, &bytesRead), CO_E_NOTINITIALIZED);
    // A refused read must leave the caller's count as it was.
    EXPECT_EQ(bytesRead, 77u);
}

TEST(WaveSource, UnknownModeIsReportedButTheSourceStillReads) {
    const uint8_t sound[2] = {5, 6};
    WaveFormat format;
    WaveSource source;
    // The error for mode 2 comes after the source is set up: format pointer, size and reading are
    // all expected to work.
    EXPECT_EQ(source.openFromMemory(sound, 2, &format, 2), E_NOTIMPL);
    EXPECT_EQ(source.format, &format);
    EXPECT_EQ(source.dataSize, 2u);
    uint8_t destination[2] = {};
    uint32_t bytesRead = 0;
    EXPECT_EQ(source.read(destination, 2, &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 2u);
}

TEST(ReadWaveFormat, TakesTheFormatFieldsAndClearsTheExtraSize) {
    // A canonical header with unusual values, so every field is seen to come from its own bytes.
    const uint8_t header[44] = {'R',  'I',  'F',  'F',  0x30, 0,  0, 0, 'W', 'A',  'V',
                                'E',  'f',  'm',  't',  ' ',  16, 0, 0, 0,   0x01, 0x00, // tag
                                0x02, 0x00,                                              // channels
                                0x22, 0x56, 0x00, 0x00,                                  // 22050
                                0x88, 0x58, 0x01, 0x00,                                  // 88200
                                0x04, 0x00, // block align
                                0x10, 0x00, // bits
                                'd',  'a',  't',  'a',  0x0C, 0,  0, 0};
    WaveFormat format = readWaveFormat(header);
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // Fields are little-endian: 0x88 0x58 0x01 0x00 is 0x00015888, or 88200, which is 22050
    // samples times 4 bytes per block.
    EXPECT_EQ(format.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
    // The 16-byte format chunk has no extra-size field, so this value can't come from the header
    // and must be set to zero.
    EXPECT_EQ(format.cbSize, 0);
}
} // namespace
