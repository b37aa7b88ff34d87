// live_sender_test.cpp -- games sent live through a stand-in board that loses connections, answers
// and sessions: the board ends with the player's file, or the game comes whole
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "live_chunk.h"
#include "live_sender.h"
#include "scripted_game.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What goes wrong on the way, counted in exchanges from the first (0).
struct Faults {
    int cutFrom = -1, cutUntil = -1;      // no connection for these exchanges
    int lostAnswerFrom = -1, lostAnswerUntil = -1; // the chunk is stored, its answer lost
    bool refuseOpening = false;            // the board does not take live games
    int sessionGoneAt = -1;                // from this exchange on the session is unknown
    bool cutUntilTheEnd = false;           // no connection until the game is over
};

// A board in the test's process: one live session checked chunk by chunk with the same assembler
// as the real one, and whole submissions.
class StandInBoard final : public BoardClient {
  public:
    explicit StandInBoard(Faults faults) : faults(faults) {}

    BoardAnswer exchange(const BoardRequest& request) override {
        std::lock_guard<std::mutex> held(lock);
        int n = exchanges++;
        BoardAnswer answer;
        if ((n >= faults.cutFrom && n < faults.cutUntil) || (faults.cutUntilTheEnd && !over)) {
            answer.outcome = BoardAnswer::Outcome::Unreachable;
            answer.problem = "Connection refused";
            return answer;
        }
        answer.outcome = BoardAnswer::Outcome::Answered;
        std::string path = request.url.substr(request.url.find("/api/v1/"));
        if (path.rfind("/api/v1/games?", 0) == 0) {
            wholeGames.emplace_back(request.body);
            return answered(answer, 201, R"({"id": 9, "rank": 3})");
        }
        if (path.rfind("/api/v1/live?", 0) == 0) {
            if (faults.refuseOpening)
                return answered(answer, 400, R"({"error": "live games are off"})");
            std::string error;
            EXPECT_TRUE(live.open(request.body.data(), request.body.size(), error)) << error;
            return answered(answer, 201, R"({"id": 7, "url": "/watch/7", "token": "t0k3n"})");
        }
        EXPECT_EQ(request.bearer, "t0k3n");
        if (faults.sessionGoneAt >= 0 && n >= faults.sessionGoneAt)
            return answered(answer, 404, R"({"error": "no such live game"})");
        uint32_t seq = uint32_t(std::stoul(path.substr(path.find("seq=") + 4)));
        if (seq <= live.chunks())
            return live.finished() && seq == live.chunks()
                       ? answered(answer, 200, R"({"id": 7, "rank": 1, "live": true})")
                       : answered(answer, 204, "");
        if (seq != live.chunks() + 1)
            return answered(answer, 409,
                            R"({"error": "gap", "next": )" + std::to_string(live.chunks() + 1) + "}");
        std::string error;
        if (!live.append(request.body.data(), request.body.size(), error))
            return answered(answer, 422, R"({"error": "bad chunk"})");
        if (n >= faults.lostAnswerFrom && n < faults.lostAnswerUntil) {
            answer.outcome = BoardAnswer::Outcome::Unreachable;
            answer.problem = "Connection reset by peer";
            return answer;
        }
        if (live.finished())
            return answered(answer, 201, R"({"id": 7, "rank": 1, "live": true})");
        return answered(answer, 204, "");
    }

    std::mutex lock;
    Faults faults;
    bool over = false; // the player's game has ended
    int exchanges = 0;
    LiveAssembler live;
    std::vector<Bytes> wholeGames;

  private:
    static BoardAnswer& answered(BoardAnswer& answer, int status, const std::string& body) {
        answer.status = status;
        answer.body = body;
        return answer;
    }
};

// The sender's way to the board the test keeps.
class Through final : public BoardClient {
  public:
    explicit Through(StandInBoard& board) : board(board) {}
    BoardAnswer exchange(const BoardRequest& request) override { return board.exchange(request); }

  private:
    StandInBoard& board;
};

struct PlayedLive {
    Bytes whole;
    std::string out, err;
};

Bytes liveBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Waits for the board's first exchange, within one ceiling.
bool tried(StandInBoard& board) {
    auto slow = std::getenv("ROCKBLAST_SLOW_FACTOR");
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(20) * (slow != nullptr ? std::max(1, std::atoi(slow)) : 1);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> held(board.lock);
            if (board.exchanges > 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A scripted game handed to the sender as the game loop hands it over, every 15 frames, and
// everything sent before the sender is let go.
PlayedLive playLive(StandInBoard& board) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    PlayedLive result;
    {
        BoardPlayer player;
        player.base = "http://127.0.0.1:1";
        player.name = "Ada";
        player.folder = ::testing::TempDir();
        LiveSender sender(player, std::make_unique<Through>(board), out, err,
                          LiveSender::Pace{std::chrono::milliseconds(1), std::chrono::milliseconds(4)});
        LiveCutter cutter;
        bool begun = false;
        int frames = 0;
        ScriptedGame game = playScriptedGame(11, 2, 3000, [&](const ReplayRecorder& recorder) {
            const Replay& soFar = recorder.soFar();
            if (!begun) {
                begun = true;
                sender.begin(LiveCutter::opening(soFar));
                // The scripted game plays far faster than a person: it waits for the sender to
                // have tried the opening once, as any game that lasts longer than an exchange
                // would.
                EXPECT_TRUE(tried(board));
            } else if (++frames % 15 == 0 && cutter.hasNewTicks(soFar)) {
                sender.send(cutter.cut(soFar));
            }
        });
        result.whole = encodeReplay(game.replay);
        sender.end(cutter.cutLast(game.replay), result.whole);
        {
            std::lock_guard<std::mutex> held(board.lock);
            board.over = true;
        }
        // The cuts end by the board's count of exchanges: the sender is waited for until it has
        // sent everything, however often it finds the board away meanwhile.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool sent = false;
        while (!(sent = sender.finish(std::chrono::seconds(1))) &&
               std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_TRUE(sent);
    }
    auto text = [](FILE* file) {
        std::string s;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;)
            s += char(c);
        std::fclose(file);
        return s;
    };
    result.out = text(out);
    result.err = text(err);
    return result;
}

struct LiveCase {
    const char* story;
    Faults faults;
    bool cameLive;     // the board put the game together from its chunks
    bool saysUnreached; // one line says the board could not be reached
};

class LiveSending : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveSending, TheBoardEndsWithThePlayersFile) {
    const LiveCase c = GetParam();
    StandInBoard board(c.faults);
    PlayedLive played = playLive(board);
    if (c.cameLive) {
        ASSERT_TRUE(board.live.finished()) << played.out << played.err;
        EXPECT_EQ(encodeReplay(board.live.replay()), played.whole);
        EXPECT_TRUE(board.wholeGames.empty());
        EXPECT_NE(played.out.find("live: http://127.0.0.1:1/watch/7\n"), std::string::npos)
            << played.out;
        EXPECT_NE(played.out.find("rank 1  http://127.0.0.1:1/watch/7  (live)"),
                  std::string::npos)
            << played.out << played.err;
    } else {
        ASSERT_EQ(board.wholeGames.size(), 1u) << played.err;
        EXPECT_EQ(board.wholeGames[0], played.whole);
        EXPECT_NE(played.out.find("rank 3  http://127.0.0.1:1/watch/9\n"), std::string::npos)
            << played.out << played.err;
    }
    size_t unreached = 0;
    for (size_t at = 0; (at = played.err.find("cannot be reached", at)) != std::string::npos; ++at)
        ++unreached;
    EXPECT_EQ(unreached, c.saysUnreached ? 1u : 0u) << played.err;
}

// A program that ends while the board is away says in one line what it has not sent; the game
// itself is kept by the program as every game is.
TEST(LiveSending, WhatCannotBeSentAtTheEndIsOneLine) {
    StandInBoard board({.cutUntilTheEnd = true});
    FILE* err = std::tmpfile();
    {
        BoardPlayer player;
        player.base = "http://127.0.0.1:1";
        player.name = "Ada";
        LiveSender sender(player, std::make_unique<Through>(board), stdout, err,
                          LiveSender::Pace{std::chrono::milliseconds(1), std::chrono::milliseconds(4)});
        sender.begin(liveBytes("opening"));
        sender.end(liveBytes("last"), liveBytes("whole"));
    }
    std::string said;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;)
        said += char(c);
    std::fclose(err);
    EXPECT_NE(said.find("rockblast: 1 game not on the board http://127.0.0.1:1 yet; every game is "
                        "kept, and --submit sends one\n"),
              std::string::npos)
        << said;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LiveSending,
    testing::Values(
        LiveCase{"nothing goes wrong", {}, true, false},
        LiveCase{"a cut in the middle of the game", {.cutFrom = 5, .cutUntil = 40}, true, true},
        LiveCase{"stored chunks whose answers were lost",
                 {.lostAnswerFrom = 3, .lostAnswerUntil = 12}, true, true},
        LiveCase{"the board takes no live games", {.refuseOpening = true}, false, false},
        LiveCase{"the board lost the session", {.sessionGoneAt = 6}, false, false},
        LiveCase{"no board until the game is over", {.cutUntilTheEnd = true}, false, true}),
    [](const testing::TestParamInfo<LiveCase>& info) {
        std::string name;
        for (const char* p = info.param.story; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

} // namespace
