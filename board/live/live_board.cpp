// live_board.cpp -- opening live games, taking their chunks in order, and streaming them to watchers
#include "live_board.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "board_limits.h"
#include "names.h"
#include "secrets.h"

using nlohmann::json;

namespace {

// Matched with starts_with, so a longer word such as /api/v1/liveness matches too. route answers
// that with 404 itself instead of handing it on to other routes.
constexpr std::string_view LivePrefix = "/api/v1/live";
// One tick at 60 ticks a second, about 16.67 ms, so 300 ticks stand for 5000 ms of play. The pace
// check in chunk turns ticks into time with it.
constexpr double TickMilliseconds = 1000.0 / 60.0;

// Packs three bytes into 24 bits and writes them as four digits of 6 bits, highest first. A tail
// of one or two bytes is padded with '=': the byte 0x4D alone gives "TQ==", 0x4D 0x61 gives
// "TWE=". Empty input gives an empty string.
std::string base64(const std::vector<uint8_t>& in) {
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The output length rounded up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        for (int k = 18; k >= 0; k -= 6)
            out += Digits[(v >> k) & 63];
    }
    // At most two bytes are left here, and with none left neither branch runs. The missing low
    // bits count as zero.
    if (i + 1 == in.size()) {
        uint32_t v = uint32_t(in[i]) << 16;
        out += Digits[(v >> 18) & 63];
        out += Digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        out += Digits[(v >> 18) & 63];
        out += Digits[(v >> 12) & 63];
        out += Digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// One server-sent event. A browser sends its id back as Last-Event-ID when it reconnects, and
// stream resumes after that number. The JSON is put together by hand because digits and base64
// need no escaping; the blank line at the end closes the event.
std::string chunkEvent(int64_t seq, uint32_t ticks, const std::vector<uint8_t>& bytes) {
    return "id: " + std::to_string(seq) + "\ndata: {\"seq\":" + std::to_string(seq) +
           ",\"ticks\":" + std::to_string(ticks) + ",\"bytes\":\"" + base64(bytes) + "\"}\n\n";
}

// For refusals that pass with time: the Retry-After header tells the client to send the same
// request again instead of giving up.
Response busy(const RequestHeader& req, const std::string& line) {
    Response res = refuse(req, http::status::service_unavailable, line);
    res.set(http::field::retry_after, std::to_string(BusyRetryAfterSeconds));
    return res;
}

Response noContent(const RequestHeader& req) {
    Response res{http::status::no_content, req.version()};
    res.set(http::field::cache_control, "no-store");
    return res;
}

} // namespace

// A game being sent: its assembler and pace, behind a lock of its own so that its chunks are
// taken one at a time in order while other games go on.
struct LiveBoard::Session {
    // Guards the fields below once the session is in the sessions map. It may be held while
    // sessionsMutex or watchMutex is taken. The other way round only a try_lock is allowed, as in
    // sweep, or two threads could wait for each other.
    std::mutex mutex;
    LiveSessionRecord record;
    std::string address;
    LiveAssembler assembler;
    // The number the next new chunk must carry. Lower numbers are resends, higher ones leave a gap
    // and are refused.
    int64_t nextSeq = 1;
    // When the last chunk was taken, or when the session was opened or loaded; sweep measures
    // idleness from it.
    int64_t lastAt = 0;
    // What is left of the chunk allowance, in fractions: a new chunk costs 1, and time refills it
    // at chunksPerSecond up to a cap.
    double tokens = 0;
    int64_t tokensAt = 0;
    bool finishing = false; // its last chunk is being verified
    bool gone = false;      // ended; whoever holds it lets go
};

// A game as its watchers follow it: the opening and every chunk so far, and their feeds.
struct LiveBoard::Watched {
    // The opening, chunks and feeds are changed under watchMutex once the game is in the watching
    // map; there is no lock per game.
    std::vector<uint8_t> opening;
    LiveAssembler assembler;
    std::vector<std::vector<uint8_t>> chunks; // chunk seq is its index + 1
    // Runs parallel to chunks: the total ticks of the game after that chunk, not the ticks the
    // chunk added.
    std::vector<uint32_t> ticks;
    std::vector<std::shared_ptr<StreamFeed>> feeds;
    // The finished text of the end event. Once set, a new watcher gets it right after the chunks
    // and its feed is closed.
    std::optional<std::string> end;
    // The first event for a watcher who joins now, made once per chunk.
    int64_t firstSeq = -1;
    // Reused as long as firstSeq equals the number of chunks. The initial -1 matches no count, so
    // the first watcher makes it be built.
    StreamFeed::Text first;
};

// In the body the name settings means the parameter, which has been moved from; only the member
// functions called from here see the real settings. Sessions are loaded before the listener and
// the sweeper start, so neither meets a half-filled map at startup.
LiveBoard::LiveBoard(LiveSettings settings, Storage& storage, LiveStore& store, VerifyPool& pool, Metrics& metrics)
    : settings(std::move(settings)), storage(storage), store(store), pool(pool), metrics(metrics) {
    // Games left open by a board that stopped are taken up again; their players resend from
    // where the board stands, and those who never come back are closed as idle.
    for (int64_t id : store.openSessions())
        loadSession(id);
    store.listen([this](int64_t id) { catchUp(id); });
    sweeper = std::thread([this] { sweep(); });
}

LiveBoard::~LiveBoard() {
    store.drain();
    {
        // The sweeper holds this lock from its check of stopping until it waits, so the flag
        // cannot change in between and the wake is not missed. The join still waits for a pass
        // already under way.
        std::lock_guard lock(sweepMutex);
        stopping = true;
    }
    sweepWake.notify_all();
    sweeper.join();
}

// The clock that starts, chunks and idleness are measured by. With a clock file set, the file is
// read anew on each call, so time can be moved from outside; a file that cannot be read counts as
// 0.
int64_t LiveBoard::now() {
    if (settings.clockFile.empty())
        return nowMilliseconds();
    std::ifstream in(settings.clockFile);
    int64_t ms = 0;
    in >> ms;
    return ms;
}

// Tells the caller that the request needs stream, which gives back a feed, and not route. The id
// between prefix and ending is not checked here; stream refuses a bad one.
bool LiveBoard::isStream(const Request& request) {
    if (request.method() != http::verb::get)
        return false;
    Target t = parseTarget(request);
    return t.valid && t.path.starts_with(LivePrefix) && t.path.ends_with("/stream");
}

// Returns false only when the path is not under the live prefix, and respond is then untouched. On
// true the answer has been given or respond has been moved on for a later one, so the caller must
// not count on still holding it.
bool LiveBoard::route(Request& request, const Target& t, const std::string& address,
                      std::function<void(Response)>& respond) {
    if (!t.path.starts_with(LivePrefix))
        return false;
    // respond is emptied before it is called, so the caller's copy cannot be used for a second
    // answer.
    auto reply = [&](Response res) {
        auto done = std::move(respond);
        respond = nullptr;
        done(std::move(res));
    };
    std::string rest = t.path.substr(LivePrefix.size());
    http::verb method = request.method();
    if (rest.empty()) {
        if (method == http::verb::post)
            open(request, t, address, respond);
        else if (method == http::verb::get || method == http::verb::head)
            reply(list(request));
        else
            reply(refuse(request, http::status::method_not_allowed, "method not allowed"));
        return true;
    }
    if (rest.front() != '/' || !rest.ends_with("/chunks")) {
        reply(refuse(request, http::status::not_found, "no such live game"));
        return true;
    }
    // Cuts off the leading slash and the 7 characters of "/chunks": "/42/chunks" has 10
    // characters, so 2 are kept, "42". For a bare "/chunks" the length wraps round to the largest
    // size_t, substr returns "chunks", and parseNumber refuses it.
    auto id = parseNumber(rest.substr(1, rest.size() - 1 - 7), LiveIdBase, INT64_MAX);
    if (!id)
        reply(refuse(request, http::status::not_found, "no such live game"));
    else if (method != http::verb::post)
        reply(refuse(request, http::status::method_not_allowed, "chunks are sent with POST"));
    else
        chunk(request, *id, t, respond);
    return true;
}

// Checks run from cheap to costly: name, key, the opening itself, program version, then the
// limits. Only after these does the store get a record, and the session enters the map last, once
// it is complete.
void LiveBoard::open(Request& request, const Target& t, const std::string& address,
                     std::function<void(Response)>& respond) {
    auto reply = [&](Outcome outcome, Response res) {
        metrics.count(outcome);
        auto done = std::move(respond);
        respond = nullptr;
        done(std::move(res));
    };
    auto nameIt = t.query.find("name");
    // A missing name is passed as null and must be refused here, since nameIt is dereferenced
    // right below.
    if (auto why = nameRefusal(nameIt == t.query.end() ? nullptr : &nameIt->second))
        return reply(Outcome::BadName, refuse(request, http::status::bad_request, *why));
    std::string key = nameKey(nameIt->second);
    auto anon = t.query.find("anonymous");
    LiveSessionRecord r;
    r.name = nameIt->second;
    r.nameKey = key;
    r.anonymous = anon != t.query.end() && anon->second == "1";
    if (auto presented = bearer(request))
        r.keyHash = hashSecret(*presented);
    std::optional<std::string> held = storage.nameKeyHash(key);
    // A name somebody holds needs the matching key. A free name passes with or without a key. The
    // name may be taken while the game runs, so addGame can still report a wrong key at the end.
    if (held && (!r.keyHash || !sameHash(*held, *r.keyHash)))
        return reply(Outcome::BadKey,
                     refuse(request, http::status::unauthorized,
                            r.keyHash ? "wrong key for this name" : "this name needs its player key"));

    auto s = std::make_shared<Session>();
    std::string error;
    const std::string& body = request.body();
    if (!s->assembler.open(reinterpret_cast<const uint8_t*>(body.data()), body.size(), error))
        return reply(Outcome::Refused, refuse(request, http::status::unprocessable_entity, error));
    const std::string& version = s->assembler.replay().programVersion;
    if (std::find(settings.acceptVersions.begin(), settings.acceptVersions.end(), version) ==
        settings.acceptVersions.end())
        return reply(Outcome::Refused, refuse(request, http::status::unprocessable_entity,
                                              "the game was recorded by version " + version +
                                                  ", whose rules this board does not run"));
    {
        std::lock_guard lock(sessionsMutex);
        if (sessions.size() >= settings.maxSessions)
            return reply(Outcome::Busy, busy(request, "the board follows as many live games as it can; try again shortly"));
        if (sessionsByAddress[address] >= settings.sessionsPerAddress) {
            Response res = refuse(request, http::status::too_many_requests,
                                  "too many live games from this address at once");
            res.set(http::field::retry_after, std::to_string(BusyRetryAfterSeconds));
            return reply(Outcome::RateLimited, std::move(res));
        }
        // The address's place is taken before the store is asked, so that simultaneous opens from
        // one address cannot all slip under the limit. From here each failure has to call release;
        // after success forget gives the place back.
        sessionsByAddress[address] += 1;
    }
    auto release = [&] {
        std::lock_guard lock(sessionsMutex);
        // Entries that reach zero are erased, or the map would grow with each address ever seen.
        if (--sessionsByAddress[address] <= 0)
            sessionsByAddress.erase(address);
    };
    // Two secrets with different uses: the token goes with the chunks of this game, the claim key
    // becomes the player's key if the name is still free at the end. The record holds only their
    // hashes, so neither can be shown again later.
    std::string token = newPlayerKey();
    std::string claimKey = newPlayerKey();
    r.tokenHash = hashSecret(token);
    r.newKeyHash = hashSecret(claimKey);
    r.opening.assign(body.begin(), body.end());
    r.startedAt = now();
    std::optional<int64_t> id;
    try {
        id = store.open(r);
    } catch (...) {
        release();
        throw;
    }
    // No id means that the store refused a second open game under this name.
    if (!id) {
        release();
        Response res = refuse(request, http::status::too_many_requests, "this name has a live game already");
        res.set(http::field::retry_after, std::to_string(BusyRetryAfterSeconds));
        return reply(Outcome::RateLimited, std::move(res));
    }
    r.id = *id;
    // The session is filled before it enters the map and becomes visible to other threads, so no
    // lock on it is needed here.
    s->record = r;
    s->address = address;
    s->lastAt = r.startedAt;
    s->tokens = settings.chunksPerSecond * LiveChunkBurstSeconds;
    s->tokensAt = r.startedAt;
    {
        std::lock_guard lock(sessionsMutex);
        sessions[r.id] = s;
    }
    json j{{"id", r.id}, {"url", "/watch/" + std::to_string(r.id)}, {"token", token}};
    // The game claims its name if nobody holds it when it ends; the key is shown now, once.
    if (!held)
        j["key"] = claimKey;
    reply(Outcome::Created, answer(request, http::status::created, j));
}

// The map's lock is let go before the store is read, so a slow load does not hold up other games.
// May return null, and the session returned may end at any moment, so callers check gone under its
// lock.
std::shared_ptr<LiveBoard::Session> LiveBoard::findSession(int64_t id) {
    {
        std::lock_guard lock(sessionsMutex);
        auto it = sessions.find(id);
        if (it != sessions.end())
            return it->second;
    }
    return loadSession(id);
}

// A session kept by the store but not held here: after a restart, or opened on another board
// that shares the database.
std::shared_ptr<LiveBoard::Session> LiveBoard::loadSession(int64_t id) {
    // Only open games are taken up. Null also comes back for an unknown id or an opening the
    // assembler refuses.
    std::optional<LiveSessionRecord> r = store.session(id);
    if (!r || r->state != LiveState::Open)
        return nullptr;
    auto s = std::make_shared<Session>();
    s->record = *r;
    std::string error;
    if (!s->assembler.open(r->opening.data(), r->opening.size(), error))
        return nullptr;
    for (const LiveChunkRecord& c : store.chunks(id, 0)) {
        // Stops at the first gap or unreadable chunk. With chunks 1, 2 and 4 kept, nextSeq stays
        // 3, and a player who sends 5 is told that 3 comes next.
        if (c.seq != s->nextSeq || !s->assembler.append(c.bytes.data(), c.bytes.size(), error))
            break;
        s->nextSeq += 1;
    }
    // Idle time starts afresh, so a player has the full timeout to come back after a restart.
    s->lastAt = now();
    s->tokens = settings.chunksPerSecond * LiveChunkBurstSeconds;
    s->tokensAt = s->lastAt;
    std::shared_ptr<Session> kept;
    {
        std::lock_guard lock(sessionsMutex);
        // Two threads may load the same game at once. emplace keeps the first, and both return
        // that one, so that a game has a single session and a single lock here.
        auto [it, added] = sessions.emplace(id, s);
        kept = it->second;
        if (added)
            sessionsByAddress[s->address] += 1;
    }
    // A game whose last chunk was kept before the board stopped is verified now.
    if (kept == s && s->assembler.finished()) {
        std::lock_guard lock(s->mutex);
        s->finishing = true;
        finishGame(s, nullptr);
    }
    return kept;
}

// Compares the pointer as well as the id: a newer session loaded under the same id must not be
// removed by someone letting go of the old one. It also makes a second call harmless, so the
// address is counted down once.
void LiveBoard::forget(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(sessionsMutex);
    auto it = sessions.find(s->record.id);
    if (it != sessions.end() && it->second == s) {
        sessions.erase(it);
        if (--sessionsByAddress[s->address] <= 0)
            sessionsByAddress.erase(s->address);
    }
}

// Gives a player whose game is over the same result again: the entry with its present rank, or the
// reason it was closed. Without either, 410.
Response LiveBoard::endedAnswer(const RequestHeader& header, const LiveSessionRecord& r) {
    if (r.state == LiveState::Entered) {
        if (auto e = storage.game(r.gameId)) {
            json j = entryJson(*e);
            j["rank"] = storage.rankOf(*e);
            return answer(header, http::status::ok, j);
        }
    }
    if (r.state == LiveState::Closed && !r.outcome.empty())
        return refuse(header, http::status::unprocessable_entity, r.outcome);
    return refuse(header, http::status::gone, "the live game has ended");
}

// Takes one chunk in steps: find the session, check the token, then under its lock sort out
// resends and gaps, charge the rate limit, append and check the pace. The store then writes it,
// and the client is answered from the store's callback.
void LiveBoard::chunk(Request& request, int64_t id, const Target& t, std::function<void(Response)>& respond) {
    auto reply = [&](Response res) {
        auto done = std::move(respond);
        respond = nullptr;
        done(std::move(res));
    };
    auto seqText = t.query.find("seq");
    std::optional<int64_t> seq = seqText == t.query.end() ? std::nullopt : parseNumber(seqText->second, 1, INT64_MAX);
    if (!seq)
        return reply(refuse(request, http::status::bad_request, "seq is the chunk's number, from 1"));
    std::shared_ptr<Session> s = findSession(id);
    // No open session: the store tells an unknown game from an ended one. The result of an ended
    // game is given only to the holder of its token.
    if (!s) {
        std::optional<LiveSessionRecord> r = store.session(id);
        if (!r)
            return reply(refuse(request, http::status::not_found, "no such live game"));
        auto token = bearer(request);
        if (!token || !sameHash(hashSecret(*token), r->tokenHash))
            return reply(refuse(request, http::status::unauthorized, "wrong token for this live game"));
        return reply(endedAnswer(request, *r));
    }
    auto token = bearer(request);
    // Read without the session's lock: tokenHash is set before the session is shared and does not
    // change afterwards.
    if (!token || !sameHash(hashSecret(*token), s->record.tokenHash))
        return reply(refuse(request, http::status::unauthorized, "wrong token for this live game"));
    if (request.body().size() > settings.maxChunkBytes)
        return reply(refuse(request, http::status::payload_too_large,
                            "a live chunk is at most " + std::to_string(settings.maxChunkBytes) + " bytes"));

    std::unique_lock lock(s->mutex);
    // The session may have ended while this thread waited for its lock, so the result is read from
    // the store.
    if (s->gone) {
        lock.unlock();
        std::optional<LiveSessionRecord> r = store.session(id);
        return reply(r ? endedAnswer(request, *r) : refuse(request, http::status::gone, "the live game has ended"));
    }
    // A resend costs no allowance and is not appended again. With nextSeq 6, chunk 4 gets a plain
    // 204; chunk 5 does too, unless it finished the game.
    if (*seq < s->nextSeq) {
        // The last chunk again: its answer is the entry, once the game is verified.
        if (*seq == s->nextSeq - 1 && s->assembler.finished()) {
            if (s->finishing)
                return reply(busy(request, "the game is being verified; send its last chunk again shortly"));
            // Reached when an earlier verification could not be carried out. Setting finishing
            // again under the lock keeps a second resend from starting another one beside it.
            s->finishing = true;
            auto pending = std::move(respond);
            respond = nullptr;
            return finishGame(s, std::move(pending));
        }
        return reply(noContent(request));
    }
    // The answer names the expected number, so the client can go back and resend from there.
    if (*seq > s->nextSeq)
        return reply(answer(request, http::status::conflict,
                            json{{"error", "chunk " + std::to_string(s->nextSeq) + " comes next"},
                                 {"next", s->nextSeq}}));
    int64_t at = now();
    double rate = settings.chunksPerSecond;
    // Refills by elapsed time up to the cap. At 2 chunks a second, 250 ms add 0.5: with 0.4 left
    // that makes 0.9, still under 1, and the chunk is refused, but the 0.9 stays. A clock that
    // steps back adds nothing.
    s->tokens = std::min(rate * LiveChunkBurstSeconds, s->tokens + rate * double(std::max<int64_t>(0, at - s->tokensAt)) / 1000.0);
    s->tokensAt = at;
    if (s->tokens < 1) {
        Response res = refuse(request, http::status::too_many_requests, "too many live chunks; send fewer, larger ones");
        res.set(http::field::retry_after, "1");
        return reply(std::move(res));
    }
    s->tokens -= 1;

    uint32_t ticksBefore = s->assembler.ticks();
    std::string error;
    const std::string& body = request.body();
    std::vector<uint8_t> bytes(body.begin(), body.end());
    if (!s->assembler.append(bytes.data(), bytes.size(), error))
        return reply(refuse(request, http::status::unprocessable_entity, error));
    uint32_t ticks = s->assembler.ticks();
    // In pace while the ticks received follow the board's clock: never further behind it than
    // the slack (the time before this chunk came, with only the earlier ticks), nor ahead.
    double elapsed = double(at - s->record.startedAt);
    double slack = double(settings.slack.count());
    // Example: 5000 ms after the start a chunk raises the ticks from 240 to 300. Before it the
    // game stood at 4000 ms, 1000 behind; after it at 5000 ms, 0 ahead. That is in pace for a
    // slack of 1000 or more. Once false, inPace stays false; the game goes on but is not entered
    // as live.
    if (elapsed - ticksBefore * TickMilliseconds > slack || ticks * TickMilliseconds - elapsed > slack)
        s->record.inPace = false;
    // The next chunk may come while this one is being written: the store keeps them in order,
    // and the answer waits for the disk.
    s->nextSeq += 1;
    s->lastAt = at;
    bool over = ticks > settings.maxTicks;
    bool last = s->assembler.finished();
    if (last)
        s->finishing = true;
    // std::function needs a copyable callable, so the respond that was moved out is shared by
    // pointer with the callback.
    auto pending = std::make_shared<std::function<void(Response)>>(std::move(respond));
    respond = nullptr;
    int64_t n = *seq;
    // The store may answer at once, on this thread: the session's lock is let go first.
    lock.unlock();
    // The callback holds s, so the session lives until the write is answered even if it has left
    // the map meanwhile.
    store.addChunkLater(id, LiveChunkRecord{n, bytes, ticks, at}, s->record.inPace,
                        [this, s, id, n, bytes, ticks, over, last, pending](std::exception_ptr failure) {
        // The request is not kept for the callback, so the answers are built on an empty header.
        RequestHeader header;
        try {
            if (failure)
                std::rethrow_exception(failure);
            // Published only once the store has the chunk, so this path shows watchers nothing
            // that a restart would lose. It also comes before endSession and finishGame, so the
            // last chunk reaches them ahead of the end event.
            publishChunk(id, n, bytes);
            std::lock_guard lock(s->mutex);
            if (over) {
                std::string why = "the game is longer than this board takes (" + std::to_string(ticks) +
                                  " ticks, at most " + std::to_string(settings.maxTicks) + ")";
                endSession(s, LiveState::Closed, 0, why);
                return (*pending)(refuse(header, http::status::unprocessable_entity, why));
            }
            if (!last)
                return (*pending)(noContent(header));
            finishGame(s, std::move(*pending));
        } catch (const std::exception& e) {
            // What is held here is past what is kept: taken up again from the store next time.
            {
                // The lock taken inside the try block was released when the exception left it, so
                // it can be taken again here.
                std::lock_guard lock(s->mutex);
                s->gone = true;
            }
            // Out of the map, the next request loads the session from the store, with nextSeq back
            // at the first chunk not kept.
            forget(s);
            if (auto fault = dynamic_cast<const StorageUnavailable*>(&e)) {
                // The store's fault, not the chunk's: the client sends it again later.
                storeFault(*fault);
                if (*pending)
                    (*pending)(storeUnavailable(header));
                return;
            }
            std::fprintf(stderr, "rockblast-board: keeping a live chunk: %s\n", e.what());
            if (*pending)
                (*pending)(refuse(header, http::status::internal_server_error, "internal error"));
        }
    });
}

// Verifies the assembled game as a submission is verified, and makes it an entry. Called with
// the session's lock held; the answer comes from the pool's thread.
void LiveBoard::finishGame(const std::shared_ptr<Session>& s, std::function<void(Response)> respond) {
    // Shared because tell is copied into the pool's callback while this function still needs it
    // for its own refusals.
    auto done = std::make_shared<std::function<void(Response)>>(std::move(respond));
    // The answer is given with the session's lock held, so respond must not come back to this
    // session on the same thread. It is empty when a game is verified after a restart; the outcome
    // is still counted.
    auto tell = [this, done](Outcome outcome, Response res) {
        metrics.count(outcome);
        if (*done)
            (*done)(std::move(res));
    };
    RequestHeader header;
    const Replay& replay = s->assembler.replay();
    NewGame game;
    game.identity = gameIdentity(replay);
    game.nameKey = s->record.nameKey;
    game.name = s->record.name;
    game.anonymous = s->record.anonymous;
    game.platform = replay.platform;
    game.version = replay.programVersion;
    game.keyHash = s->record.keyHash;
    game.newKeyHash = s->record.newKeyHash;
    game.live = s->record.inPace;
    game.replay = encodeReplay(replay);
    if (game.replay.size() > ReplayMaxFileSize) {
        std::string why = "file too large for a replay (more than 4 MiB)";
        endSession(s, LiveState::Closed, 0, why);
        return tell(Outcome::Refused, refuse(header, http::status::unprocessable_entity, why));
    }
    // A copy for the verifier; the original stays in game to be stored.
    std::vector<uint8_t> bytes = game.replay;
    // Runs on the pool's thread and takes the lock anew, so it waits until the caller of
    // finishGame has let go. The lambda is mutable because the verdict's score, level and ticks
    // are filled into the captured game.
    bool queued = pool.submit(std::move(bytes), [this, s, game = std::move(game), tell](Verdict verdict) mutable {
        RequestHeader header;
        std::lock_guard lock(s->mutex);
        try {
            if (verdict.failed) {
                // Not the game's fault: its last chunk may be sent again.
                s->finishing = false;
                return tell(Outcome::Failed, busy(header, "the board could not verify the game now; send its last chunk again"));
            }
            metrics.verified(verdict.seconds);
            if (!verdict.verified) {
                endSession(s, LiveState::Closed, 0, verdict.error);
                return tell(Outcome::Refused, refuse(header, http::status::unprocessable_entity, verdict.error));
            }
            game.score = verdict.score;
            game.level = verdict.level;
            game.ticks = verdict.ticks;
            game.submittedAt = nowMilliseconds();
            AddResult added = storage.addGame(game);
            if (added.kind == AddResult::WrongKey) {
                std::string why = "this name needs its player key";
                endSession(s, LiveState::Closed, 0, why);
                return tell(Outcome::BadKey, refuse(header, http::status::unauthorized, why));
            }
            if (added.kind == AddResult::Created)
                entryAdded();
            // A duplicate also ends as Entered, pointing at the entry that exists already; the
            // client gets 200 instead of 201.
            endSession(s, LiveState::Entered, added.entry.id, "");
            json j = entryJson(added.entry);
            j["rank"] = storage.rankOf(added.entry);
            if (added.kind == AddResult::Duplicate)
                return tell(Outcome::Duplicate, answer(header, http::status::ok, j));
            tell(Outcome::Created, answer(header, http::status::created, j));
        } catch (const StorageUnavailable& e) {
            // Not the game's fault either: its last chunk may be sent again once the store is back.
            s->finishing = false;
            storeFault(e);
            tell(Outcome::Unavailable, storeUnavailable(header));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rockblast-board: ending a live game: %s\n", e.what());
            tell(Outcome::Failed, refuse(header, http::status::internal_server_error, "internal error"));
        }
    });
    if (!queued) {
        // The callback will not run in this case, so finishing is cleared here; the caller still
        // holds the lock.
        s->finishing = false;
        tell(Outcome::Busy, busy(header, "the board is busy verifying other games; send the last chunk again shortly"));
    }
}

// Called with the session's lock held. The store is written first: if that throws, the session is
// neither marked gone nor forgotten. publishEnd comes last because it reads the final state back
// from the store.
void LiveBoard::endSession(const std::shared_ptr<Session>& s, LiveState state, int64_t gameId,
                           const std::string& outcome) {
    store.end(s->record.id, state, gameId, outcome);
    s->gone = true;
    forget(s);
    publishEnd(s->record.id);
}

Response LiveBoard::list(const Request& request) {
    json games = json::array();
    for (const LiveStore::Listing& l : store.listOpen(LiveListLimit))
        games.push_back(json{{"id", l.id},
                             {"name", l.anonymous ? std::string(AnonymousName) : l.name},
                             {"started", isoDate(l.startedAt)},
                             {"ticks", l.ticks},
                             {"url", "/watch/" + std::to_string(l.id)}});
    return answer(request, http::status::ok, json{{"games", games}});
}

// Nothing for a game that is unknown, still open, or closed without an entry.
std::optional<int64_t> LiveBoard::entryOf(int64_t liveId) {
    std::optional<LiveSessionRecord> r = store.session(liveId);
    if (!r || r->state != LiveState::Entered)
        return std::nullopt;
    return r->gameId;
}

std::string LiveBoard::endEvent(const LiveSessionRecord& r) {
    json data;
    if (r.state == LiveState::Entered) {
        if (auto e = storage.game(r.gameId)) {
            data = entryJson(*e);
            data["rank"] = storage.rankOf(*e);
        }
    }
    // Reached for a closed game, and for an entered one whose entry is no longer found. dump is
    // used because the text may carry a player's name with bytes that are not UTF-8.
    if (data.is_null())
        data = json{{"error", r.outcome.empty() ? std::string("the live game has ended") : r.outcome}};
    return "event: end\ndata: " + dump(data) + "\n\n";
}

// The watched game, made from the store when nobody here watches it yet.
std::shared_ptr<LiveBoard::Watched> LiveBoard::watched(int64_t id, bool load) {
    {
        std::lock_guard lock(watchMutex);
        auto it = watching.find(id);
        if (it != watching.end() || !load)
            return it != watching.end() ? it->second : nullptr;
    }
    std::optional<LiveSessionRecord> r = store.session(id);
    if (!r)
        return nullptr;
    auto w = std::make_shared<Watched>();
    w->opening = r->opening;
    std::string error;
    if (!w->assembler.open(w->opening.data(), w->opening.size(), error))
        return nullptr;
    for (LiveChunkRecord& c : store.chunks(id, 0)) {
        // Keeps chunks free of gaps, which the rule that a chunk's index is its number less one
        // depends on.
        if (c.seq != int64_t(w->chunks.size()) + 1 || !w->assembler.append(c.bytes.data(), c.bytes.size(), error))
            break;
        w->chunks.push_back(std::move(c.bytes));
        w->ticks.push_back(w->assembler.ticks());
    }
    if (r->state != LiveState::Open)
        w->end = endEvent(*r);
    std::lock_guard lock(watchMutex);
    // If another thread built the same game meanwhile, its copy wins and this one is dropped, so
    // that all feeds gather on one object.
    auto [it, added] = watching.emplace(id, w);
    return it->second;
}

void LiveBoard::publishChunk(int64_t id, int64_t seq, const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Watched> w = watched(id, false);
    if (!w)
        return;
    std::lock_guard lock(watchMutex);
    std::string error;
    // The same chunk can arrive twice, from this board's own write and through catchUp. Whatever
    // is not exactly the next number is dropped, so with 5 chunks held only number 6 gets through.
    if (seq != int64_t(w->chunks.size()) + 1 || !w->assembler.append(bytes.data(), bytes.size(), error))
        return;
    w->chunks.push_back(bytes);
    w->ticks.push_back(w->assembler.ticks());
    // One text shared by the feeds, encoded once however many watchers there are.
    auto event = std::make_shared<const std::string>(chunkEvent(seq, w->assembler.ticks(), bytes));
    // A feed that cannot take the event drops its watcher; the others never wait for it.
    std::erase_if(w->feeds, [&](const std::shared_ptr<StreamFeed>& f) { return !f->push(event); });
}

void LiveBoard::publishEnd(int64_t id) {
    std::shared_ptr<Watched> w = watched(id, false);
    if (!w)
        return;
    // The store is read and the event built before watchMutex is taken, so other games' watchers
    // are not held up.
    std::optional<LiveSessionRecord> r = store.session(id);
    if (!r)
        return;
    std::string text = endEvent(*r);
    std::lock_guard lock(watchMutex);
    // Set for a stream call that already holds this object but has not yet added its feed: it
    // finds the end there instead of waiting for a push that will not come.
    w->end = text;
    auto event = std::make_shared<const std::string>(text);
    for (const auto& f : w->feeds) {
        f->push(event);
        f->finish();
    }
    w->feeds.clear();
    // A later watcher reads the game from the store.
    watching.erase(id);
}

// Another board kept a chunk or ended a game: what is new is read from the store.
void LiveBoard::catchUp(int64_t id) {
    std::shared_ptr<Watched> w = watched(id, false);
    if (!w)
        return;
    int64_t have;
    {
        std::lock_guard lock(watchMutex);
        // The count may be out of date by the time the store answers. That does no harm, since
        // publishChunk drops chunks taken in between.
        have = int64_t(w->chunks.size());
    }
    // Chunks go out before the end, because publishEnd closes the feeds.
    for (const LiveChunkRecord& c : store.chunks(id, have))
        publishChunk(id, c.seq, c.bytes);
    std::optional<LiveSessionRecord> r = store.session(id);
    if (r && r->state != LiveState::Open)
        publishEnd(id);
}

// Expects a request that isStream accepted; the substr below relies on the path having the live
// prefix. Gives either a refusal or a feed that begins with everything the watcher lacks.
std::variant<Response, std::shared_ptr<StreamFeed>> LiveBoard::stream(const Request& request) {
    Target t = parseTarget(request);
    std::string middle = t.path.substr(LivePrefix.size());
    std::optional<int64_t> id;
    // More than 8 characters means at least one between "/" and "/stream". "/42/stream" has 10,
    // and 10 - 1 - 7 = 2 keeps "42".
    if (middle.size() > 8 && middle.front() == '/')
        id = parseNumber(middle.substr(1, middle.size() - 1 - 7), LiveIdBase, INT64_MAX);
    if (!id)
        return refuse(request, http::status::not_found, "no such live game");
    int64_t after = 0;
    auto last = request.find("Last-Event-ID");
    if (last != request.end()) {
        auto n = parseNumber(std::string(last->value()), 0, INT64_MAX);
        if (!n)
            return refuse(request, http::status::bad_request, "Last-Event-ID is a chunk's number");
        after = *n;
    }
    if (watchers.load() >= settings.maxWatchers)
        return busy(request, "the board has as many watchers as it can serve; try again shortly");
    std::shared_ptr<Watched> w = watched(*id, true);
    if (!w)
        return refuse(request, http::status::not_found, "no such live game");

    std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                         "X-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    auto feed = std::make_shared<StreamFeed>(std::move(header), settings.watcherQueueBytes);
    watchers += 1;
    // Each feed counted above is counted down again when it ends.
    feed->onEnded([this] { watchers -= 1; });
    // Held from reading the chunks until the feed is in the list. A chunk published meanwhile
    // waits, so the watcher neither misses it nor gets it twice.
    std::lock_guard lock(watchMutex);
    int64_t seq = int64_t(w->chunks.size());
    if (after == 0) {
        // Everything so far in one event: the opening and one chunk that holds all the chunks.
        if (w->firstSeq != seq || !w->first) {
            LiveCutter whole;
            std::vector<uint8_t> bytes;
            // Without chunks there is nothing to cut and bytes stays empty. A finished game needs
            // cutLast, which is given the same replay.
            if (seq > 0)
                bytes = w->assembler.finished() ? whole.cutLast(w->assembler.replay()) : whole.cut(w->assembler.replay());
            w->first = std::make_shared<const std::string>(
                "id: " + std::to_string(seq) + "\ndata: {\"seq\":" + std::to_string(seq) + ",\"ticks\":" +
                std::to_string(w->assembler.ticks()) + ",\"opening\":\"" + base64(w->opening) +
                "\",\"bytes\":\"" + base64(bytes) + "\"}\n\n");
            w->firstSeq = seq;
        }
        feed->addToHeader(*w->first);
    } else {
        // Resuming sends the missing chunks one by one: with 5 held and Last-Event-ID 3, events 4
        // and 5. A number at or past the end sends none.
        for (int64_t k = after + 1; k <= seq; ++k)
            feed->addToHeader(chunkEvent(k, w->ticks[size_t(k - 1)], w->chunks[size_t(k - 1)]));
    }
    if (w->end) {
        feed->addToHeader(*w->end);
        feed->finish();
    } else {
        w->feeds.push_back(feed);
    }
    return feed;
}

// Wakes four times a second, gathers the idle sessions under the map's lock and closes them after
// letting it go, because closing calls forget, which takes that lock itself.
void LiveBoard::sweep() {
    std::unique_lock lock(sweepMutex);
    while (!stopping) {
        sweepWake.wait_for(lock, std::chrono::milliseconds(250));
        if (stopping)
            break;
        // Let go during the pass, so the destructor can set stopping while the store is being
        // read.
        lock.unlock();
        int64_t at = now();
        std::vector<std::shared_ptr<Session>> idle;
        {
            std::lock_guard sl(sessionsMutex);
            for (auto& [id, s] : sessions) {
                // Only tries the lock: waiting here with sessionsMutex held could deadlock with a
                // thread that holds the session and wants the map. A session that is busy is
                // looked at again in the next pass.
                std::unique_lock l(s->mutex, std::try_to_lock);
                if (l && !s->finishing && at - s->lastAt > settings.idleTimeout.count())
                    idle.push_back(s);
            }
        }
        for (const auto& s : idle) {
            try {
                std::lock_guard l(s->mutex);
                if (s->gone)
                    continue;
                // Another board sharing the database may be the one its player sends to: then
                // this copy is only let go.
                std::optional<LiveSessionRecord> kept = store.session(s->record.id);
                // With nextSeq 6 this copy holds chunks 1 to 5. A later chunk in the store was
                // taken elsewhere, so the game is not idle and must not be ended from here.
                if (!kept || kept->state != LiveState::Open || !store.chunks(s->record.id, s->nextSeq - 1).empty()) {
                    s->gone = true;
                    forget(s);
                    continue;
                }
                endSession(s, LiveState::Closed, 0, "the live game sent nothing for too long and was closed");
            } catch (const std::exception& e) {
                std::fprintf(stderr, "rockblast-board: closing an idle live game: %s\n", e.what());
            }
        }
        lock.lock();
    }
}
