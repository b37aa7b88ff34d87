// board_commands.cpp -- --submit, --world and --replay URL: what is sent, and every answer of a
// board read as outside input (bounded, its types checked, its text made printable)
#include "board_commands.h"

#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "player_keys.h"
#include "replay_file.h"
#include "score_keeper.h"
#include "storage.h"

namespace {

using json = nlohmann::json;

// A board's JSON answers are small: a page of the board is some tens of kilobytes.
constexpr size_t MaxJsonAnswer = 1u << 20;
// The limit settingsText gives storage::readFile; a read that fails leaves the program with no
// settings rather than stopping it.
constexpr size_t MaxSettingsFile = 64 * 1024;
// Each limit covers a whole exchange, connecting included, so a submission's upload and the
// board's answer share these 60 seconds.
constexpr long SubmitTimeoutSeconds = 60;
constexpr long ReadTimeoutSeconds = 30;
constexpr long ReplayTimeoutSeconds = 60;
// The all-time board as --world shows it.
constexpr int WorldRows = 100;

// Carriage returns go too, so a settings file with CRLF line ends reads like any other. Newlines
// are not in the set: callers cut the text into lines first.
std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    // A text of blanks alone stops here; substr would throw if it were given npos as its start.
    if (start == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Text from a board, fit for a terminal: printable ASCII only, cut at `limit` characters.
std::string printable(const std::string& text, size_t limit = 200) {
    std::string out;
    for (char c : text) {
        if (out.size() == limit)
            break;
        out += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return out;
}

// A missing member, a string, 0 and 3.0 all give false. An unsigned number too large for int64_t
// turns negative in the conversion and is turned down as well.
bool positiveInteger(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_number_integer() && it->get<int64_t>() > 0;
}

// A member that is missing or of the wrong type gives the fallback instead of an exception from
// get, so one odd field does not cost worldCommand the row.
int64_t integerOr(const json& object, const char* name, int64_t otherwise) {
    auto it = object.find(name);
    return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
}

// Text is cut at 40 characters and made printable here; the fallback is returned as it is.
std::string textOr(const json& object, const char* name, const std::string& otherwise) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? printable(it->get<std::string>(), 40)
                                                 : otherwise;
}

// The board's one line of a refusal, or the status when its body says nothing readable.
std::string reasonOf(const BoardAnswer& answer) {
    // With false as the third argument a malformed body throws nothing: it gives a discarded
    // value, which is no object, so the status is used instead.
    json body = json::parse(answer.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return printable(body["error"].get<std::string>());
    return "HTTP " + std::to_string(answer.status);
}

// The line for an answer that is not the board's answer to the request: nothing reached, or
// a board too busy to take it. Returns false for answers the caller reads itself.
bool sayNotReached(const BoardAnswer& answer, const std::string& board, std::FILE* err) {
    using Outcome = BoardAnswer::Outcome;
    // Call this before looking at the status: it is the board's only for Answered. The other
    // outcomes print their one line and end the caller's work.
    switch (answer.outcome) {
    case Outcome::Unreachable:
        std::fprintf(err, "rockblast: the board %s cannot be reached: %s\n", board.c_str(),
                     printable(answer.problem).c_str());
        return true;
    case Outcome::TlsRefused:
        std::fprintf(err, "rockblast: the board %s: TLS refused: %s\n", board.c_str(),
                     printable(answer.problem).c_str());
        return true;
    case Outcome::TooLarge:
    case Outcome::Failed:
        std::fprintf(err, "rockblast: the board %s: %s\n", board.c_str(),
                     printable(answer.problem).c_str());
        return true;
    case Outcome::Answered:
        break;
    }
    // Busy answers are caught here, before readEntryAnswer would count a 429 among the 4xx
    // refusals.
    if (answer.status == 429 || answer.status == 503) {
        std::string wait = printable(answer.retryAfter, 40);
        // Retry-After may be a number or a date. "120" prints "; try again after 120 seconds", a
        // date is printed without the unit, and an empty header adds nothing.
        std::fprintf(err, "rockblast: the board is busy (HTTP %d)%s%s%s\n", answer.status,
                     wait.empty() ? "" : "; try again after ", wait.c_str(),
                     !wait.empty() && wait.find_first_not_of("0123456789") == std::string::npos
                         ? " seconds"
                         : "");
        return true;
    }
    return false;
}

} // namespace

// No path and a failed read both give an empty text, and the error is not printed, so callers
// simply find no setting in it.
std::string settingsText() {
    std::string path = storage::configFile();
    if (path.empty())
        return "";
    std::vector<uint8_t> bytes;
    bool missing = false;
    std::string error;
    if (!storage::readFile(path, MaxSettingsFile, bytes, missing, error))
        return "";
    return std::string(bytes.begin(), bytes.end());
}

namespace {

// The board's base address from the options, or the exit status after saying what is wrong.
bool findBoard(const CommandLine& options, std::string& base, std::FILE* err) {
    // getenv gives null for an unset variable, which chooseBoard allows for.
    std::string url = chooseBoard(options.board, std::getenv("ROCKBLAST_BOARD"), settingsText());
    if (url.empty()) {
        std::fprintf(err,
                     "rockblast: no board: give --board URL, set ROCKBLAST_BOARD, or put a line "
                     "\"board = URL\" in %s\n",
                     storage::configFile().c_str());
        return false;
    }
    // The address can come from any of the three sources, so it is checked here once, after the
    // choice. On failure base is left empty.
    base = boardBase(url);
    if (base.empty()) {
        std::fprintf(err, "rockblast: the board %s is no http:// or https:// address\n",
                     printable(url).c_str());
        return false;
    }
    return true;
}

// The game to send: a file, or the best game of the kept table.
bool gameToSend(const CommandLine& options, const std::string& folder, std::vector<uint8_t>& bytes,
                std::FILE* err) {
    std::string path = options.path;
    if (options.best) {
        std::vector<ScoreEntry> entries;
        loadScoreTable(folder, entries, err);
        if (entries.empty()) {
            std::fprintf(err, "rockblast: no games kept yet in %s\n", folder.c_str());
            return false;
        }
        // The first entry is taken as the best, so this relies on the order loadScoreTable leaves
        // the table in. The entry's replay is joined to the data folder to make the path.
        path = storage::joinPath(folder, entries.front().replay);
    }
    bool missing = false;
    std::string error;
    if (!storage::readFile(path, ReplayMaxFileSize, bytes, missing, error)) {
        std::fprintf(err, "rockblast: %s\n", error.c_str());
        return false;
    }
    Replay replay;
    // The decoded replay is thrown away: decoding is only a check, so that a file which is no
    // replay is turned down before anything is sent. The bytes go out as they were read.
    if (!decodeReplay(bytes.data(), bytes.size(), replay, error)) {
        std::fprintf(err, "rockblast: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Returns nothing, so a key that cannot be saved does not change the exit status of a game the
// board has taken.
void keepKey(const json& answer, BoardPlayer& player, std::FILE* out, std::FILE* err) {
    // A new name's key is kept before anything is said: it is shown this once.
    auto key = answer.find("key");
    // Without a string that plausibleKey accepts, the player and the key file stay untouched.
    if (key == answer.end() || !key->is_string() || !plausibleKey(key->get<std::string>()))
        return;
    std::string error;
    // The key is filed under the name the game was sent with, not under one from the answer. The
    // list in memory is changed first because savePlayerKeys writes that list.
    setPlayerKey(player.keys, player.name, key->get<std::string>());
    std::string name = printable(player.name, 40);
    if (savePlayerKeys(player.folder, player.keys, error))
        std::fprintf(out, "the name %s is yours: its key is kept in %s\n", name.c_str(),
                     playerKeysPath(player.folder).c_str());
    else
        std::fprintf(err,
                     "rockblast: the key of %s cannot be kept (%s); keep it yourself as the "
                     "line \"%s %s\" in %s\n",
                     name.c_str(), error.c_str(), name.c_str(), key->get<std::string>().c_str(),
                     playerKeysPath(player.folder).c_str());
}

} // namespace

// An environment variable set to nothing counts as unset. The choice is returned unchecked;
// findBoard passes it through boardBase.
std::string chooseBoard(const std::string& fromCommandLine, const char* fromEnvironment,
                        const std::string& configText) {
    if (!fromCommandLine.empty())
        return fromCommandLine;
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0')
        return fromEnvironment;
    size_t at = 0;
    std::string found;
    while (at < configText.size()) {
        size_t end = configText.find('\n', at);
        // A last line without a newline ends at the end of the text; at then moves one past it and
        // the loop stops.
        if (end == std::string::npos)
            end = configText.size();
        std::string line = trim(configText.substr(at, end - at));
        at = end + 1;
        // Only the first '=' splits the line, so an address that has one in its path stays whole.
        size_t equals = line.find('=');
        // '#' marks a comment only at the start of a line. After a value it stays part of the
        // value, and boardBase then refuses the address.
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        // The name must match exactly, in lower case. A later "board =" with nothing after it
        // clears an earlier address.
        if (trim(line.substr(0, equals)) == "board")
            found = trim(line.substr(equals + 1)); // the last line that says it wins
    }
    return found;
}

std::string boardBase(const std::string& url) {
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return "";
    // Lower case is for the comparison only: the address returned keeps the scheme as it was
    // typed.
    std::string scheme = url.substr(0, schemeEnd);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return "";
    // Callers append their own path and query to the base, so a '?' or '#' already in it would
    // swallow what they add.
    for (char c : url)
        if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#')
            return "";
    std::string base = url;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.size() <= schemeEnd + 3)
        return "";
    return base;
}

// Letters, digits and - . _ ~ pass; every other byte becomes '%' and two hex digits. "A b" gives
// "A%20b", and an é in UTF-8, bytes C3 A9, gives "%C3%A9".
std::string encodeQueryValue(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        // A negative char would be an invalid argument to isalnum and would index outside hex,
        // hence the unsigned copy.
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

bool isWebAddress(const std::string& text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

// A link ending in /watch/42 becomes /api/v1/games/42/replay under the same base. boardBase has
// already taken off trailing slashes, so /watch/42/ gives the same.
std::string replayAddress(const std::string& link) {
    std::string base = boardBase(link);
    if (base.empty())
        return "";
    // The last "/watch/" counts, so a board whose own path contains one keeps it in the base.
    size_t watch = base.rfind("/watch/");
    if (watch == std::string::npos)
        return base;
    std::string id = base.substr(watch + 7);
    // Any number of 18 digits fits a signed 64-bit integer. A longer or non-numeric ending is no
    // game link, and the address is then fetched as it stands.
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
        return base;
    return base.substr(0, watch) + "/api/v1/games/" + id + "/replay";
}

// The option can only switch live play on; without it the settings decide. Lines are read by the
// same rules as in chooseBoard, so change the two loops together.
bool chooseLive(bool fromCommandLine, const std::string& configText) {
    if (fromCommandLine)
        return true;
    bool live = false;
    size_t at = 0;
    while (at < configText.size()) {
        size_t end = configText.find('\n', at);
        if (end == std::string::npos)
            end = configText.size();
        std::string line = trim(configText.substr(at, end - at));
        at = end + 1;
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        // Only an exact "yes" counts: "Yes" or "1" means no, and a later "live = no" undoes an
        // earlier yes.
        if (trim(line.substr(0, equals)) == "live")
            live = trim(line.substr(equals + 1)) == "yes";
    }
    return live;
}

// On failure player may be partly filled, so callers must stop on any status but 0.
int findBoardPlayer(const CommandLine& options, const char* command, BoardPlayer& player,
                    std::FILE* err) {
    if (!findBoard(options, player.base, err))
        return BoardWrongUsage;
    std::string error;
    // The keys are loaded before the name is settled, because a single kept key supplies the name
    // when --name is absent. With two or more the choice is unclear and the user is asked.
    if (!storage::dataFolder(player.folder, error) ||
        !loadPlayerKeys(player.folder, player.keys, error)) {
        std::fprintf(err, "rockblast: %s\n", error.c_str());
        return BoardRefused;
    }
    player.name = options.name;
    if (player.name.empty() && player.keys.size() == 1)
        player.name = player.keys.front().name;
    if (player.name.empty()) {
        std::fprintf(err, "rockblast: %s needs --name NAME\n", command);
        return BoardWrongUsage;
    }
    return 0;
}

// An empty result means the request carries no Authorization header: the client adds one only for
// a bearer that is not empty.
std::string BoardPlayer::key() const {
    const PlayerKey* kept = findPlayerKey(keys, name);
    return kept != nullptr ? kept->key : "";
}

int readEntryAnswer(const BoardAnswer& answer, BoardPlayer& player, std::FILE* out,
                    std::FILE* err) {
    const std::string& base = player.base;
    if (sayNotReached(answer, base, err))
        return BoardUnreachable;
    if (answer.status != 200 && answer.status != 201) {
        // A 4xx is the board's decision on this game, exit status 1. Anything else left here, such
        // as a 500, says nothing about the game and exits with 3.
        if (answer.status >= 400 && answer.status < 500) {
            // The c_str() of the temporary string is good only until this call ends; do not move
            // it into a pointer kept beyond the statement.
            std::fprintf(err, "rockblast: the board refused the game: %s%s\n",
                         reasonOf(answer).c_str(),
                         answer.status == 401 && player.key().empty()
                             ? (" (no key for " + printable(player.name, 40) + " in " +
                                playerKeysPath(player.folder) + ")")
                                   .c_str()
                             : "");
            return BoardRefused;
        }
        std::fprintf(err, "rockblast: the board %s answered %s\n", base.c_str(),
                     reasonOf(answer).c_str());
        return BoardUnreachable;
    }
    json entry = json::parse(answer.body, nullptr, false);
    // Checked before keepKey, so an unreadable answer never changes the kept keys, and the get
    // calls below meet only integers.
    if (!entry.is_object() || !positiveInteger(entry, "id") || !positiveInteger(entry, "rank")) {
        std::fprintf(err, "rockblast: the board %s answered what this program cannot read\n",
                     base.c_str());
        return BoardUnreachable;
    }
    keepKey(entry, player, out, err);
    auto live = entry.find("live");
    std::fprintf(out, "rank %" PRId64 "  %s/watch/%" PRId64 "%s%s\n", entry["rank"].get<int64_t>(),
                 base.c_str(), entry["id"].get<int64_t>(),
                 live != entry.end() && live->is_boolean() && live->get<bool>() ? "  (live)" : "",
                 answer.status == 200 ? "  (the board already had this game)" : "");
    return BoardDone;
}

// Unlike readEntryAnswer it asks for no id or rank; a body that is not a JSON object is passed
// over silently.
void keepNewKey(const std::string& answerBody, BoardPlayer& player, std::FILE* out,
                std::FILE* err) {
    json answer = json::parse(answerBody, nullptr, false);
    if (answer.is_object())
        keepKey(answer, player, out, err);
}

std::string printableText(const std::string& text, size_t limit) {
    return printable(text, limit);
}

std::string refusalOf(const BoardAnswer& answer) {
    return reasonOf(answer);
}

// The name goes in the query and the key in the header. The caller interprets the answer, normally
// with readEntryAnswer.
BoardAnswer sendWholeGame(const BoardPlayer& player, const std::vector<uint8_t>& game,
                          BoardClient& client) {
    BoardRequest request;
    request.post = true;
    request.url = player.base + "/api/v1/games?name=" + encodeQueryValue(player.name);
    request.body = game;
    request.bearer = player.key();
    request.maxAnswer = MaxJsonAnswer;
    request.timeoutSeconds = SubmitTimeoutSeconds;
    return client.exchange(request);
}

int submitCommand(const CommandLine& options, BoardClient& client, std::FILE* out, std::FILE* err) {
    BoardPlayer player;
    // The player comes first because gameToSend needs its folder for --best. Nothing is sent until
    // both have succeeded.
    if (int status = findBoardPlayer(options, "--submit", player, err); status != 0)
        return status;
    std::vector<uint8_t> game;
    if (!gameToSend(options, player.folder, game, err))
        return BoardRefused;
    return readEntryAnswer(sendWholeGame(player, game, client), player, out, err);
}

// Listing needs no name or key, so only the board is looked up and the data folder is not touched.
int worldCommand(const CommandLine& options, BoardClient& client, std::FILE* out, std::FILE* err) {
    std::string base;
    if (!findBoard(options, base, err))
        return BoardWrongUsage;
    BoardRequest request;
    request.url = base + "/api/v1/board?period=all&limit=" + std::to_string(WorldRows);
    request.maxAnswer = MaxJsonAnswer;
    request.timeoutSeconds = ReadTimeoutSeconds;
    BoardAnswer answer = client.exchange(request);
    if (sayNotReached(answer, base, err))
        return BoardUnreachable;
    // Here even a 4xx gives BoardUnreachable, since no game was offered that could be refused.
    if (answer.status != 200) {
        std::fprintf(err, "rockblast: the board %s answered %s\n", base.c_str(),
                     reasonOf(answer).c_str());
        return BoardUnreachable;
    }
    json board = json::parse(answer.body, nullptr, false);
    // contains comes before the indexing because operator[] on a json that is not const would
    // insert a missing member as null.
    if (!board.is_object() || !board.contains("entries") || !board["entries"].is_array()) {
        std::fprintf(err, "rockblast: the board %s answered what this program cannot read\n",
                     base.c_str());
        return BoardUnreachable;
    }
    const json& entries = board["entries"];
    if (entries.empty()) {
        std::fprintf(out, "The board %s has no games yet.\n", base.c_str());
        return BoardDone;
    }
    std::fprintf(out, "rank  name              score  level  date                  platform\n");
    for (const json& e : entries) {
        // A row that is no object is skipped and the rest of the table is still printed.
        if (!e.is_object())
            continue;
        // The widths line up with the heading above, so change both together. They are minimums: a
        // name longer than 12 characters pushes its row to the right.
        std::fprintf(out, "%4" PRId64 "  %-12s %10" PRId64 " %6" PRId64 "  %-20s  %s\n",
                     integerOr(e, "rank", 0), textOr(e, "name", "?").c_str(),
                     integerOr(e, "score", 0), integerOr(e, "level", 0),
                     textOr(e, "date", "").c_str(), textOr(e, "platform", "").c_str());
    }
    std::fprintf(out, "Watch a game: rockblast --replay %s/watch/ID\n", base.c_str());
    return BoardDone;
}

int fetchReplay(const std::string& link, BoardClient& client, Replay& replay, std::FILE* err) {
    BoardRequest request;
    request.url = replayAddress(link);
    request.maxAnswer = ReplayMaxFileSize;
    request.timeoutSeconds = ReplayTimeoutSeconds;
    BoardAnswer answer = client.exchange(request);
    std::string shown = printable(link);
    // Must stay ahead of sayNotReached, which also handles TooLarge and would turn this refusal
    // into BoardUnreachable.
    if (answer.outcome == BoardAnswer::Outcome::TooLarge) {
        // More than any replay file can be: not a game of ours.
        std::fprintf(err, "rockblast: %s: %s\n", shown.c_str(), answer.problem.c_str());
        return BoardRefused;
    }
    if (sayNotReached(answer, shown, err))
        return BoardUnreachable;
    if (answer.status != 200) {
        std::string reason = reasonOf(answer);
        // reasonOf gives either the board's sentence or "HTTP 404". The status is put only before
        // the sentence, as in "HTTP 404: no such game", so it does not appear twice.
        if (reason.rfind("HTTP ", 0) != 0)
            reason = "HTTP " + std::to_string(answer.status) + ": " + reason;
        std::fprintf(err, "rockblast: %s: %s\n", shown.c_str(), reason.c_str());
        return BoardRefused;
    }
    std::string error;
    // The size is passed along because a replay is binary and may hold zero bytes.
    if (!decodeReplay(reinterpret_cast<const uint8_t*>(answer.body.data()), answer.body.size(),
                      replay, error)) {
        std::fprintf(err, "rockblast: %s: %s\n", shown.c_str(), error.c_str());
        return BoardRefused;
    }
    return 0;
}
