// api.h -- the board's answers: the JSON API, the metrics, the health check and the site's files
#pragma once

#include <boost/beast/http.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http_util.h"
#include "stream_feed.h"
#include "metrics.h"
#include "rate_limit.h"
#include "storage/storage.h"
#include "verify_pool.h"


struct BoardSettings {
    uint32_t maxTicks = 0;
    size_t maxBodyBytes = 0;
    std::vector<std::string> acceptVersions;
    // The SHA-256 of the moderator's token; none means nobody can moderate.
    std::optional<std::string> moderatorTokenHash;
    bool behindProxy = false;
    std::string siteDir; // empty: no site served
};

class LiveBoard;

class Board {
  public:
    Board(BoardSettings settings, Storage& storage, VerifyPool& pool, Metrics& metrics,
          RateLimiter& limiter);

    // The checks made on a request's header before its body is read: the sender's rate and the
    // declared size. A refusal is answered at once and the body never read.
    std::optional<Response> screen(const RequestHeader& header, const std::string& peer);
    // The answer to a body over the limit, found while reading it (chunked or without a length).
    Response tooLarge(const RequestHeader& header);
    // Answers a whole request; respond may be called later, from another thread. peer is the
    // socket's address.
    void handle(Request&& request, std::function<void(Response)> respond, const std::string& peer = "");
    // Live games: their routes, their watchers' streams, and the entries they became.
    void attachLive(LiveBoard* unit) { live = unit; }
    bool isStream(const Request& request) const;
    std::variant<Response, std::shared_ptr<StreamFeed>> stream(const Request& request);

  private:
    void route(Request& request, std::function<void(Response)>& respond, const std::string& peer);
    void submit(Request& request, std::function<void(Response)>& respond);
    void finishSubmission(const Verdict& verdict, NewGame game, std::function<void(Response)>& respond);
    Response boardPage(const Request& request);
    Response playerPage(const Request& request, const std::string& name);
    Response gameEntry(const Request& request, int64_t id);
    Response gameReplay(const Request& request, int64_t id);
    Response hideGame(const Request& request, int64_t id);
    Response auditLog(const Request& request);
    Response siteFile(const Request& request, const std::string& path);
    Response page(const Request& request, std::string_view text, const char* type);
    bool isModerator(const Request& request) const;

    BoardSettings settings;
    Storage& storage;
    VerifyPool& pool;
    Metrics& metrics;
    RateLimiter& limiter;
    LiveBoard* live = nullptr;
};
