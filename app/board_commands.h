// board_commands.h -- the world board's commands of the desktop programs: --submit, --world and
// the fetch behind --replay URL, over any platform's BoardClient
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board_client.h"
#include "command_line.h"
#include "player_keys.h"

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

// The settings file's text (rockblast.conf), empty when there is none.
std::string settingsText();

// Whether games are played live: --live, else a line "live = yes" in the settings file.
bool chooseLive(bool fromCommandLine, const std::string& configText);

// Who sends games to which board: the board's base address, the name (--name, else the only name
// in keys.txt), and the keys kept in the data folder.
struct BoardPlayer {
    std::string base;
    std::string name;
    std::string folder;
    std::vector<PlayerKey> keys;
    // The name's key, empty when none is kept.
    std::string key() const;
};
// Finds them for `command` (named in the line that asks for --name); 0, or the exit status after
// one line to err saying what is missing.
int findBoardPlayer(const CommandLine& options, const char* command, BoardPlayer& player,
                    std::FILE* err);

// A whole replay file sent as a submission, the answer as it came.
BoardAnswer sendWholeGame(const BoardPlayer& player, const std::vector<uint8_t>& game,
                          BoardClient& client);
// Reads the board's answer to a game sent whole or to a live game's last chunk: a new key is kept
// in keys.txt, and the rank and the game's link go to out ("(live)" when the board marked it so);
// a refusal or a failure is one line to err. Returns the exit status.
int readEntryAnswer(const BoardAnswer& answer, BoardPlayer& player, std::FILE* out,
                    std::FILE* err);

// Keeps the key a board's JSON answer hands out for a new name (in keys.txt, saying so on out),
// as a submission's answer does; anything else in the answer is left alone.
void keepNewKey(const std::string& answerBody, BoardPlayer& player, std::FILE* out,
                std::FILE* err);
// Text from a board made fit for a terminal: printable ASCII only, cut at `limit` characters.
std::string printableText(const std::string& text, size_t limit = 200);
// The board's one line of a refusal ("error" in its JSON answer), or "HTTP status".
std::string refusalOf(const BoardAnswer& answer);

int submitCommand(const CommandLine& options, BoardClient& client, std::FILE* out, std::FILE* err);
int worldCommand(const CommandLine& options, BoardClient& client, std::FILE* out, std::FILE* err);

// Fetches and reads a replay from its address or link. On failure one line goes to err and the
// exit status (BoardRefused or BoardUnreachable) is returned; 0 when replay holds the game.
int fetchReplay(const std::string& link, BoardClient& client, Replay& replay, std::FILE* err);
