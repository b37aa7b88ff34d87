// live_follow.cpp -- a live game's event stream read, checked and resumed on its own thread
#include "live_follow.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "board_commands.h"
#include "replay_file.h"

namespace {

using json = nlohmann::json;

// A live game's ids start here on the board; the games' own ids stay below.
constexpr uint64_t LiveIdBase = 1'000'000'000'000;
// The board sends a chunk every half second at least while the game is played; this long with
// nothing at all and the connection is taken for dead and opened again.
constexpr long StreamSilenceSeconds = 30;
// An event holds one chunk, or everything so far (a long game's input is some tens of
// kilobytes); a stream that sends more than this without an event's end is not a board's.
constexpr size_t MaxEventBytes = 8u << 20;
// The wait after a connection that brought nothing doubles from the first to the last of these:
// 250, 500, 1000, 2000, then 4000 ms each time. Any bytes received put it back to 250.
constexpr std::chrono::milliseconds FirstRetry{250};
constexpr std::chrono::milliseconds LastRetry{4000};

// Collects six bits per character and writes three bytes for every four characters. The padding
// may be left out, since the tail is worked out from the count of characters. On false, `out` may
// already hold the bytes decoded so far.
bool decodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return false;
        // Padding may only stand at the end, so a letter or digit after an '=' refuses the whole
        // text.
        if (padding != 0)
            return false;
        bits = (bits << 6) | uint32_t(v);
        if (++count == 4) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // One character left over carries six bits, too few for a byte. Two leave one byte and four
    // spare bits, three leave two bytes and two spare bits. "TWE=" leaves 19, 22 and 4, which make
    // 79236: shifted right by 10 that is 77, and by 2, in its low eight bits, 97, the bytes of
    // "Ma".
    if (count == 1 || padding > 2)
        return false;
    if (count == 2)
        out.push_back(uint8_t(bits >> 4));
    else if (count == 3) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return true;
}

} // namespace

// Turns a watch link into the path of its event stream: a base ending in /watch/1000000000005
// gives /api/v1/live/1000000000005/stream on the same board. An empty string means the link names
// no live game, as with the id 999999999999, which is below LiveIdBase.
std::string liveStreamAddress(const std::string& link) {
    std::string base = boardBase(link);
    size_t watch = base.rfind("/watch/");
    if (base.empty() || watch == std::string::npos)
        return "";
    std::string id = base.substr(watch + 7);
    // The length and digit tests must come before std::stoull, which throws on text without a
    // number and on overflow. Eighteen digits always fit in 64 bits.
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(id) < LiveIdBase)
        return "";
    return base.substr(0, watch) + "/api/v1/live/" + id + "/stream";
}

LiveFollow::LiveFollow(std::string streamUrl, std::unique_ptr<BoardClient> client, std::FILE* err)
    : streamUrl(std::move(streamUrl)), client(std::move(client)), err(err) {
    // The parameter hides the member and has been moved from, so the member is tested through
    // `this`. The thread starts in the body, once the initialisers have run; without a client
    // there is none, and the destructor finds nothing to join.
    if (this->client)
        thread = std::thread([this] { run(); });
}

LiveFollow::~LiveFollow() {
    {
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
    }
    // Wakes run() if it is waiting between two attempts. During an exchange, the stream callback
    // sees `stopping` and returns false instead. The join then keeps the thread from using members
    // that are being destroyed.
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

std::vector<LiveFollow::Piece> LiveFollow::take() {
    std::lock_guard<std::mutex> held(lock);
    std::vector<Piece> taken;
    taken.swap(pieces);
    return taken;
}

// Waits until a first event has been accepted or the stream is given up. The second test of
// lastSeq tells these apart: a refusal before any event gives false, as running out of time does.
bool LiveFollow::waitFirst(std::chrono::milliseconds ceiling) {
    std::unique_lock<std::mutex> held(lock);
    return changed.wait_for(held, ceiling, [&] { return lastSeq >= 0 || refused; }) &&
           lastSeq >= 0;
}

// True only once the queue has been emptied as well, so a caller that sees the end has already
// taken the last chunk.
bool LiveFollow::ended() const {
    std::lock_guard<std::mutex> held(lock);
    return over && pieces.empty();
}

std::string LiveFollow::entry() const {
    std::lock_guard<std::mutex> held(lock);
    return entryJson;
}

bool LiveFollow::failed() const {
    std::lock_guard<std::mutex> held(lock);
    return refused;
}

// Called on the follower's thread with bytes as they arrive, cut at any point. An unfinished event
// stays in `buffered` until a later call completes it.
void LiveFollow::feed(const std::string& text) {
    std::lock_guard<std::mutex> held(lock);
    buffered += text;
    if (buffered.size() > MaxEventBytes) {
        buffered.clear();
        fail("an event larger than any live game's");
        return;
    }
    // Whole events only: each ends with a blank line. Lines end with LF, CRLF or CR.
    for (;;) {
        size_t end = buffered.find("\n\n");
        size_t endCrlf = buffered.find("\r\n\r\n");
        // npos is the largest size_t, so the smaller value is the earlier blank line of either
        // kind, and it is npos only when neither was found.
        size_t cut = std::min(end, endCrlf);
        if (cut == std::string::npos || over || refused)
            return;
        std::string block = buffered.substr(0, cut);
        buffered.erase(0, cut + (cut == end ? 2 : 4));
        std::string type = "message", id, data;
        size_t at = 0;
        // The last line has no LF after it. Its end is then the block's size, which puts `at` one
        // past that and ends the loop.
        while (at <= block.size()) {
            size_t lineEnd = block.find('\n', at);
            if (lineEnd == std::string::npos)
                lineEnd = block.size();
            std::string line = block.substr(at, lineEnd - at);
            at = lineEnd + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == ':')
                continue;
            size_t colon = line.find(':');
            std::string field = line.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            // A repeated event or id field replaces the earlier value, while data lines are joined
            // with a newline between them. Other fields are ignored.
            if (field == "event")
                type = value;
            else if (field == "id")
                id = value;
            else if (field == "data")
                data += data.empty() ? value : "\n" + value;
        }
        event(type, id, data);
    }
}

// Called with the lock held, for each whole event in order.
void LiveFollow::event(const std::string& type, const std::string& /*id*/, const std::string& data) {
    // Parsing without exceptions gives a discarded value for bad text, and that fails the
    // is_object tests below. An "end" event therefore still ends the game when its data cannot be
    // read, with an empty entry.
    json body = json::parse(data, nullptr, false);
    if (type == "end") {
        over = true;
        entryJson = body.is_object() ? body.dump() : "";
        changed.notify_all();
        return;
    }
    if (type != "message")
        return;
    if (!body.is_object() || !body.contains("seq") || !body["seq"].is_number_unsigned() ||
        !body.contains("bytes") || !body["bytes"].is_string())
        return fail("an event this program cannot read");
    int64_t seq = int64_t(body["seq"].get<uint64_t>());
    Piece piece;
    if (!decodeBase64(body["bytes"].get<std::string>(), piece.chunk))
        return fail("an event this program cannot read");
    auto opening = body.find("opening");
    if (opening != body.end()) {
        // Everything so far, as the first event of a stream opened from the start. After an
        // event with no chunk yet, it is asked for again and holds nothing twice.
        if (lastSeq > 0)
            return fail("the board began the game again");
        if (lastSeq < 0 && (!opening->is_string() ||
                            !decodeBase64(opening->get<std::string>(), piece.opening) ||
                            piece.opening.empty()))
            return fail("an event this program cannot read");
    } else if (seq != lastSeq + 1 || lastSeq < 0) {
        // Without an opening, a chunk must directly follow the last one: after 4 only 5 is
        // accepted. A gap or a repeat would leave the game's input wrong from there on, so it ends
        // the following.
        return fail("chunk " + std::to_string(seq) + " came after " + std::to_string(lastSeq));
    }
    // Advances even when the event holds no bytes and nothing is queued, because run() resumes
    // from this number and waitFirst() watches it.
    lastSeq = seq;
    if (!piece.opening.empty() || !piece.chunk.empty())
        pieces.push_back(std::move(piece));
    changed.notify_all();
}

// Called with the lock held.
void LiveFollow::fail(const std::string& why) {
    // Only the first failure is printed. `refused` is never cleared here, so feed() and run() both
    // stop at it.
    if (!refused)
        std::fprintf(err, "rockblast: %s: %s\n", printableText(streamUrl).c_str(), why.c_str());
    refused = true;
    changed.notify_all();
}

void LiveFollow::run() {
    std::chrono::milliseconds retry = FirstRetry;
    bool saidUnreached = false;
    for (;;) {
        BoardRequest request;
        {
            // Each pass starts here, after a dropped stream as well as after a wait, so an end, a
            // refusal or a stop seen meanwhile prevents another connection.
            std::lock_guard<std::mutex> held(lock);
            if (stopping || over || refused)
                return;
            // Part of an event cut off with the last connection comes whole on the next.
            buffered.clear();
            request.lastEventId = lastSeq >= 0 ? std::to_string(lastSeq) : "";
        }
        request.url = streamUrl;
        request.maxAnswer = 64 * 1024;
        request.timeoutSeconds = StreamSilenceSeconds;
        bool heard = false;
        request.onStream = [&](const char* data, size_t size) {
            // A call without data only asks whether to go on. feed() takes the lock itself, so it
            // must have returned before the lock is taken below.
            if (data != nullptr) {
                heard = true;
                feed(std::string(data, size));
            }
            std::lock_guard<std::mutex> held(lock);
            return !stopping && !over && !refused;
        };
        BoardAnswer answer = client->exchange(request);
        bool answered = answer.outcome == BoardAnswer::Outcome::Answered;
        // A 4xx answer would be the same next time, so it is final. 429 only asks for patience,
        // and it is retried like a 5xx answer or a failed connection.
        if (answered && answer.status >= 400 && answer.status < 500 && answer.status != 429) {
            std::lock_guard<std::mutex> held(lock);
            fail(refusalOf(answer));
            return;
        }
        if (heard) {
            retry = FirstRetry;
            continue; // the stream ended or dropped: on from where it stopped, at once
        }
        // Said once for the follower's whole life, however many attempts fail. A 200 that brought
        // no data is retried silently.
        if (!saidUnreached && !(answered && answer.status == 200)) {
            saidUnreached = true;
            std::fprintf(err, "rockblast: %s: %s; trying again\n", printableText(streamUrl).c_str(),
                         answered ? ("HTTP " + std::to_string(answer.status)).c_str()
                                  : printableText(answer.problem).c_str());
        }
        std::unique_lock<std::mutex> held(lock);
        changed.wait_for(held, retry, [&] { return stopping; });
        retry = std::min(retry * 2, LastRetry);
    }
}

bool entryReplay(const std::string& link, BoardClient& client, Replay& replay) {
    BoardRequest request;
    request.url = replayAddress(link);
    request.maxAnswer = ReplayMaxFileSize;
    request.timeoutSeconds = 60;
    BoardAnswer answer = client.exchange(request);
    std::string error;
    return answer.outcome == BoardAnswer::Outcome::Answered && answer.status == 200 &&
           decodeReplay(reinterpret_cast<const uint8_t*>(answer.body.data()), answer.body.size(),
                        replay, error);
}

void printLiveEntry(const std::string& entryJson, const std::string& link, std::FILE* out) {
    json entry = json::parse(entryJson, nullptr, false);
    if (!entry.is_object()) {
        std::fprintf(out, "the game has ended\n");
    } else if (entry.contains("rank") && entry["rank"].is_number_integer() &&
               entry.contains("score") && entry["score"].is_number_integer()) {
        // The type is checked before get<bool>(), which throws on a value of another type. A
        // missing or odd "live" counts as false.
        bool live = entry.contains("live") && entry["live"].is_boolean() && entry["live"].get<bool>();
        std::fprintf(out, "the game has ended: rank %lld  score %lld%s  %s\n",
                     static_cast<long long>(entry["rank"].get<int64_t>()),
                     static_cast<long long>(entry["score"].get<int64_t>()), live ? "  (live)" : "",
                     printableText(link).c_str());
    } else {
        std::string why = entry.contains("error") && entry["error"].is_string()
                              ? printableText(entry["error"].get<std::string>())
                              : "no entry";
        std::fprintf(out, "the game has ended: %s\n", why.c_str());
    }
    std::fflush(out);
}

LiveGameFeed::LiveGameFeed(std::string link, const std::string& stream,
                           std::unique_ptr<BoardClient> client, std::FILE* out, std::FILE* err)
    : link(std::move(link)), follow(stream, std::move(client), err), out(out), err(err) {}

int LiveGameFeed::start() {
    if (!follow.waitFirst(std::chrono::seconds(30))) {
        // A refusal has already printed its reason in LiveFollow::fail(), so only running out of
        // time needs a message here.
        if (!follow.failed())
            std::fprintf(err, "rockblast: %s: nothing came of the live game\n",
                         printableText(link).c_str());
        return follow.failed() ? BoardRefused : BoardUnreachable;
    }
    grow();
    return broken || !game.opened() ? BoardRefused : 0;
}

// Adds what has arrived since the last call to the game, and returns whether the game is finished.
// After a piece that does not fit, `broken` stays set and later pieces are dropped, since they
// build on the lost one.
bool LiveGameFeed::grow() {
    for (LiveFollow::Piece& piece : follow.take()) {
        if (broken)
            return false;
        std::string error;
        // The opening goes in before the chunk of the same piece, because the chunk continues the
        // game that it opens.
        bool fits = piece.opening.empty() || game.open(piece.opening.data(), piece.opening.size(), error);
        if (fits && !piece.chunk.empty())
            fits = game.append(piece.chunk.data(), piece.chunk.size(), error);
        if (!fits) {
            broken = true;
            std::fprintf(err, "rockblast: %s: %s\n", printableText(link).c_str(), error.c_str());
            return false;
        }
    }
    // Asked after the pieces were taken. If more arrived in between, ended() is still false and
    // the result is printed on a later call; `told` keeps it to one time.
    if (!told && follow.ended()) {
        told = true;
        printLiveEntry(follow.entry(), link, out);
    }
    return game.finished();
}
