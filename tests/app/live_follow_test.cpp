// live_follow_test.cpp -- a live game's event stream cut off, refused and resumed: the watcher ends
// with the player's file, nothing lost and nothing twice
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live_chunk.h"
#include "live_follow.h"
#include "scripted_game.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Plays one scripted game, streams it through an in-process board in base64 events and checks that
// the feed under test rebuilds the player's file byte for byte. The game is cut into an opening
// and numbered chunks once, and every board and test shares that result. A board answers each
// connection from the event after the last one the feed says it had, with faults chosen by the
// test case. The tests drive the feed by calling start once and then grow repeatedly, and
// afterwards read the board's record of connections and the two output files.
std::string base64(const Bytes& bytes) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Writing the bound as i + 2 keeps the unsigned arithmetic from wrapping on empty input, and
    // leaves at most two bytes for the padded tail.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += digits[(v >> s) & 63];
    }
    // One byte left gives two digits and two pads: 0x4D becomes 0x4D0000, whose top sextets are 19
    // and 16, so "TQ==".
    if (i + 1 == bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        out += std::string{digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes left give three digits and one pad: 0x4D 0x61 becomes "TWE=".
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        out += std::string{digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

struct LiveGame {
    Bytes opening;
    std::vector<Bytes> chunks;
    Bytes file;
};

// The static is built on the first call and kept, so the board's chunks and the expected file come
// from the same play.
const LiveGame& liveGame() {
    static LiveGame g = [] {
        LiveGame g;
        LiveCutter cutter;
        int frames = 0;
        ScriptedGame played = playScriptedGame(2, 60, 6000, [&](const ReplayRecorder& r) {
            // The callback runs repeatedly during play, and the empty check keeps the opening from
            // its first call.
            if (g.opening.empty())
                g.opening = LiveCutter::opening(r.soFar());
            if (++frames % 15 == 0 && cutter.hasNewTicks(r.soFar()))
                g.chunks.push_back(cutter.cut(r.soFar()));
        });
        // The last cut is pushed unconditionally, so chunks is never empty and the board may index
        // chunks[0].
        g.chunks.push_back(cutter.cutLast(played.replay));
        g.file = encodeReplay(played.replay);
        return g;
    }();
    return g;
}

// What goes wrong on the way.
struct StreamFaults {
    int dropEvery = 0;     // each connection drops after this many whole events, mid-event (0: never)
    int busyFirst = 0;     // the first connections are answered 503
    bool unknown = false;  // 404: no such live game
    bool crlf = false;     // the board ends lines with CRLF
};

// A board's stream as the board sends it: the first event everything so far (here the opening
// and the first chunk), then a chunk an event, then the end; resumed after Last-Event-ID.
class StreamingBoard final : public BoardClient {
  public:
    explicit StreamingBoard(StreamFaults faults) : faults(faults) {}

    BoardAnswer exchange(const BoardRequest& request) override {
        const LiveGame& g = liveGame();
        BoardAnswer answer;
        answer.outcome = BoardAnswer::Outcome::Answered;
        {
            // The lock covers only the record and the early refusals; the stream callback below
            // runs without it.
            std::lock_guard<std::mutex> held(lock);
            asked.push_back(request.lastEventId);
            if (faults.unknown) {
                answer.status = 404;
                answer.body = R"({"error": "no such live game"})";
                return answer;
            }
            // This connection is already in asked, so busyFirst = 2 refuses the first and second
            // and serves the third.
            if (int(asked.size()) <= faults.busyFirst) {
                answer.status = 503;
                return answer;
            }
        }
        // An empty Last-Event-ID means a fresh start, since std::stoul would throw on it.
        size_t after = request.lastEventId.empty() ? 0 : std::stoul(request.lastEventId);
        std::vector<std::string> events;
        if (after == 0)
            events.push_back("id: 1\ndata: {\"seq\":1,\"ticks\":0,\"opening\":\"" + base64(g.opening) +
                             "\",\"bytes\":\"" + base64(g.chunks[0]) + "\"}\n\n");
        // Event seq carries chunks[seq - 1]. A fresh start continues at 2 because event 1 already
        // held the first chunk; a resume after 3 continues at 4.
        for (size_t seq = std::max<size_t>(after, 1) + 1; seq <= g.chunks.size(); ++seq)
            events.push_back(": a comment\nid: " + std::to_string(seq) + "\ndata: {\"seq\":" +
                             std::to_string(seq) + ",\"ticks\":0,\"bytes\":\"" +
                             base64(g.chunks[seq - 1]) + "\"}\n\n");
        // The end event has no id, so a connection cut inside it is resumed after the last chunk
        // and gets only the end again.
        events.push_back("event: end\ndata: {\"id\": 7, \"rank\": 2, \"score\": 1230, \"live\": true}\n\n");
        std::string text;
        int whole = 0;
        bool drop = false;
        for (const std::string& e : events) {
            // A copy, because the CRLF rewrite changes it; that loop steps by two to pass the
            // newline it has just put in.
            std::string event = e;
            if (faults.crlf)
                for (size_t at = 0; (at = event.find('\n', at)) != std::string::npos; at += 2)
                    event.replace(at, 1, "\r\n");
            // Tested before the event is added: with dropEvery = 3, three events go out whole and
            // half of the fourth follows. A connection with no more than dropEvery events left
            // finishes normally, which lets the retries come to an end.
            if (faults.dropEvery > 0 && whole == faults.dropEvery) {
                text += event.substr(0, event.size() / 2);
                drop = true;
                break;
            }
            text += event;
            ++whole;
        }
        answer.status = 200;
        // Handed on in odd pieces, as a network does.
        for (size_t at = 0; at < text.size(); at += 7)
            if (!request.onStream(text.data() + at, std::min<size_t>(7, text.size() - at)))
                return answer;
        // The status stays 200 and the bytes have been delivered; only the outcome tells the
        // caller that the connection broke.
        if (drop) {
            answer.outcome = BoardAnswer::Outcome::Unreachable;
            answer.problem = "Connection reset by peer";
        }
        return answer;
    }

    std::mutex lock;
    StreamFaults faults;
    std::vector<std::string> asked; // Last-Event-ID of each connection
};

// The feed takes ownership of its client, so it is given this forwarder while the test keeps the
// board and can read asked after the feed is gone. The board must outlive the feed.
class ForwardTo final : public BoardClient {
  public:
    explicit ForwardTo(StreamingBoard& board) : board(board) {}
    BoardAnswer exchange(const BoardRequest& r) override { return board.exchange(r); }

  private:
    StreamingBoard& board;
};

std::string text(FILE* file) {
    std::string s;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        s += char(c);
    return s;
}

struct FollowCase {
    // Also the source of the test's name, so it must stay unique once everything but letters and
    // digits is removed.
    const char* story;
    StreamFaults faults;
};

class LiveFollowing : public testing::TestWithParam<FollowCase> {};

TEST_P(LiveFollowing, EndsWithThePlayersFile) {
    const FollowCase c = GetParam();
    StreamingBoard board(c.faults);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    {
        LiveGameFeed feed("http://127.0.0.1:1/watch/1000000000000",
                          "http://127.0.0.1:1/api/v1/live/1000000000000/stream",
                          std::make_unique<ForwardTo>(board), out, err);
        ASSERT_EQ(feed.start(), 0) << text(err);
        // One deadline serves both waiting loops, so a feed that stalls fails the test instead of
        // hanging it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool whole = false;
        while (!(whole = feed.grow()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(whole) << text(err);
        EXPECT_EQ(encodeReplay(feed.replay()), liveGame().file);
        // The entry is said once the end has come; grow is called on until then.
        while (text(out).empty() && std::chrono::steady_clock::now() < deadline) {
            feed.grow();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The whole output is compared, so a repeated or additional line fails too. Rank and score
    // come from the end event, the address from the feed's first argument.
    EXPECT_EQ(text(out), "the game has ended: rank 2  score 1230  (live)  "
                         "http://127.0.0.1:1/watch/1000000000000\n");
    // Each connection after a drop asks for what follows the last event had whole.
    if (c.faults.dropEvery > 0) {
        ASSERT_GT(board.asked.size(), 2u);
        // Starts at 1 because the first connection has no id to parse. With dropEvery = 3 the ids
        // run 3, 6, 9, capped at the number of chunks when the drop falls in the end event.
        for (size_t i = 1; i < board.asked.size(); ++i)
            EXPECT_EQ(std::stoul(board.asked[i]),
                      std::min<size_t>(i * size_t(c.faults.dropEvery), liveGame().chunks.size()))
                << "connection " << i;
    }
    std::fclose(out);
    std::fclose(err);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LiveFollowing,
    testing::Values(FollowCase{"whole", {}}, FollowCase{"dropped mid-event", {.dropEvery = 3}},
                    FollowCase{"dropped after each event", {.dropEvery = 1}},
                    FollowCase{"busy at first", {.busyFirst = 2}},
                    FollowCase{"lines ending in CRLF", {.dropEvery = 4, .crlf = true}}),
    [](const testing::TestParamInfo<FollowCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "dropped mid-event"
        // becomes "droppedmidevent".
        std::string name;
        for (const char* p = info.param.story; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST(LiveFollowing, AGameTheBoardDoesNotKnowIsOneLine) {
    StreamingBoard board({.unknown = true});
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    {
        LiveGameFeed feed("http://127.0.0.1:1/watch/1000000000000",
                          "http://127.0.0.1:1/api/v1/live/1000000000000/stream",
                          std::make_unique<ForwardTo>(board), out, err);
        // A 404 makes start itself return 1, and the board's error text ends up in the message
        // after the stream's address.
        EXPECT_EQ(feed.start(), 1);
    }
    EXPECT_EQ(text(err), "rockblast: http://127.0.0.1:1/api/v1/live/1000000000000/stream: no such "
                         "live game\n");
    std::fclose(out);
    std::fclose(err);
}

TEST(LiveFollowing, OnlyALiveGamesLinkIsFollowed) {
    // The path before /watch/ is kept, so a board below a subdirectory works. A short number, a
    // letter before the digits or a plain file path gives an empty string.
    EXPECT_EQ(liveStreamAddress("https://b.example/arcade/watch/1000000000007"),
              "https://b.example/arcade/api/v1/live/1000000000007/stream");
    EXPECT_EQ(liveStreamAddress("https://b.example/watch/12"), "");
    EXPECT_EQ(liveStreamAddress("https://b.example/watch/x1000000000007"), "");
    EXPECT_EQ(liveStreamAddress("/tmp/watch/1000000000007"), "");
}

} // namespace
