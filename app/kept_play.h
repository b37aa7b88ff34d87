// kept_play.h -- the desktop programs' play: the game in the shell, every game recorded and kept
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell.h"
#include "sound_output.h"

// Where a game played live goes, piece by piece, from the game loop (app/live_sender.h sends it to
// a board). None of these may wait on the network.
class LiveGames {
  public:
    using Bytes = std::vector<uint8_t>;
    virtual ~LiveGames() = default;
    virtual void begin(Bytes opening) = 0;
    virtual void send(Bytes chunk) = 0;
    virtual void end(Bytes lastChunk, Bytes wholeGame) = 0;
    // The chunks of the game in progress not yet taken by whoever receives them.
    virtual size_t unacknowledged() const = 0;
};

// Runs the shell for `instance` (see runApplication) with the game's sound through the outputs
// `openOutput` makes, bound to each window the shell creates. Every game is recorded as played
// by this program `version` on `platform` and kept in the player's table when it ends; failures
// of the table go to stderr. With `live`, each game is also handed over while it is played.
// Returns the shell's status.
int playKeepingGames(const void* instance, OutputFactory openOutput, const char* version,
                     const char* platform, const ShellOptions& options = {},
                     LiveGames* live = nullptr);
