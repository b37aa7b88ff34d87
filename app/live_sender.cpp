// live_sender.cpp -- the live games' thread: sessions opened, chunks sent and resent from where the
// board stands, games the board would not follow sent whole
#include "live_sender.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// A live exchange is small and the game goes on without it: one that hangs is given up soon and
// sent again, rather than holding back the chunks behind it.
constexpr long LiveTimeoutSeconds = 10;
constexpr size_t MaxLiveAnswer = 64 * 1024;

// The session's id as the board gives it: a number, or digits as text.
std::string idOf(const json& answer) {
    auto it = answer.find("id");
    if (it == answer.end())
        return "";
    if (it->is_number_unsigned())
        return std::to_string(it->get<uint64_t>());
    if (it->is_string()) {
        std::string id = it->get<std::string>();
        if (!id.empty() && id.size() <= 20 && id.find_first_not_of("0123456789") == std::string::npos)
            return id;
    }
    return "";
}

// A token goes into a header: letters, digits and the few marks base64 and its URL form use.
bool plausibleToken(const std::string& token) {
    if (token.empty() || token.size() > 256)
        return false;
    for (char c : token)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '+' &&
            c != '/' && c != '=' && c != '.')
            return false;
    return true;
}

} // namespace

LiveSender::LiveSender(BoardPlayer player, std::unique_ptr<BoardClient> client, std::FILE* out,
                       std::FILE* err, Pace pace)
    : player(std::move(player)), client(std::move(client)), out(out), err(err), pace(pace),
      thread([this] { run(); }) {}

LiveSender::~LiveSender() {
    bool sent = finish(std::chrono::seconds(15));
    {
        std::lock_guard<std::mutex> held(lock);
        if (!sent)
            std::fprintf(err,
                         "rockblast: %zu game%s not on the board %s yet; every game is kept, and "
                         "--submit sends one\n",
                         games.size(), games.size() == 1 ? "" : "s", player.base.c_str());
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void LiveSender::begin(Bytes opening) {
    {
        std::lock_guard<std::mutex> held(lock);
        games.emplace_back();
        games.back().opening = std::move(opening);
    }
    changed.notify_all();
}

void LiveSender::send(Bytes chunk) {
    {
        std::lock_guard<std::mutex> held(lock);
        if (games.empty() || games.back().ended)
            return;
        Game& game = games.back();
        if (!game.wholeOnly)
            game.chunks.push_back(std::move(chunk));
    }
    changed.notify_all();
}

void LiveSender::end(Bytes lastChunk, Bytes wholeGame) {
    {
        std::lock_guard<std::mutex> held(lock);
        if (games.empty() || games.back().ended)
            return;
        Game& game = games.back();
        if (!game.wholeOnly)
            game.chunks.push_back(std::move(lastChunk));
        game.whole = std::move(wholeGame);
        game.ended = true;
    }
    changed.notify_all();
}

size_t LiveSender::unacknowledged() const {
    std::lock_guard<std::mutex> held(lock);
    return games.empty() ? 0 : games.back().chunks.size();
}

bool LiveSender::finish(std::chrono::milliseconds ceiling) {
    std::unique_lock<std::mutex> held(lock);
    // A board that cannot be reached now is not waited for: twice more is enough to know.
    int failedBefore = failedExchanges;
    if (changed.wait_for(held, ceiling,
                         [&] { return games.empty() || failedExchanges >= failedBefore + 2; }) &&
        games.empty())
        return true;
    return false;
}

void LiveSender::run() {
    std::chrono::milliseconds retry = pace.firstRetry;
    std::unique_lock<std::mutex> held(lock);
    auto work = [&] {
        if (games.empty())
            return false;
        const Game& game = games.front();
        if (game.wholeOnly || (game.ended && !game.opened))
            return game.ended;
        return !game.opened || !game.chunks.empty();
    };
    for (;;) {
        changed.wait(held, [&] { return stopping || work(); });
        if (stopping)
            return;
        Game& game = games.front();
        // A game that ended before the board gave it a session goes whole, as one that the
        // board would not follow does.
        Step step = game.wholeOnly || (game.ended && !game.opened) ? sendWhole(game)
                    : !game.opened ? openSession(game)
                                   : sendChunk(game);
        // The lock is held again here; `game` may be gone (Done pops it).
        if (step == Step::Wait) {
            ++failedExchanges;
            changed.notify_all();
            changed.wait_for(held, retry, [&] { return stopping; });
            retry = std::min(retry * 2, pace.lastRetry);
        } else {
            retry = pace.firstRetry;
        }
        if (step == Step::Done)
            changed.notify_all();
    }
}

// Each step below is entered with the lock held: it reads what to send, lets the lock go for the
// exchange (the game loop goes on adding chunks meanwhile) and takes it back to apply the answer.

LiveSender::Step LiveSender::openSession(Game& game) {
    BoardRequest request;
    request.post = true;
    request.url = player.base + "/api/v1/live?name=" + encodeQueryValue(player.name);
    request.body = game.opening;
    request.bearer = player.key();
    request.maxAnswer = MaxLiveAnswer;
    request.timeoutSeconds = LiveTimeoutSeconds;
    lock.unlock();
    BoardAnswer answer = client->exchange(request);
    lock.lock();
    if (busyOrUnreached(answer, game))
        return Step::Wait;
    if (answer.status != 201) {
        giveUpLive(game, refusalOf(answer));
        return Step::Again;
    }
    json opened = json::parse(answer.body, nullptr, false);
    std::string id = opened.is_object() ? idOf(opened) : "";
    auto token = opened.is_object() ? opened.find("token") : opened.end();
    if (id.empty() || token == opened.end() || !token->is_string() ||
        !plausibleToken(token->get<std::string>())) {
        giveUpLive(game, "an answer this program cannot read");
        return Step::Again;
    }
    game.opened = true;
    game.id = id;
    game.token = token->get<std::string>();
    keepNewKey(answer.body, player, out, err);
    std::fprintf(out, "live: %s/watch/%s\n", player.base.c_str(), game.id.c_str());
    std::fflush(out);
    return Step::Again;
}

LiveSender::Step LiveSender::sendChunk(Game& game) {
    uint32_t seq = game.firstSeq;
    bool last = game.ended && game.chunks.size() == 1;
    BoardRequest request;
    request.post = true;
    request.url = player.base + "/api/v1/live/" + game.id + "/chunks?seq=" + std::to_string(seq);
    request.body = game.chunks.front();
    request.bearer = game.token;
    request.maxAnswer = MaxLiveAnswer;
    request.timeoutSeconds = LiveTimeoutSeconds;
    lock.unlock();
    BoardAnswer answer = client->exchange(request);
    lock.lock();
    if (busyOrUnreached(answer, game))
        return Step::Wait;
    if (answer.status == 204 && !last) {
        game.chunks.pop_front();
        ++game.firstSeq;
        return Step::Again;
    }
    if (answer.status == 409) {
        // The board has every chunk before `next`: those are acknowledged now, and the rest go
        // again from there. A board that lacks chunks it acknowledged cannot follow the game.
        json gap = json::parse(answer.body, nullptr, false);
        auto next = gap.is_object() ? gap.find("next") : gap.end();
        if (next != gap.end() && next->is_number_unsigned()) {
            uint64_t wanted = next->get<uint64_t>();
            // The last chunk is never taken as had: its answer is the game's entry.
            size_t had = game.ended ? game.chunks.size() - 1 : game.chunks.size();
            if (wanted > seq && wanted - seq <= had) {
                game.chunks.erase(game.chunks.begin(),
                                  game.chunks.begin() + static_cast<ptrdiff_t>(wanted - seq));
                game.firstSeq = static_cast<uint32_t>(wanted);
                return Step::Again;
            }
        }
        giveUpLive(game, "the board lost its place in the game");
        return Step::Again;
    }
    if (last && (answer.status == 200 || answer.status == 201 || answer.status == 422)) {
        // The game is over and the board has judged it as it judges a submission.
        lock.unlock();
        readEntryAnswer(answer, player, out, err);
        std::fflush(out);
        lock.lock();
        games.pop_front();
        return Step::Done;
    }
    giveUpLive(game, refusalOf(answer));
    return Step::Again;
}

LiveSender::Step LiveSender::sendWhole(Game& game) {
    Bytes whole = game.whole;
    lock.unlock();
    BoardAnswer answer = sendWholeGame(player, whole, *client);
    lock.lock();
    if (busyOrUnreached(answer, game))
        return Step::Wait;
    lock.unlock();
    readEntryAnswer(answer, player, out, err);
    std::fflush(out);
    lock.lock();
    games.pop_front();
    return Step::Done;
}

void LiveSender::giveUpLive(Game& game, const std::string& why) {
    std::fprintf(err,
                 "rockblast: the board %s does not follow this game live (%s); it is sent whole "
                 "at its end\n",
                 player.base.c_str(), why.c_str());
    game.wholeOnly = true;
    game.chunks.clear();
}

bool LiveSender::busyOrUnreached(const BoardAnswer& answer, Game& game) {
    bool answered = answer.outcome == BoardAnswer::Outcome::Answered;
    if (answered && answer.status != 429 && answer.status < 500)
        return false;
    if (!game.saidUnreached) {
        game.saidUnreached = true;
        std::string why = answered ? "HTTP " + std::to_string(answer.status)
                                   : printableText(answer.problem);
        std::fprintf(err,
                     "rockblast: the board %s cannot be reached (%s); the game goes on, and what "
                     "it has not had is sent again\n",
                     player.base.c_str(), why.c_str());
    }
    return true;
}
