// live_follow.h -- a live game on a board followed as it is played: its event stream read from a
// thread of its own, resumed where it stopped when the connection drops
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_client.h"
#include "live_chunk.h"

// Reads a board's Server-Sent Events for one live game: the first event holds the opening and
// everything so far as one chunk, each later one a chunk numbered by its id, and `end` the entry
// the game became. Pieces are checked here as they come (the assembler the caller feeds is the
// judge of their bytes); the game loop takes them without waiting. A dropped connection is
// opened again with Last-Event-ID, so nothing is lost and nothing comes twice.
class LiveFollow {
  public:
    struct Piece {
        std::vector<uint8_t> opening; // in the first piece only
        std::vector<uint8_t> chunk;
    };

    // streamUrl is the game's .../api/v1/live/ID/stream address.
    LiveFollow(std::string streamUrl, std::unique_ptr<BoardClient> client, std::FILE* err);
    ~LiveFollow();
    LiveFollow(const LiveFollow&) = delete;
    LiveFollow& operator=(const LiveFollow&) = delete;

    // What came since the last call.
    std::vector<Piece> take();
    // Waits for the first piece, or for the follow to fail, within the ceiling; false when no
    // piece came.
    bool waitFirst(std::chrono::milliseconds ceiling);
    // The game is over: the board's entry as JSON (empty when it sent none), once every chunk
    // before it has been taken.
    bool ended() const;
    std::string entry() const;
    // The board refused the game (no such live game, a bad answer): one line went to err.
    bool failed() const;

    // Reads the events in `text` that are whole, leaving the rest; exposed for its test.
    void feed(const std::string& text);

  private:
    void run();
    void event(const std::string& type, const std::string& id, const std::string& data);
    void fail(const std::string& why);

    std::string streamUrl;
    std::unique_ptr<BoardClient> client;
    std::FILE* err;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Piece> pieces;
    std::string buffered;      // the stream's bytes not yet a whole event
    int64_t lastSeq = -1;      // the last chunk's number received; -1 before the first event
    bool over = false;
    bool refused = false;
    bool stopping = false;
    std::string entryJson;
    std::thread thread;
};

// The stream address of a board's live game from its /watch/ID link, where ID is a live game's
// (live games are numbered from 10^12); empty for any other link.
std::string liveStreamAddress(const std::string& link);

// The entry a live game's link leads to once the game has ended, fetched whole into replay; false
// (and nothing said) while the game is still played or cannot be had.
bool entryReplay(const std::string& link, BoardClient& client, Replay& replay);

// The board's entry at a live game's end, as the stream's end event gives it: its rank and score
// (and "(live)" when the board marked it so), or the board's reason it became none.
void printLiveEntry(const std::string& entryJson, const std::string& link, std::FILE* out);

// A live game as a watch in the window shows it: the pieces followed put together before each
// frame, and the entry printed once the game has ended. Shared by the desktop programs.
class LiveGameFeed {
  public:
    LiveGameFeed(std::string link, const std::string& stream, std::unique_ptr<BoardClient> client,
                 std::FILE* out, std::FILE* err);
    // Waits for the game's start and everything so far: 0, or the exit status after one line.
    int start();
    // Adds what has come; true once the game is whole. For ReplayWatch::followLive.
    bool grow();
    const Replay& replay() const { return game.replay(); }

  private:
    std::string link;
    LiveFollow follow;
    LiveAssembler game;
    std::FILE* out;
    std::FILE* err;
    bool broken = false;
    bool told = false;
};
