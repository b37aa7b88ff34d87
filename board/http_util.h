// http_util.h -- the pieces of an HTTP answer and of a request's target that every route shares
#pragma once

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "storage/storage.h"

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using RequestHeader = http::request_header<>;
using Response = http::response<http::string_body>;

int64_t nowMilliseconds();
// 2026-01-02T03:04:05Z
std::string isoDate(int64_t milliseconds);
// Text a client sent may hold bytes that are not UTF-8: they are replaced rather than failing.
std::string dump(const nlohmann::json& j);
// A JSON answer that no cache keeps.
Response answer(const RequestHeader& req, http::status status, const nlohmann::json& body);
// A refusal: {"error": line}.
Response refuse(const RequestHeader& req, http::status status, const std::string& line);
// The answer while the store is failing (its disk full, its database restarting): 503 with
// Retry-After; the cause goes to the log, never to the client.
Response storeUnavailable(const RequestHeader& req);
// An entry as the API shows it.
nlohmann::json entryJson(const Entry& e);

struct Target {
    std::string path;
    std::map<std::string, std::string> query; // the first of a repeated key wins
    bool valid = true;
};

Target parseTarget(std::string_view target);
inline Target parseTarget(const RequestHeader& req) {
    return parseTarget(std::string_view(req.target().data(), req.target().size()));
}
// A whole decimal number in [min, max], or nothing.
std::optional<int64_t> parseNumber(const std::string& text, int64_t min, int64_t max);
// The token of an "Authorization: Bearer TOKEN" header.
std::optional<std::string> bearer(const RequestHeader& req);
// Paging read from the query: false for anything but whole numbers in range.
bool paging(const Target& t, int& limit, int& offset);
const char* contentType(const std::string& path);
// Only plain names of files and folders below the site: no dot at a name's start, so no "..".
bool safeSitePath(const std::string& path);
// The client's address: the socket's, or behind a proxy the one the proxy added last.
std::string clientAddress(const RequestHeader& header, const std::string& peer, bool behindProxy);
