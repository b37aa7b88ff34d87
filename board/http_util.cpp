// http_util.cpp -- the pieces of an HTTP answer and of a request's target that every route shares
#include "http_util.h"

#include <charconv>
#include <chrono>
#include <ctime>

#include "board_limits.h"
#include "names.h"

using nlohmann::json;

// Wall-clock time since the Unix epoch, the unit isoDate takes. The system clock can be set back,
// so two readings may not be in order; don't measure a timeout with it.
int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Formats a time in UTC to whole seconds: the division drops the milliseconds, so 1500 gives
// 1970-01-01T00:00:01Z.
std::string isoDate(int64_t milliseconds) {
    std::time_t t = static_cast<std::time_t>(milliseconds / 1000);
    std::tm tm{};
    // The reentrant form fills our own tm; plain gmtime shares one static buffer between threads.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Text a client sent (a moderator's reason) may hold bytes that are not UTF-8: they are replaced
// rather than failing the answer.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Builds every JSON answer here, refusals included. The request gives only its HTTP version, which
// the answer repeats. The response comes back by value, so a caller can still add fields, as
// storeUnavailable does.
Response answer(const RequestHeader& req, http::status status, const json& body) {
    Response res{status, req.version()};
    res.set(http::field::content_type, "application/json");
    // Scores and errors change from one request to the next, so no cache may keep a copy.
    res.set(http::field::cache_control, "no-store");
    res.body() = dump(body) + "\n";
    return res;
}

// The nested braces make an object, not an array, because the inner pair starts with a string:
// {"error": line}.
Response refuse(const RequestHeader& req, http::status status, const std::string& line) {
    return answer(req, status, json{{"error", line}});
}

Response storeUnavailable(const RequestHeader& req) {
    Response res = refuse(req, http::status::service_unavailable,
                          "the board cannot use its store just now; try again shortly");
    res.set(http::field::retry_after, std::to_string(StoreRetryAfterSeconds));
    return res;
}

// The public form of an entry. An anonymous entry's stored name is replaced here, so code that
// writes e.name itself would reveal it.
json entryJson(const Entry& e) {
    return json{{"id", e.id},
                {"name", e.anonymous ? std::string(AnonymousName) : e.name},
                {"score", e.score},
                {"level", e.level},
                {"ticks", e.ticks},
                {"date", isoDate(e.submittedAt)},
                {"platform", e.platform},
                {"version", e.version},
                {"live", e.live},
                {"url", "/watch/" + std::to_string(e.id)}};
}

namespace {

// Decodes %XX into out and returns false at the first broken escape, leaving out with what was
// decoded up to there. plusIsSpace is for query text, where "a+b" means "a b"; in a path a plus
// stays a plus.
bool decodePercent(std::string_view in, std::string& out, bool plusIsSpace) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both hex digits must be there: "%4" has size 2, and 0 + 2 >= 2 refuses it before
            // from_chars could read past the end.
            if (i + 2 >= in.size())
                return false;
            unsigned value = 0;
            auto [p, ec] = std::from_chars(in.data() + i + 1, in.data() + i + 3, value, 16);
            // from_chars stops quietly at the first character that isn't hex, so "%4g" would pass
            // as 4 without the check on p.
            if (ec != std::errc() || p != in.data() + i + 3)
                return false;
            out.push_back(static_cast<char>(value));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}


} // namespace

// Splits before decoding, so an escaped separator stays data: "n=a%26b" gives n the value "a&b". A
// broken escape clears valid but parsing goes on, so check valid before using the path or the
// query.
Target parseTarget(std::string_view target) {
    Target t;
    size_t q = target.find('?');
    if (!decodePercent(target.substr(0, q), t.path, false))
        t.valid = false;
    if (q == std::string_view::npos)
        return t;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        // A pair without "=" is kept with an empty value; only the first "=" splits, so "a=b=c"
        // gives a the value "b=c".
        size_t eq = pair.find('=');
        std::string key, value;
        if (!decodePercent(pair.substr(0, eq), key, true) ||
            (eq != std::string_view::npos && !decodePercent(pair.substr(eq + 1), value, true)))
            t.valid = false;
        t.query.emplace(std::move(key), std::move(value));
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return t;
}

// A whole decimal number in [min, max], or nothing.
std::optional<int64_t> parseNumber(const std::string& text, int64_t min, int64_t max) {
    int64_t value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The check on p refuses trailing text such as "10x", and ec reports a number too big for
    // int64_t. A leading space or plus sign is refused too, while leading zeros pass.
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || value < min ||
        value > max)
        return std::nullopt;
    return value;
}

std::optional<std::string> bearer(const RequestHeader& req) {
    auto it = req.find(http::field::authorization);
    if (it == req.end())
        return std::nullopt;
    std::string_view value(it->value().data(), it->value().size());
    constexpr std::string_view prefix = "Bearer ";
    // The prefix must match exactly, case included, and something must follow it, so a returned
    // token is never empty.
    if (value.size() <= prefix.size() || value.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return std::string(value.substr(prefix.size()));
}

// Paging read from the query: 400 for anything but whole numbers in range.
bool paging(const Target& t, int& limit, int& offset) {
    limit = DefaultPageLimit;
    // Defaults come first, so a missing parameter is no error. After a false return limit may
    // already hold the client's value; use neither.
    offset = 0;
    if (auto it = t.query.find("limit"); it != t.query.end()) {
        auto v = parseNumber(it->second, 1, MaxPageLimit);
        if (!v)
            return false;
        limit = static_cast<int>(*v);
    }
    if (auto it = t.query.find("offset"); it != t.query.end()) {
        // The upper bound keeps the offset within a 32-bit int, so the cast below loses nothing.
        auto v = parseNumber(it->second, 0, 1'000'000'000);
        if (!v)
            return false;
        offset = static_cast<int>(*v);
    }
    return true;
}

// Matches the end of the path, case included, so "/A.PNG" gets the fallback type. Browsers refuse
// module scripts without a JavaScript type and streamed WebAssembly without application/wasm.
const char* contentType(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".wasm", "application/wasm"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (auto [ext, type] : types) {
        std::string_view e(ext);
        if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0)
            return type;
    }
    return "application/octet-stream";
}

// Only plain names of files and folders below the site: no dot at a name's start, so no "..".
bool safeSitePath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    // True just after a slash, where a dot is refused: "/app.js" passes, while "/.git" and
    // "/a/../b" fail. A percent sign or backslash fails the plain test, so pass the decoded path.
    bool segmentStart = true;
    for (char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        if (c == '/') {
            segmentStart = true;
            continue;
        }
        if (c == '.' && segmentStart)
            return false;
        if (!plain && c != '.')
            return false;
        segmentStart = false;
    }
    return true;
}


// Without a proxy the header is ignored, since a client could write any address there.
std::string clientAddress(const RequestHeader& header, const std::string& peer, bool behindProxy) {
    if (!behindProxy)
        return peer;
    // Behind a proxy the socket's address is the proxy's; the client's is the last one the proxy
    // added to X-Forwarded-For (anything before it the client could have written).
    auto it = header.find("X-Forwarded-For");
    if (it == header.end())
        return peer;
    std::string_view list(it->value().data(), it->value().size());
    size_t comma = list.rfind(',');
    std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
    while (!last.empty() && last.front() == ' ')
        last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ')
        last.remove_suffix(1);
    // A list ending in a comma or holding only spaces leaves nothing, and the socket's address
    // stands in.
    return last.empty() ? peer : std::string(last);
}
