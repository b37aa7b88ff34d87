// live_sender.h -- games sent to a world board while they are played, from a thread of their own
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_client.h"
#include "board_commands.h"
#include "kept_play.h"

// The game loop hands each game over in pieces (its opening, its chunks, its last chunk with the
// whole file) and never waits: the pieces are queued, and the sender's thread takes them to the
// board one exchange at a time. Every piece is kept until the board has acknowledged it; when the
// board cannot be reached, or answers that it is busy, the thread waits a little and sends again
// from where the board stands (a 409 names the chunk it expects next). A game the board will not
// follow live (its opening or a chunk refused, its session gone) is sent whole at its end, as
// --submit sends one. The board's answer to each game goes to out; the first failure to reach the
// board in each game is one line on err.
class LiveSender final : public LiveGames {
  public:

    // How long the thread waits before sending again after a failure: it starts at firstRetry
    // and doubles up to lastRetry. Tests shorten them.
    struct Pace {
        std::chrono::milliseconds firstRetry{250};
        std::chrono::milliseconds lastRetry{4000};
    };

    LiveSender(BoardPlayer player, std::unique_ptr<BoardClient> client, std::FILE* out,
               std::FILE* err, Pace pace);
    LiveSender(BoardPlayer player, std::unique_ptr<BoardClient> client, std::FILE* out,
               std::FILE* err)
        : LiveSender(std::move(player), std::move(client), out, err, Pace{}) {}
    // Waits for what is still to send (see finish), says what is left, and stops the thread.
    ~LiveSender();
    LiveSender(const LiveSender&) = delete;
    LiveSender& operator=(const LiveSender&) = delete;

    // Called by the game loop; none of them waits on the network.
    void begin(Bytes opening) override;
    void send(Bytes chunk) override;
    void end(Bytes lastChunk, Bytes wholeGame) override;
    // The chunks of the game in progress the board has not acknowledged yet.
    size_t unacknowledged() const override;

    // Waits until every game handed over has had the board's answer, or `ceiling` has passed, or
    // the board has failed twice more to be reached. True when nothing was left; the sender's
    // end says in one line what it leaves unsent (every game is kept locally anyway).
    bool finish(std::chrono::milliseconds ceiling);

  private:
    struct Game {
        Bytes opening;
        std::deque<Bytes> chunks; // the chunks not acknowledged, from number firstSeq on
        uint32_t firstSeq = 1;
        bool ended = false;    // the last chunk is chunks.back()
        Bytes whole;           // the file, once ended
        bool opened = false;   // the board gave it a session
        bool wholeOnly = false; // the board will not follow it live: sent whole at its end
        bool saidUnreached = false;
        std::string id;
        std::string token;
    };
    enum class Step { Done, Again, Wait };

    void run();
    Step openSession(Game& game);
    Step sendChunk(Game& game);
    Step sendWhole(Game& game);
    void giveUpLive(Game& game, const std::string& why);
    bool busyOrUnreached(const BoardAnswer& answer, Game& game);

    BoardPlayer player;
    std::unique_ptr<BoardClient> client;
    std::FILE* out;
    std::FILE* err;
    Pace pace;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Game> games; // the front one is being sent
    int failedExchanges = 0; // unreached or busy, since the sender began
    bool stopping = false;
    std::thread thread;
};
