// main.cpp -- rockblast-board: the command line, then the storage, the workers and the server
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "api.h"
#include "board_limits.h"
#include "live/live_board.h"
#include "secrets.h"
#include "server.h"

namespace {

// Turns the command line into settings, builds the board from them and runs the server. main fills
// in defaults, lets the option loop overwrite them, and only then works out what depends on
// several options: the queue length, the site folder and the limits that the server, the board and
// live games share. The storage, the worker pool, the board and the live board are then built in
// that order, because the later ones use the earlier. A bad command line exits with 2, a database
// that cannot be opened with 1. Started with --verify-worker alone, the same program runs as a
// worker instead.
constexpr const char* DefaultSiteDir = "/usr/share/rockblast-board/site";

// The defaults are written out by hand here, apart from the Default constants that main uses, so a
// changed constant needs its text changed too. The site folder is spelled out again because only
// string literals, not the DefaultSiteDir pointer, can be joined to the text around them.
constexpr const char* Help = R"(usage: rockblast-board [options]

Serves the world board: every submitted game is re-run with the game's own rules and kept only if
it reaches the score it claims. Also serves the game's web page.

  --listen HOST:PORT           address to listen on (default 127.0.0.1:8080; port 0 picks one)
  --data DIR                   folder of the board's SQLite file (default ./board-data)
  --database URL               a postgresql:// database instead of SQLite, which several
                               boards may share
  --site DIR                   the built web page to serve at / (default )" "/usr/share/rockblast-board/site" R"()
  --behind-proxy               take the client's address from X-Forwarded-For (set by the proxy)
  --moderator-token-file FILE  the moderator's token (its trailing newline ignored); otherwise
                               ROCKBLAST_BOARD_MODERATOR_TOKEN; without either nobody moderates
  --max-ticks N                longest game taken, in ticks (default 432000: two hours)
  --accept-versions LIST       program versions whose games are taken, comma-separated
                               (default this board's own, )" ROCKBLAST_VERSION R"()
  --max-body BYTES             largest request body (default 1048576)
  --submissions-per-minute N   per client address (default 10)
  --read-timeout SECONDS       ceiling on reading a request's header, and its body (default 10)
  --workers N                  verifying worker processes (default: one per core)
  --queue N                    games that may wait for a worker (default 16 per worker)
  --live-chunk-bytes BYTES     largest chunk of a live game (default 16384)
  --live-chunks-per-second N   chunks a live game may send each second, ten seconds of them
                               at once (default 10)
  --live-per-address N         live games open at once from one client address (default 4)
  --live-idle-timeout SECONDS  a live game that sends nothing this long is closed (default 60)
  --max-live-games N           live games this process follows at once (default 1000)
  --max-watchers N             watchers of live games this process serves at once (default 20000)
  --live-slack MILLISECONDS    how far a live game's ticks and the board's clock may drift
                               apart for its entry to be marked live (default 5000)
  --clock-file FILE            for tests: the board's clock for live games, in milliseconds
                               since 1970, read from FILE
  --help                       this text
)";

// The whole text must be one decimal number: from_chars takes no sign or leading space for an
// unsigned value, p == end refuses trailing text such as "12x", and ec reports empty input and
// overflow. Both bounds are inclusive. value may already be overwritten when the answer is false,
// so callers must not use it then.
bool parseCount(const char* text, uint64_t& value, uint64_t min, uint64_t max) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end && value >= min && value <= max;
}

// Returns the exit code for a bad command line, so main can print the reason and leave in one
// statement.
int usageError(const std::string& why) {
    std::fprintf(stderr, "rockblast-board: %s (see --help)\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Worker mode is taken only when this is the sole argument. It comes before any settings or
    // database work, and the help text leaves it out.
    if (argc == 2 && std::strcmp(argv[1], "--verify-worker") == 0)
        return runVerifyWorker();

    ServerSettings server;
    server.host = "127.0.0.1";
    server.port = 8080;
    server.readTimeout = DefaultReadTimeout;
    server.maxBodyBytes = DefaultMaxBodyBytes;
    BoardSettings board;
    board.maxTicks = DefaultMaxTicks;
    board.acceptVersions = {ROCKBLAST_VERSION};
    std::string dataDir = "./board-data";
    std::string database;
    std::string siteDir;
    std::string tokenFile;
    int perMinute = DefaultSubmissionsPerMinute;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one. The
    // figure also sets the server's threads below, which --workers does not change.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t workers = cores;
    // 0 means not given; --queue itself takes nothing below 1, so the two cannot be confused.
    size_t queue = 0;
    LiveSettings live;
    live.maxChunkBytes = DefaultLiveChunkBytes;
    live.chunksPerSecond = DefaultLiveChunksPerSecond;
    live.sessionsPerAddress = DefaultLiveSessionsPerAddress;
    live.idleTimeout = DefaultLiveIdleTimeout;
    live.maxSessions = DefaultMaxLiveSessions;
    live.maxWatchers = DefaultMaxWatchers;
    live.slack = DefaultLiveSlack;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(Help, stdout);
            return 0;
        }
        if (arg == "--behind-proxy") {
            board.behindProxy = true;
            continue;
        }
        // Options without a value must be handled above this line, since everything below takes
        // the next argument, even one that starts with "--". A last argument left alone may be
        // misspelled or lack its value, so the message names both.
        if (i + 1 >= argc)
            return usageError("unknown option or missing value: " + arg);
        const char* value = argv[++i];
        uint64_t n = 0;
        if (arg == "--listen") {
            std::string v = value;
            // The last colon splits host from port, so an IPv6 address keeps its own colons:
            // "[::1]:8080" gives "[::1]" and 8080, and the brackets are then stripped to leave
            // "::1".
            size_t colon = v.rfind(':');
            if (colon == std::string::npos || !parseCount(v.c_str() + colon + 1, n, 0, 65535))
                return usageError("--listen takes HOST:PORT");
            server.host = v.substr(0, colon);
            if (server.host.size() > 2 && server.host.front() == '[' && server.host.back() == ']')
                server.host = server.host.substr(1, server.host.size() - 2);
            server.port = static_cast<unsigned short>(n);
        } else if (arg == "--data") {
            dataDir = value;
        } else if (arg == "--database") {
            database = value;
        } else if (arg == "--site") {
            siteDir = value;
        } else if (arg == "--moderator-token-file") {
            tokenFile = value;
        } else if (arg == "--max-ticks") {
            if (!parseCount(value, n, 1, ReplayMaxTicks))
                return usageError("--max-ticks takes a number of ticks");
            board.maxTicks = static_cast<uint32_t>(n);
        } else if (arg == "--accept-versions") {
            // The list replaces the board's own version instead of adding to it, so that version
            // must be named again to stay accepted. Empty items are skipped: "a,,b" gives two
            // versions.
            board.acceptVersions.clear();
            std::stringstream list(value);
            for (std::string v; std::getline(list, v, ',');) {
                if (!v.empty())
                    board.acceptVersions.push_back(v);
            }
        } else if (arg == "--max-body") {
            if (!parseCount(value, n, 1, ReplayMaxFileSize))
                return usageError("--max-body takes a number of bytes up to 4 MiB");
            server.maxBodyBytes = n;
        } else if (arg == "--submissions-per-minute") {
            if (!parseCount(value, n, 1, 1'000'000))
                return usageError("--submissions-per-minute takes a number");
            perMinute = static_cast<int>(n);
        } else if (arg == "--read-timeout") {
            if (!parseCount(value, n, 1, 3600))
                return usageError("--read-timeout takes seconds");
            server.readTimeout = std::chrono::seconds(n);
        } else if (arg == "--workers") {
            if (!parseCount(value, n, 1, 256))
                return usageError("--workers takes a number");
            workers = n;
        } else if (arg == "--queue") {
            if (!parseCount(value, n, 1, 100000))
                return usageError("--queue takes a number");
            queue = n;
        } else if (arg == "--live-chunk-bytes") {
            if (!parseCount(value, n, 16, LiveChunkMaxBytes))
                return usageError("--live-chunk-bytes takes a number of bytes up to 64 KiB");
            live.maxChunkBytes = n;
        } else if (arg == "--live-chunks-per-second") {
            if (!parseCount(value, n, 1, 1000))
                return usageError("--live-chunks-per-second takes a number");
            live.chunksPerSecond = int(n);
        } else if (arg == "--live-per-address") {
            if (!parseCount(value, n, 1, 100000))
                return usageError("--live-per-address takes a number");
            live.sessionsPerAddress = int(n);
        } else if (arg == "--live-idle-timeout") {
            if (!parseCount(value, n, 1, 86400))
                return usageError("--live-idle-timeout takes seconds");
            live.idleTimeout = std::chrono::seconds(n);
        } else if (arg == "--max-live-games") {
            if (!parseCount(value, n, 1, 1'000'000))
                return usageError("--max-live-games takes a number");
            live.maxSessions = n;
        } else if (arg == "--max-watchers") {
            if (!parseCount(value, n, 1, 10'000'000))
                return usageError("--max-watchers takes a number");
            live.maxWatchers = n;
        } else if (arg == "--live-slack") {
            if (!parseCount(value, n, 1, 3'600'000))
                return usageError("--live-slack takes milliseconds");
            live.slack = std::chrono::milliseconds(n);
        } else if (arg == "--clock-file") {
            live.clockFile = value;
        } else {
            return usageError("unknown option: " + arg);
        }
    }
    // Copied after the loop so that the board and the server hold the same limit, whether it came
    // from --max-body or the default.
    board.maxBodyBytes = server.maxBodyBytes;
    // Worked out after the loop so that --workers counts wherever it stands: at the 16 per worker
    // named in the help, --workers 4 gives 64 places.
    if (queue == 0)
        queue = workers * QueuedGamesPerWorker;
    // An explicit --site is kept without this check. The default folder is used only if it can be
    // read; otherwise siteDir stays empty.
    if (siteDir.empty() && access(DefaultSiteDir, R_OK) == 0)
        siteDir = DefaultSiteDir;
    board.siteDir = siteDir;
    server.threads = static_cast<int>(cores);

    std::string token;
    // A token file given on the command line wins outright: the environment is not consulted even
    // if the file's first line is empty.
    if (!tokenFile.empty()) {
        std::ifstream in(tokenFile);
        if (!in)
            return usageError("cannot read the moderator's token file " + tokenFile);
        // Only the first line counts. getline drops the newline but leaves the carriage return of
        // a CRLF file, which would otherwise become part of the hashed token.
        std::getline(in, token);
        if (!token.empty() && token.back() == '\r')
            token.pop_back();
    } else if (const char* env = std::getenv("ROCKBLAST_BOARD_MODERATOR_TOKEN")) {
        token = env;
    }
    // An empty token is never hashed, so moderatorTokenHash keeps its initial value.
    if (!token.empty())
        board.moderatorTokenHash = hashSecret(token);
    // The token itself is not kept past this point.
    std::fill(token.begin(), token.end(), '\0');

    // Checked before anything is opened, and the message does not echo the value, which may hold a
    // password.
    if (!database.empty() && !database.starts_with("postgresql://") && !database.starts_with("postgres://"))
        return usageError("--database takes a postgresql:// URL");

    // Declared outside the try block because the objects built further down refer to both stores
    // until main returns.
    std::unique_ptr<Storage> storage;
    std::unique_ptr<LiveStore> liveStore;
    try {
        // Both stores must be opened on the same folder or URL, so that finished entries and live
        // games share one database.
        if (database.empty()) {
            storage = openSqliteStorage(dataDir);
            liveStore = openSqliteLiveStore(dataDir);
        } else {
            storage = openPostgresStorage(database);
            liveStore = openPostgresLiveStore(database);
        }
    } catch (const std::exception& e) {
        // The URL may hold a password: it is not repeated.
        std::fprintf(stderr, "rockblast-board: cannot open the board's database: %s\n", e.what());
        return 1;
    }
    // The workers are this very program, so they run exactly the rules the board was built with.
    VerifyPool pool("/proc/self/exe", workers, queue);
    Metrics metrics;
    RateLimiter limiter(perMinute);
    Board service(board, *storage, pool, metrics, limiter);
    // Live games follow the same tick limit and versions as submitted ones. LiveBoard takes its
    // settings by value, so they must be complete before it is constructed.
    live.maxTicks = board.maxTicks;
    live.acceptVersions = board.acceptVersions;
    // LiveBoard keeps references to the storage, the live store, the pool and the metrics. Locals
    // are destroyed in reverse order, so it must stay declared after all four.
    LiveBoard liveBoard(live, *storage, *liveStore, pool, metrics);
    // The service exists before the live board, so the link is made afterwards, and before serve
    // starts taking requests.
    service.attachLive(&liveBoard);
    return serve(service, pool, server);
}
