// fuzz_cases_test.cpp -- the files the fuzzer found, each read through the front door of loadReplayFile
#include <gtest/gtest.h>

#include <string>

#include "player.h"
#include "replay_file.h"

namespace {

struct FoundFile {
    const char* name;
    const char* expected; // part of the error, or "" for a file the reader accepts
};

// One file per way the reader turned the fuzzer's inputs away (their checksums made right), and
// two it accepts: a short game that verifies, and a mutated one that plays but differs.
const FoundFile foundFiles[] = {
    {"one_byte", "not a ROCKBLAST replay"},
    {"truncated_header", "replay truncated"},
    {"version_21385", "version 21385 is not supported"},
    {"bad_header", "bad header"},
    {"bad_start_state_length", "bad start state length"},
    {"unknown_start_state", "unknown start state"},
    {"start_state_out_of_range", "start state out of range"},
    {"start_state_truncated", "start state truncated"},
    // Its tick count would have overflowed as the game counted up.
    {"start_tick_at_limit", "start state out of range"},
    {"start_state_trailing_bytes", "start state has trailing bytes"},
    {"bad_key_stream", "bad key stream"},
    {"bad_sound_stream", "bad sound stream"},
    {"bad_voice_stream", "bad voice stream"},
    {"bad_frame_stream", "bad frame stream"},
    {"bytes_after_trailer", "bytes after the trailer"},
    {"tick_counts_disagree", "tick counts disagree"},
    {"seed_short_game", ""},
    {"accepted_differs", ""},
};

class FoundFiles : public testing::TestWithParam<FoundFile> {};

TEST_P(FoundFiles, ReadAsBefore) {
    const FoundFile& f = GetParam();
    std::string path = std::string(REPLAY_CASES_DIR) + "/" + f.name + ".rbr";
    Replay replay;
    std::string error;
    bool accepted = loadReplayFile(path, replay, error);
    if (*f.expected != '\0') {
        EXPECT_FALSE(accepted);
        EXPECT_NE(error.find(f.expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        return;
    }
    ASSERT_TRUE(accepted) << error;
    // The kept game verifies; the mutated one plays to its end and is told apart.
    EXPECT_EQ(verifyReplay(replay).matches, std::string(f.name) == "seed_short_game");
}

INSTANTIATE_TEST_SUITE_P(Fuzzer, FoundFiles, testing::ValuesIn(foundFiles),
                         [](const testing::TestParamInfo<FoundFile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
