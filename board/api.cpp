// api.cpp -- routing a request to its answer; every refusal is {"error": "one line"}
#include "api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board_limits.h"
#include "http_util.h"
#include "live/live_board.h"
#include "names.h"
#include "pages.h"
#include "secrets.h"
#include "storage/rank_counts.h"

using nlohmann::json;

Board::Board(BoardSettings settings, Storage& storage, VerifyPool& pool, Metrics& metrics,
             RateLimiter& limiter)
    : settings(std::move(settings)), storage(storage), pool(pool), metrics(metrics), limiter(limiter),
      prepared(storage, OtherBoardsChangesMilliseconds) {}

// Judges a request by its header alone and returns a refusal, or nothing to let it go on. A
// submission takes its share of the address's allowance first, so one refused for its size has
// still used it. Live chunks go to other paths and are not counted here.
std::optional<Response> Board::screen(const RequestHeader& header, const std::string& peer) {
    std::string path = parseTarget(header).path;
    bool submission = header.method() == http::verb::post && (path == "/api/v1/games" || path == "/api/v1/live");
    if (submission) {
        std::string address = clientAddress(header, peer, settings.behindProxy);
        int retryAfter = 0;
        if (!limiter.take(address, retryAfter)) {
            metrics.count(Outcome::RateLimited);
            Response res = refuse(header, http::status::too_many_requests,
                                  "too many submissions from this address; try again later");
            res.set(http::field::retry_after, std::to_string(retryAfter));
            return res;
        }
    }
    auto length = header.find(http::field::content_length);
    if (length != header.end()) {
        // The lower bound of 0 makes the cast to unsigned below exact. A length that is absent or
        // not a number is not judged here.
        auto size = parseNumber(std::string(length->value()), 0, INT64_MAX);
        if (size && static_cast<uint64_t>(*size) > settings.maxBodyBytes)
            return tooLarge(header);
    }
    return std::nullopt;
}

Response Board::tooLarge(const RequestHeader& header) {
    // Only POST requests are counted, as the outcomes describe submissions; the refusal itself is
    // the same for other methods.
    if (header.method() == http::verb::post)
        metrics.count(Outcome::TooLarge);
    return refuse(header, http::status::payload_too_large,
                  "the body is larger than " + std::to_string(settings.maxBodyBytes) + " bytes");
}

// Both callbacks capture this, so the board must outlive their use by the live unit. Until this is
// called, live is null and the board answers without live games.
void Board::attachLive(LiveBoard* unit) {
    live = unit;
    // A live game that became an entry changes the board's pages like a submitted one, so kept
    // pages must be marked as outdated. It also shows that the store takes writes; the true passed
    // to faults here and elsewhere marks a write, false a read.
    live->entryAdded = [this] {
        prepared.changed();
        faults.served(true);
    };
    live->storeFault = [this](const StorageUnavailable& fault) { faults.met(fault, true); };
}

// Must have returned true before stream() is called, because stream() uses live without testing
// it.
bool Board::isStream(const Request& request) const {
    return live && LiveBoard::isStream(request);
}

// Gives either a feed to follow or a finished answer. Exceptions are turned into answers here,
// since this path does not go through handle().
std::variant<Response, std::shared_ptr<StreamFeed>> Board::stream(const Request& request) {
    try {
        return live->stream(request);
    } catch (const StorageUnavailable& e) {
        faults.met(e, false);
        return storeUnavailable(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rockblast-board: %s: %s\n", parseTarget(request).path.c_str(), e.what());
        return refuse(request, http::status::internal_server_error, "internal error");
    }
}

// Wraps route() so that a request gets one answer even when something throws. Whoever answers
// empties respond first, so a respond that is still set in the handlers below means nothing has
// been sent yet.
void Board::handle(Request&& request, std::function<void(Response)> respond, const std::string& peer) {
    try {
        route(request, respond, peer);
        // A read of the API answered from the store shows a fault a read met has cleared.
        if (request.method() == http::verb::get && parseTarget(request).path.starts_with("/api/"))
            faults.served(false);
    } catch (const StorageUnavailable& e) {
        faults.met(e, false);
        if (respond)
            respond(storeUnavailable(request));
    } catch (const std::exception& e) {
        // The reason goes to the log only: an answer never shows the board's insides.
        std::fprintf(stderr, "rockblast-board: %s %s: %s\n", std::string(request.method_string()).c_str(),
                     parseTarget(request).path.c_str(),
                     e.what());
        if (respond)
            respond(refuse(request, http::status::internal_server_error, "internal error"));
    }
}

// The first match wins, so the order of the tests matters: exact paths and live games come before
// the refusal of unknown API paths, and the site's files come last.
void Board::route(Request& request, std::function<void(Response)>& respond, const std::string& peer) {
    Target t = parseTarget(request);
    // respond is emptied before the call, not after it, so that an exception thrown while
    // answering does not make handle() answer a second time.
    auto reply = [&](Response res) {
        auto done = std::move(respond);
        respond = nullptr;
        done(std::move(res));
    };
    if (!t.valid)
        return reply(refuse(request, http::status::bad_request, "malformed request target"));
    const std::string& path = t.path;
    http::verb method = request.method();
    // HEAD is routed like GET throughout.
    bool get = method == http::verb::get || method == http::verb::head;

    if (path == "/healthz" && get) {
        // While a fault that a read met stands, one read shows whether it has cleared, so a
        // monitor sees the board come back without other traffic.
        if (faults.clearsOnRead()) {
            try {
                // The result is dropped: what counts is whether the read throws.
                storage.findByIdentity("");
                faults.served(false);
            } catch (const StorageUnavailable& e) {
                faults.met(e, false);
            }
        }
        // Asked after the trial read, so a fault which that read has just cleared is already
        // answered with ok in this same request.
        if (faults.down()) {
            Response res = answer(request, http::status::service_unavailable,
                                  json{{"status", "store unavailable"}});
            res.set(http::field::retry_after, std::to_string(StoreRetryAfterSeconds));
            return reply(std::move(res));
        }
        return reply(answer(request, http::status::ok, json{{"status", "ok"}}));
    }
    if (path == "/metrics" && get) {
        Response res{http::status::ok, request.version()};
        res.set(http::field::content_type, "text/plain; version=0.0.4");
        res.body() = metrics.text([this] { return pool.depth(); });
        return reply(std::move(res));
    }
    // submit() takes respond itself because the answer may come long after this function has
    // returned, once the game has been verified.
    if (path == "/api/v1/games")
        return method == http::verb::post
                   ? submit(request, respond)
                   : reply(refuse(request, http::status::method_not_allowed, "games are sent with POST"));
    // True means the live unit has taken the request and sees to its answer; otherwise the tests
    // go on.
    if (live && live->route(request, t, clientAddress(request, peer, settings.behindProxy), respond))
        return;
    if (path == "/api/v1/board" && get)
        return reply(boardPage(request));
    if (path == "/api/v1/audit" && get)
        return reply(auditLog(request));
    constexpr std::string_view players = "/api/v1/players/";
    if (path.starts_with(players) && get)
        return reply(playerPage(request, path.substr(players.size())));
    constexpr std::string_view games = "/api/v1/games/";
    if (path.starts_with(games)) {
        // For 42/replay the 7 characters of the suffix are cut off and 42 is left. Whatever then
        // is not a positive number is answered as an unknown game.
        std::string rest = path.substr(games.size());
        bool wantsReplay = rest.ends_with("/replay");
        if (wantsReplay)
            rest.resize(rest.size() - 7);
        auto id = parseNumber(rest, 1, INT64_MAX);
        if (!id)
            return reply(refuse(request, http::status::not_found, "no such game"));
        // A live game that has ended is the entry it became.
        if (*id >= LiveIdBase && get) {
            // Numbers from LiveIdBase up belong to live games. A read of one is turned into a read
            // of the entry it became; a game with no entry, or a board without live games, gives
            // not found.
            auto entry = live ? live->entryOf(*id) : std::nullopt;
            if (!entry)
                return reply(refuse(request, http::status::not_found, "no such game"));
            id = entry;
        }
        if (wantsReplay && get)
            return reply(gameReplay(request, *id));
        if (!wantsReplay && get)
            return reply(gameEntry(request, *id));
        if (!wantsReplay && method == http::verb::delete_)
            return reply(hideGame(request, *id));
        return reply(refuse(request, http::status::method_not_allowed, "method not allowed"));
    }
    // Stops unknown API paths, and known ones asked with a method not handled above, from falling
    // through to the site's files.
    if (path.starts_with("/api/"))
        return reply(refuse(request, http::status::not_found, "no such resource"));
    if (get && path == "/board")
        return reply(page(request, BoardHtml, "text/html; charset=utf-8"));
    if (get && path == "/board.json")
        return reply(page(request, BoardJson, "application/json"));
    if (get && path == "/board.js")
        return reply(page(request, BoardJs, "text/javascript"));
    if (get && path == "/watch.js")
        return reply(page(request, WatchJs, "text/javascript"));
    // The 7 skips "/watch/". The page is the same for every number, and whether such a game exists
    // is not looked up here.
    if (get && path.starts_with("/watch/") && parseNumber(path.substr(7), 1, INT64_MAX))
        return reply(page(request, WatchHtml, "text/html; charset=utf-8"));
    if (get && !settings.siteDir.empty())
        return reply(siteFile(request, path));
    return reply(refuse(request, http::status::not_found, "not found"));
}

// Runs the checks that need no replaying first, then hands the game to the pool and returns
// without an answer. The pool's callback goes on in finishSubmission(). Each path that answers
// also counts one outcome.
void Board::submit(Request& request, std::function<void(Response)>& respond) {
    Target t = parseTarget(request);
    auto reply = [&](Outcome outcome, Response res) {
        metrics.count(outcome);
        auto done = std::move(respond);
        respond = nullptr;
        done(std::move(res));
    };
    auto nameIt = t.query.find("name");
    // A missing name is passed as null and has to be refused by this check, since nameIt is
    // dereferenced right after it.
    if (auto why = nameRefusal(nameIt == t.query.end() ? nullptr : &nameIt->second))
        return reply(Outcome::BadName, refuse(request, http::status::bad_request, *why));
    std::string name = nameIt->second;
    std::string key = nameKey(name);
    auto anon = t.query.find("anonymous");
    bool anonymous = anon != t.query.end() && anon->second == "1";

    std::optional<std::string> keyHash;
    if (auto presented = bearer(request))
        keyHash = hashSecret(*presented);
    // A name without a stored key passes with or without a key in the request. This early test
    // spares the cost of verifying; addGame() decides again at the end, because the name may be
    // claimed while the game is being verified.
    if (auto held = storage.nameKeyHash(key); held && (!keyHash || !sameHash(*held, *keyHash)))
        return reply(Outcome::BadKey,
                     refuse(request, http::status::unauthorized,
                            keyHash ? "wrong key for this name" : "this name needs its player key"));

    const std::string& body = request.body();
    if (body.empty())
        return reply(Outcome::Refused, refuse(request, http::status::unprocessable_entity,
                                              "empty body: send the replay file's bytes"));
    Replay replay;
    std::string error;
    if (!decodeReplay(reinterpret_cast<const uint8_t*>(body.data()), body.size(), replay, error))
        return reply(Outcome::Refused, refuse(request, http::status::unprocessable_entity, error));
    // Bounds the work of one verification before it is queued; a game of exactly maxTicks is still
    // taken.
    if (replay.ticks > settings.maxTicks)
        return reply(Outcome::Refused,
                     refuse(request, http::status::unprocessable_entity,
                            "the game is longer than this board takes (" + std::to_string(replay.ticks) +
                                " ticks, at most " + std::to_string(settings.maxTicks) + ")"));
    // The version must equal one in the list, since a replay gives the same game only under the
    // rules it was recorded with.
    if (std::find(settings.acceptVersions.begin(), settings.acceptVersions.end(),
                  replay.programVersion) == settings.acceptVersions.end())
        return reply(Outcome::Refused,
                     refuse(request, http::status::unprocessable_entity,
                            "the game was recorded by version " + replay.programVersion +
                                ", whose rules this board does not run"));

    NewGame game;
    game.identity = gameIdentity(replay);
    // The same game is answered from the board without running it again.
    if (auto existing = storage.findByIdentity(game.identity)) {
        // A known game answers 200 with its present rank, where a new one answers 201.
        json j = entryJson(*existing);
        j["rank"] = storage.rankOf(*existing);
        return reply(Outcome::Duplicate, answer(request, http::status::ok, j));
    }
    game.nameKey = key;
    game.name = name;
    game.anonymous = anonymous;
    game.platform = replay.platform;
    game.version = replay.programVersion;
    game.keyHash = keyHash;
    // The bytes are kept as they were received and not encoded again from the decoded replay.
    game.replay.assign(body.begin(), body.end());

    // Shared because two places may answer: the callback after verification, or the code below
    // when the pool has no room. Emptying respond tells handle() that the answer is no longer its
    // task.
    auto pending = std::make_shared<std::function<void(Response)>>(std::move(respond));
    respond = nullptr;
    // The callback may run when the request is gone, so the HTTP version is copied out to build
    // the header of a late error answer.
    auto version = request.version();
    // The pool gets its own copy of the bytes, because game moves into the callback and needs them
    // there for storing.
    std::vector<uint8_t> bytes = game.replay;
    bool queued = pool.submit(std::move(bytes), [this, game = std::move(game), pending,
                                            version](Verdict verdict) mutable {
        RequestHeader header;
        header.version(version);
        // The handlers in handle() cannot catch what is thrown here, as the callback runs on its
        // own later. An error therefore has to be logged, counted and answered in this place, and
        // only if finishSubmission() has not answered already.
        try {
            finishSubmission(verdict, std::move(game), *pending);
        } catch (const StorageUnavailable& e) {
            faults.met(e, true);
            metrics.count(Outcome::Unavailable);
            if (*pending)
                (*pending)(storeUnavailable(header));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rockblast-board: storing a game: %s\n", e.what());
            metrics.count(Outcome::Failed);
            if (*pending)
                (*pending)(refuse(header, http::status::internal_server_error, "internal error"));
        }
    });
    // The answer must be given here: respond was emptied above, so handle() would not give one and
    // the client would be left waiting.
    if (!queued) {
        metrics.count(Outcome::Busy);
        Response res = refuse(request, http::status::service_unavailable,
                              "the board is busy verifying other games; try again shortly");
        res.set(http::field::retry_after, std::to_string(BusyRetryAfterSeconds));
        (*pending)(std::move(res));
    }
}

// Turns a verdict into an entry and an answer. It throws when the store does; the callback in
// submit() catches that and answers if this function has not.
void Board::finishSubmission(const Verdict& verdict, NewGame game,
                             std::function<void(Response)>& respond) {
    RequestHeader header;
    auto reply = [&](Outcome outcome, Response res) {
        metrics.count(outcome);
        auto done = std::move(respond);
        respond = nullptr;
        done(std::move(res));
    };
    // failed means that no judgement was reached, which is the board's error (500). A game that
    // was judged and did not verify is refused with 422 and the verdict's reason.
    if (verdict.failed)
        return reply(Outcome::Failed, refuse(header, http::status::internal_server_error, "internal error"));
    // Counted for refused games as well as verified ones, since both took the time.
    metrics.verified(verdict.seconds);
    if (!verdict.verified)
        return reply(Outcome::Refused,
                     refuse(header, http::status::unprocessable_entity, verdict.error));
    // A key is made for each game before it is known whether it will be needed. The store gets
    // only its hash.
    std::string key = newPlayerKey();
    game.newKeyHash = hashSecret(key);
    // Score, level and ticks come from the verdict, so the board shows what running the rules
    // gave.
    game.score = verdict.score;
    game.level = verdict.level;
    game.ticks = verdict.ticks;
    game.submittedAt = nowMilliseconds();
    AddResult added = storage.addGame(game);
    // Set whatever kind of result came back: even a duplicate or a wrong key shows that the store
    // answered.
    faults.served(true);
    // Only a new entry can alter the pages, so a duplicate or a wrong key leaves the kept ones in
    // use.
    if (added.kind == AddResult::Created)
        prepared.changed();
    if (added.kind == AddResult::WrongKey)
        return reply(Outcome::BadKey, refuse(header, http::status::unauthorized,
                                             "this name needs its player key"));
    json j = entryJson(added.entry);
    j["rank"] = storage.rankOf(added.entry);
    // Can happen although submit() looked for the game earlier: the same replay may have been sent
    // twice and stored while this copy was still being verified.
    if (added.kind == AddResult::Duplicate)
        return reply(Outcome::Duplicate, answer(header, http::status::ok, j));
    // The plain key goes out only when this game claimed the name. Only its hash was stored, so it
    // cannot be shown again later.
    if (added.claimed)
        j["key"] = key;
    reply(Outcome::Created, answer(header, http::status::created, j));
}

// Checks the query, then takes one of two ways: live=1 is read from the store each time, while the
// ordinary board answers its first pages from kept text when it can.
Response Board::boardPage(const Request& request) {
    Target t = parseTarget(request);
    std::string period = "all";
    if (auto it = t.query.find("period"); it != t.query.end())
        period = it->second;
    Period which = Period::All;
    // Stays 0 for the period all, and the live board below reads that as no starting time.
    int64_t length = 0;
    if (period == "day") {
        which = Period::Day;
        length = DayMilliseconds;
    } else if (period == "week") {
        which = Period::Week;
        length = WeekMilliseconds;
    } else if (period != "all") {
        return refuse(request, http::status::bad_request, "period is all, week or day");
    }
    int limit, offset;
    if (!paging(t, limit, offset))
        return refuse(request, http::status::bad_request,
                      "limit is 1 to " + std::to_string(MaxPageLimit) + " and offset 0 or more");
    auto liveOnly = t.query.find("live");
    if (liveOnly != t.query.end() && liveOnly->second != "0" && liveOnly->second != "1")
        return refuse(request, http::status::bad_request, "live is 0 or 1");
    int64_t now = nowMilliseconds();
    if (liveOnly != t.query.end() && liveOnly->second == "1") {
        json entries = json::array();
        // Ranks go on from the offset: with offset 20 the first entry shown has rank 21.
        int64_t rank = offset;
        for (const Entry& e : storage.liveBoard(length ? now - length : 0, limit, offset)) {
            json j = entryJson(e);
            j["rank"] = ++rank;
            entries.push_back(std::move(j));
        }
        return answer(request, http::status::ok, json{{"period", period}, {"live", true}, {"entries", entries}});
    }
    // Only first pages are kept: a later page also changes when an entry above it leaves the
    // period, and that entry is not in the page to see.
    std::string key = period + "/" + std::to_string(limit);
    // The stamp is taken before the store is read. If a change comes in during the read, the page
    // is kept under the earlier stamp and not passed off as newer than it is.
    PreparedAnswers::Stamp stamp = prepared.stamp(now);
    // The key, such as day/20, holds no offset, so a later page must neither be looked up nor kept
    // under it.
    std::shared_ptr<const std::string> body = offset == 0 ? prepared.find(key, stamp, now) : nullptr;
    if (!body) {
        json entries = json::array();
        int64_t rank = offset;
        // A period's page holds until its oldest entry leaves the period: an entry below the page
        // that leaves it is replaced by its name's next best, which is lower still.
        int64_t expiresAt = INT64_MAX;
        for (const Entry& e : storage.board(which, now, limit, offset)) {
            json j = entryJson(e);
            j["rank"] = ++rank;
            entries.push_back(std::move(j));
            // On a week's page whose oldest entry is six days old, the text holds for one more
            // day. An empty page, or one for all time, has no such end and keeps the largest
            // value.
            if (which != Period::All)
                expiresAt = std::min(expiresAt, e.submittedAt + length);
        }
        std::string made = dump(json{{"period", period}, {"entries", entries}}) + "\n";
        if (offset == 0)
            prepared.keep(key, stamp, expiresAt, made);
        // Comes after keep() because made is moved from here and must not be read again.
        body = std::make_shared<const std::string>(std::move(made));
    }
    Response res{http::status::ok, request.version()};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.body() = *body;
    return res;
}

// Games are looked up by the name's key, while the answer repeats the name as it was asked for. A
// valid name with no games gives an empty list and not a 404.
Response Board::playerPage(const Request& request, const std::string& name) {
    Target t = parseTarget(request);
    if (!validName(name))
        return refuse(request, http::status::bad_request, "not a valid name");
    int limit, offset;
    if (!paging(t, limit, offset))
        return refuse(request, http::status::bad_request,
                      "limit is 1 to " + std::to_string(MaxPageLimit) + " and offset 0 or more");
    json games = json::array();
    for (const Entry& e : storage.playerGames(nameKey(name), limit, offset))
        games.push_back(entryJson(e));
    return answer(request, http::status::ok, json{{"name", name}, {"games", games}});
}

// A hidden game answers 410, so a client can tell it from a number that was never given out, which
// answers 404.
Response Board::gameEntry(const Request& request, int64_t id) {
    auto e = storage.game(id);
    if (!e)
        return refuse(request, http::status::not_found, "no such game");
    if (e->hidden)
        return refuse(request, http::status::gone, "this game was hidden by a moderator");
    json j = entryJson(*e);
    j["rank"] = storage.rankOf(*e);
    return answer(request, http::status::ok, j);
}

Response Board::gameReplay(const Request& request, int64_t id) {
    auto e = storage.game(id);
    if (!e)
        return refuse(request, http::status::not_found, "no such game");
    // Tested before the bytes are read, so hiding a game also withdraws its replay.
    if (e->hidden)
        return refuse(request, http::status::gone, "this game was hidden by a moderator");
    auto bytes = storage.replay(id);
    if (!bytes)
        return refuse(request, http::status::not_found, "no such game");
    Response res{http::status::ok, request.version()};
    res.set(http::field::content_type, "application/octet-stream");
    // A stored replay never changes: its id names these bytes for ever.
    res.set(http::field::cache_control, "public, max-age=31536000, immutable");
    res.body().assign(bytes->begin(), bytes->end());
    return res;
}

Response Board::page(const Request& request, std::string_view text, const char* type) {
    Response res{http::status::ok, request.version()};
    res.set(http::field::content_type, type);
    // The pages run only their own scripts, from this board.
    res.set("Content-Security-Policy", "default-src 'self'; style-src 'self' 'unsafe-inline'");
    // Tells the browser to keep to the content type given and not guess another from the text.
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = std::string(text);
    return res;
}

// Without a configured token hash nobody is a moderator, so hiding games and reading the audit log
// are refused to everyone. The token is compared by hash, as the settings hold no plain token.
bool Board::isModerator(const Request& request) const {
    auto token = bearer(request);
    if (!token || !settings.moderatorTokenHash)
        return false;
    return sameHash(hashSecret(*token), *settings.moderatorTokenHash);
}

// The token is checked before anything else, so a caller without it learns neither about the
// reason rule nor whether the game exists. The reason is stored with the time and appears in
// auditLog().
Response Board::hideGame(const Request& request, int64_t id) {
    if (!isModerator(request))
        return refuse(request, http::status::unauthorized, "the moderator's token is needed");
    Target t = parseTarget(request);
    auto reason = t.query.find("reason");
    if (reason == t.query.end() || reason->second.empty())
        return refuse(request, http::status::bad_request, "a reason is needed to hide a game");
    if (!storage.hide(id, reason->second, nowMilliseconds()))
        return refuse(request, http::status::not_found, "no such game");
    // The hidden entry may stand in a kept page, which would go on showing it without this.
    prepared.changed();
    std::fprintf(stderr, "rockblast-board: game %lld hidden by the moderator\n",
                 static_cast<long long>(id));
    Response res{http::status::no_content, request.version()};
    return res;
}

Response Board::auditLog(const Request& request) {
    if (!isModerator(request))
        return refuse(request, http::status::unauthorized, "the moderator's token is needed");
    json records = json::array();
    for (const AuditRecord& r : storage.audit())
        records.push_back(json{{"id", r.gameId}, {"reason", r.reason}, {"date", isoDate(r.at)}});
    return answer(request, http::status::ok, json{{"hidden", records}});
}

// The path comes from the request and starts with a slash, so it is joined to siteDir as it is; /
// becomes /index.html. safeSitePath() must pass it before the file system is touched.
Response Board::siteFile(const Request& request, const std::string& path) {
    std::string file = path.ends_with("/") ? path + "index.html" : path;
    if (!safeSitePath(file))
        return refuse(request, http::status::not_found, "not found");
    std::error_code ec;
    // With the error code argument a missing or unreadable path gives false and does not throw. A
    // directory asked for without its final slash is not a regular file and also ends as 404.
    if (!std::filesystem::is_regular_file(settings.siteDir + file, ec))
        return refuse(request, http::status::not_found, "not found");
    std::ifstream in(settings.siteDir + file, std::ios::binary);
    if (!in)
        return refuse(request, http::status::not_found, "not found");
    std::ostringstream bytes;
    // Reads the whole file into memory, opened as binary so that images and other data go out byte
    // for byte.
    bytes << in.rdbuf();
    Response res{http::status::ok, request.version()};
    res.set(http::field::content_type, contentType(file));
    res.body() = bytes.str();
    return res;
}
