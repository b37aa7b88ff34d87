// replay_test.cpp -- recorded games play back exactly, with or without sound, and their files survive
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_session.h"
#include "hooks.h"
#include "player.h"
#include "random.h"
#include "recorder.h"
#include "replay_file.h"
#include "scripted_game.h"

namespace {

struct GameCase {
    uint32_t seed;
    int32_t skill;
    uint32_t maxTicks;
};

class RecordedGames : public testing::TestWithParam<GameCase> {};

// A game recorded with a busy sound layer, written to bytes, read back and run through the rules
// alone ends exactly as recorded.
TEST_P(RecordedGames, VerifyThroughTheFileReproducesTheGame) {
    const GameCase c = GetParam();
    ScriptedGame played = playScriptedGame(c.seed, c.skill, c.maxTicks);
    ASSERT_GT(played.replay.ticks, 100u);

    std::vector<uint8_t> bytes = encodeReplay(played.replay);
    Replay read;
    std::string error;
    ASSERT_TRUE(decodeReplay(bytes.data(), bytes.size(), read, error)) << error;
    VerifyResult result = verifyReplay(read);
    EXPECT_TRUE(result.matches) << "score " << result.score << " level " << result.level;
    EXPECT_FALSE(result.outOfStep);
    EXPECT_EQ(result.ticks, played.replay.ticks);
    EXPECT_EQ(result.score, played.replay.finalScore);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecordedGames,
                         testing::Values(GameCase{1, 0, 20000}, GameCase{2, 60, 20000},
                                         GameCase{3, 90, 30000}, GameCase{4, 95, 4000}));

// The sound layer's draws are what a device adds to the game: a game with them verifies only
// because they were recorded, and a player that hears the game through another device (whose
// own draws would differ) still reproduces it.
TEST(ReplaySound, DeviceDrawsAreRecordedAndAnotherDeviceChangesNothing) {
    ScriptedGame played = playScriptedGame(11, 80, 15000);
    ASSERT_GT(played.voiceDraws, 0);
    ASSERT_FALSE(played.replay.voiceDraws.empty());

    Replay withoutDraws = played.replay;
    withoutDraws.voiceDraws.clear();
    EXPECT_FALSE(verifyReplay(withoutDraws).matches);

    // Every cue answered as busy, every play drawing: nothing of it may reach the game.
    struct AlwaysBusy final : SoundCues {
        void playCue(int32_t) override { nextRandom(); }
        bool isCuePlaying(int32_t) override { return true; }
    } busy;
    ReplayPlayer player(played.replay, &busy);
    installSoundCues(&player);
    player.begin();
    while (!player.finished())
        player.stepTick();
    installSoundCues(nullptr);
    game.keys = nullptr;
    EXPECT_EQ(stateDigest(), played.replay.finalDigest);
    EXPECT_EQ(game.score, played.replay.finalScore);
}

// A game whose ship turned the other way for a while is a different game: the verifier says so.
TEST(ReplayVerify, ChangedKeysAreCaught) {
    ScriptedGame played = playScriptedGame(5, 70, 6000);
    Replay changed = played.replay;
    ASSERT_GT(changed.keys.size(), 100u);
    for (size_t run = 20; run < 100; ++run)
        changed.keys[run].value ^= 1u; // Left
    EXPECT_FALSE(verifyReplay(changed).matches);
}

std::vector<uint8_t> sampleFile() {
    static std::vector<uint8_t> bytes = encodeReplay(playScriptedGame(6, 50, 3000).replay);
    return bytes;
}

void refreshChecksum(std::vector<uint8_t>& bytes) {
    uint32_t crc = replayCrc32(bytes.data(), bytes.size() - 4);
    for (int i = 0; i < 4; ++i)
        bytes[bytes.size() - 4 + size_t(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

std::string decodeError(const std::vector<uint8_t>& bytes) {
    Replay replay;
    std::string error;
    if (decodeReplay(bytes.data(), bytes.size(), replay, error))
        return "accepted";
    EXPECT_EQ(error.find('\n'), std::string::npos);
    return error;
}

struct BadFile {
    const char* what;
    std::vector<uint8_t> (*make)();
    const char* expected; // part of the one-line error
};

const BadFile badFiles[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }, "truncated"},
    {"magic only",
     [] {
         auto b = sampleFile();
         b.resize(8);
         return b;
     },
     "truncated"},
    {"cut in the middle",
     [] {
         auto b = sampleFile();
         b.resize(b.size() / 2);
         return b;
     },
     "checksum"},
    {"cut before the checksum",
     [] {
         auto b = sampleFile();
         b.resize(b.size() - 3);
         return b;
     },
     "checksum"},
    {"one bit flipped",
     [] {
         auto b = sampleFile();
         b[b.size() / 3] ^= 0x10;
         return b;
     },
     "checksum"},
    {"a text file", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; },
     "not a ROCKBLAST replay"},
    {"a PNG",
     [] {
         return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13};
     },
     "not a ROCKBLAST replay"},
    {"a later version",
     [] {
         auto b = sampleFile();
         b[8] = 2;
         refreshChecksum(b);
         return b;
     },
     "version 2 is not supported"},
    {"larger than 4 MiB",
     [] {
         auto b = sampleFile();
         b.resize(ReplayMaxFileSize + 1);
         return b;
     },
     "too large"},
    {"a key stream count of four thousand million",
     [] {
         auto b = sampleFile();
         // The key stream's count follows the names and the start state.
         size_t at = 8 + 2 + 1 + b[10] + 1 + b[11 + b[10]];
         uint32_t stateSize = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
         at += 4 + stateSize;
         std::memset(&b[at], 0xff, 4);
         refreshChecksum(b);
         return b;
     },
     "bad key stream"},
    {"a start state longer than the file",
     [] {
         auto b = sampleFile();
         size_t at = 8 + 2 + 1 + b[10] + 1 + b[11 + b[10]];
         std::memset(&b[at], 0x7f, 4);
         refreshChecksum(b);
         return b;
     },
     "start state"},
    {"tick count that disagrees with the keys",
     [] {
         auto b = sampleFile();
         b[b.size() - 4 - 8 - 4] ^= 1;
         refreshChecksum(b);
         return b;
     },
     "tick counts disagree"},
};

class BadReplayFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadReplayFiles, GetOneLineSayingWhy) {
    const BadFile& c = GetParam();
    std::string error = decodeError(c.make());
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadReplayFiles, testing::ValuesIn(badFiles),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ReplayFile, TableChecksumIsZlibs) {
    auto bytes = sampleFile();
    for (size_t n : {size_t(0), size_t(1), size_t(7), bytes.size()})
        EXPECT_EQ(tableCrc32(bytes.data(), n), replayCrc32(bytes.data(), n)) << n;
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(tableCrc32(check, 9), 0xcbf43926u);
}

} // namespace
