// live_chunk_test.cpp -- games cut into live chunks as they play come back together byte for byte
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "live_chunk.h"
#include "scripted_game.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A game played by the scripted player, cut while it plays every `every` frames (0: at random,
// 1 to 90 frames apart), and its last chunk cut from the game the recorder hands over.
struct CutGame {
    ScriptedGame played;
    Bytes opening;
    std::vector<Bytes> chunks;
    std::vector<uint32_t> ticksAfter; // the game's ticks after each chunk
};

CutGame playAndCut(uint32_t seed, int32_t skill, uint32_t maxTicks, int every) {
    CutGame g;
    LiveCutter cutter;
    std::mt19937 rng(seed * 31u + 7u);
    int untilCut = 1;
    g.played = playScriptedGame(seed, skill, maxTicks, [&](const ReplayRecorder& recorder) {
        const Replay& soFar = recorder.soFar();
        if (g.opening.empty())
            g.opening = LiveCutter::opening(soFar);
        if (--untilCut > 0)
            return;
        untilCut = every > 0 ? every : 1 + int(rng() % 90);
        if (!cutter.hasNewTicks(soFar))
            return;
        g.chunks.push_back(cutter.cut(soFar));
        g.ticksAfter.push_back(cutter.ticks());
    });
    g.chunks.push_back(cutter.cutLast(g.played.replay));
    g.ticksAfter.push_back(g.played.replay.ticks);
    return g;
}

struct CutCase {
    uint32_t seed;
    int32_t skill;
    uint32_t maxTicks;
    int every;
};

class LiveChunks : public testing::TestWithParam<CutCase> {};

// The player's file and the one put together from the chunks are the same bytes, after every
// chunk the assembler counts the ticks the cutter had cut, and a watcher who joins halfway,
// given everything so far as one chunk, goes on with the later chunks to the same file.
TEST_P(LiveChunks, ReassembleToThePlayersFile) {
    const CutCase c = GetParam();
    CutGame g = playAndCut(c.seed, c.skill, c.maxTicks, c.every);
    ASSERT_GT(g.played.replay.ticks, 100u);
    ASSERT_GT(g.chunks.size(), 3u);

    LiveAssembler board;
    std::string error;
    ASSERT_TRUE(board.open(g.opening.data(), g.opening.size(), error)) << error;
    LiveAssembler lateWatcher;
    size_t half = g.chunks.size() / 2;
    for (size_t i = 0; i < g.chunks.size(); ++i) {
        ASSERT_TRUE(board.append(g.chunks[i].data(), g.chunks[i].size(), error))
            << "chunk " << i << ": " << error;
        ASSERT_EQ(board.ticks(), g.ticksAfter[i]) << "chunk " << i;
        ASSERT_EQ(board.finished(), i + 1 == g.chunks.size());
        if (i + 1 == half) {
            LiveCutter everythingSoFar;
            Bytes first = everythingSoFar.cut(board.replay());
            ASSERT_TRUE(lateWatcher.open(g.opening.data(), g.opening.size(), error)) << error;
            ASSERT_TRUE(lateWatcher.append(first.data(), first.size(), error)) << error;
        } else if (i >= half) {
            ASSERT_TRUE(lateWatcher.append(g.chunks[i].data(), g.chunks[i].size(), error)) << error;
        }
    }
    Bytes file = encodeReplay(g.played.replay);
    EXPECT_EQ(encodeReplay(board.replay()), file);
    EXPECT_EQ(encodeReplay(lateWatcher.replay()), file);
}

// Games that end on the game-over screen (whose frames come a tick late) and games the player
// quits, cut at every frame and at random.
INSTANTIATE_TEST_SUITE_P(Games, LiveChunks,
                         testing::Values(CutCase{1, 0, 20000, 1}, CutCase{2, 0, 20000, 0},
                                         CutCase{2, 60, 20000, 0}, CutCase{3, 90, 6000, 1},
                                         CutCase{11, 80, 15000, 0}, CutCase{4, 95, 4000, 30}));

TEST(LiveChunks, TheCasesCoverBothEndsAndTheSoundStreams) {
    ScriptedGame over = playScriptedGame(2, 0, 20000);
    ScriptedGame quit = playScriptedGame(2, 60, 20000);
    EXPECT_FALSE(over.replay.overFrames.empty());
    EXPECT_TRUE(quit.replay.overFrames.empty());
    EXPECT_FALSE(quit.replay.voiceDraws.empty());
    EXPECT_GT(quit.replay.chimeAnswers.size(), 1u);
}

// Half a second of play is a few bytes: a chunk every 30 ticks stays near the file's own size.
TEST(LiveChunks, ChunksCostLittleMoreThanTheFile) {
    CutGame g = playAndCut(2, 60, 20000, 30);
    size_t total = g.opening.size();
    for (const Bytes& b : g.chunks)
        total += b.size();
    size_t file = encodeReplay(g.played.replay).size();
    EXPECT_LT(total, file + 4 * g.chunks.size()) << total << " bytes in chunks, file " << file;
}

// A small game's chunks, to break one at a time.
struct SmallGame {
    Bytes opening;
    std::vector<Bytes> chunks;
};

const SmallGame& smallGame() {
    static SmallGame s = [] {
        CutGame g = playAndCut(1, 0, 20000, 45);
        return SmallGame{g.opening, g.chunks};
    }();
    return s;
}

Bytes withByte(Bytes b, size_t at, uint8_t v) {
    b.at(at) = v;
    return b;
}

struct HostileCase {
    const char* what;
    // Given the game's chunks and which one comes next, the bytes sent instead of it.
    Bytes (*make)(const std::vector<Bytes>& chunks, size_t next);
    const char* line;
};

// Each broken chunk is refused with one line, and the game is left as it was: the true chunk
// is still taken after it and the file still comes out whole.
TEST(LiveChunksHostile, RefusedWithOneLineAndNothingChanged) {
    const SmallGame& s = smallGame();
    const HostileCase cases[] = {
        {"empty", [](const std::vector<Bytes>&, size_t) { return Bytes{}; },
         "live chunk truncated (empty)"},
        {"unknown part", [](const std::vector<Bytes>& c, size_t n) { return withByte(c[n], 0, 0x10); },
         "live chunk corrupt (unknown parts)"},
        {"cut short", [](const std::vector<Bytes>& c, size_t n) { return Bytes(c[n].begin(), c[n].end() - 1); },
         nullptr},
        {"a byte after its end", [](const std::vector<Bytes>& c, size_t n) { Bytes b = c[n]; b.push_back(0); return b; },
         "live chunk corrupt (bytes after its end)"},
        {"a run of keys too long", [](const std::vector<Bytes>&, size_t) { return Bytes{0, 0x80, 0x80, 0x80, 0x80, 0x01, 0}; },
         "live chunk corrupt (bad key stream)"},
        {"a key marker the file has not", [](const std::vector<Bytes>&, size_t) { return Bytes{0, 0, 1, 0xff}; },
         "live chunk corrupt (bad key stream)"},
        {"more runs than bytes", [](const std::vector<Bytes>&, size_t) { return Bytes{0, 0, 0x7f, 0x01}; },
         "live chunk corrupt (bad key stream)"},
        {"frames past the screen's count", [](const std::vector<Bytes>&, size_t) { return Bytes{8, 1, 0, 1, 0xe9, 0x07, 1}; },
         "live chunk corrupt (bad frame stream)"},
        {"more frames than ticks", [](const std::vector<Bytes>&, size_t) { return Bytes{8, 1, 0, 1, 3, 0xff, 0x7f}; },
         "live chunk corrupt (tick counts disagree)"},
        {"a voice draw after the last tick", [](const std::vector<Bytes>&, size_t) { return Bytes{4, 1, 0, 1, 0xff, 0x7f, 1, 0}; },
         "live chunk corrupt (a voice draw after its last tick)"},
        {"a cue past the last", [](const std::vector<Bytes>&, size_t) { return Bytes{4, 1, 0, 1, 0, 0x80, 0x02, 0}; },
         "live chunk corrupt (bad voice stream)"},
        {"an end whose ticks disagree", [](const std::vector<Bytes>&, size_t) {
             Bytes b{1, 1, 0};
             for (int i = 0; i < 20; ++i)
                 b.push_back(0);
             return b;
         },
         "live chunk corrupt (the trailer's ticks disagree with the chunks')"},
        {"too large", [](const std::vector<Bytes>&, size_t) { return Bytes(LiveChunkMaxBytes + 1, 0); },
         "live chunk too large"},
    };
    LiveAssembler a;
    std::string error;
    ASSERT_TRUE(a.open(s.opening.data(), s.opening.size(), error)) << error;
    ASSERT_TRUE(a.append(s.chunks[0].data(), s.chunks[0].size(), error)) << error;
    size_t next = 1;
    for (const HostileCase& c : cases) {
        Bytes before = encodeReplay(a.replay());
        Bytes bad = c.make(s.chunks, next);
        EXPECT_FALSE(a.append(bad.data(), bad.size(), error)) << c.what;
        if (c.line) {
            EXPECT_EQ(error, c.line) << c.what;
        }
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        EXPECT_EQ(encodeReplay(a.replay()), before) << c.what;
        ASSERT_TRUE(a.append(s.chunks[next].data(), s.chunks[next].size(), error)) << c.what << ": " << error;
        ++next;
        ASSERT_LT(next, s.chunks.size());
    }
    for (; next < s.chunks.size(); ++next)
        ASSERT_TRUE(a.append(s.chunks[next].data(), s.chunks[next].size(), error)) << error;
    EXPECT_EQ(encodeReplay(a.replay()), encodeReplay(playScriptedGame(1, 0, 20000).replay));
}

TEST(LiveChunksHostile, OpeningAndOrderRefused) {
    const SmallGame& s = smallGame();
    std::string error;
    LiveAssembler a;
    EXPECT_FALSE(a.append(s.chunks[0].data(), s.chunks[0].size(), error));
    EXPECT_EQ(error, "no opening before the live chunk");

    Bytes badMagic = withByte(s.opening, 1, 'X');
    EXPECT_FALSE(a.open(badMagic.data(), badMagic.size(), error));
    EXPECT_EQ(error, "not a ROCKBLAST replay");
    Bytes longer = s.opening;
    longer.push_back(0);
    EXPECT_FALSE(a.open(longer.data(), longer.size(), error));
    EXPECT_EQ(error, "replay corrupt (bytes after the start state)");
    Bytes shorter(s.opening.begin(), s.opening.end() - 1);
    EXPECT_FALSE(a.open(shorter.data(), shorter.size(), error));

    ASSERT_TRUE(a.open(s.opening.data(), s.opening.size(), error)) << error;
    // Held keys continued before any were held.
    Bytes continuing{0, 5, 0};
    EXPECT_FALSE(a.append(continuing.data(), continuing.size(), error));
    EXPECT_EQ(error, "live chunk corrupt (continues keys never held)");
    for (const Bytes& c : s.chunks)
        ASSERT_TRUE(a.append(c.data(), c.size(), error)) << error;
    EXPECT_FALSE(a.append(s.chunks[1].data(), s.chunks[1].size(), error));
    EXPECT_EQ(error, "live chunk after the game's end");
}

} // namespace
