// board_commands.h -- the world board's commands of the desktop programs: --submit, --world and
// the fetch behind --replay URL, over any platform's BoardClient
#pragma once

#include <cstdio>
#include <string>

#include "board_client.h"
#include "command_line.h"

struct Replay;

// The exit statuses of the board's commands.
enum BoardStatus {
    BoardDone = 0,       // on the board (a game it already had too), or listed
    BoardRefused = 1,    // the board refused the game, or there was no game to send
    BoardWrongUsage = 2, // a wrong command line: no board, no name, a board that is no URL
    BoardUnreachable =
        3, // no connection, TLS refused, busy (429, 503), or an answer not understood
};

// Where the board is: --board, else ROCKBLAST_BOARD, else a line "board = URL" in the settings
// file; empty when none is given anywhere.
std::string chooseBoard(const std::string& fromCommandLine, const char* fromEnvironment,
                        const std::string& configText);

// http:// or https:// with a host, and no query, fragment, blank or control character; the
// trailing slashes taken off. Empty when the text is none of that.
std::string boardBase(const std::string& url);

// A name percent-encoded for a query string.
std::string encodeQueryValue(const std::string& value);

// Whether --replay was given an address on the web (http:// or https://) rather than a file.
bool isWebAddress(const std::string& text);

// The address of a replay's bytes: a board's /watch/ID link becomes that game's replay address,
// any other http or https address is taken as it is. Empty for anything else.
std::string replayAddress(const std::string& link);

int submitCommand(const CommandLine& options, BoardClient& client, std::FILE* out, std::FILE* err);
int worldCommand(const CommandLine& options, BoardClient& client, std::FILE* out, std::FILE* err);

// Fetches and reads a replay from its address or link. On failure one line goes to err and the
// exit status (BoardRefused or BoardUnreachable) is returned; 0 when replay holds the game.
int fetchReplay(const std::string& link, BoardClient& client, Replay& replay, std::FILE* err);
