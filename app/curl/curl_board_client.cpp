// curl_board_client.cpp -- the board client on libcurl: http and https only, bounded answers, a
// time limit on every exchange
#include "board_client.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <curl/curl.h>

namespace {

// Long enough for any Retry-After a board sends; a longer header is cut.
constexpr size_t MaxHeaderValue = 64;
constexpr long ConnectTimeoutSeconds = 10;

struct Receiving {
    std::string body;
    size_t maxAnswer = 0;
    bool tooLarge = false;
    std::string retryAfter;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Receiving*>(user);
    size_t n = size * count;
    if (r->body.size() + n > r->maxAnswer) {
        r->tooLarge = true;
        return 0; // stops the transfer with CURLE_WRITE_ERROR
    }
    r->body.append(data, n);
    return n;
}

// Header lines arrive one by one, of every answer on the way (redirects included): the last
// Retry-After wins, and an answer that has none clears the one before it.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Receiving*>(user);
    size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        r->retryAfter.clear();
        return n;
    }
    constexpr std::string_view name = "retry-after:";
    if (line.size() > name.size()) {
        std::string head = line.substr(0, name.size());
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (head == name) {
            std::string value = line.substr(name.size());
            auto blank = [](unsigned char ch) {
                return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
            };
            while (!value.empty() && blank(static_cast<unsigned char>(value.back())))
                value.pop_back();
            size_t start = 0;
            while (start < value.size() && blank(static_cast<unsigned char>(value[start])))
                ++start;
            r->retryAfter = value.substr(start, MaxHeaderValue);
        }
    }
    return n;
}

bool isTlsError(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

bool isUnreachable(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
           code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING ||
           code == CURLE_PARTIAL_FILE;
}

class CurlBoardClient final : public BoardClient {
  public:
    BoardAnswer exchange(const BoardRequest& request) override {
        BoardAnswer answer;
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        CURL* curl = curl_easy_init();
        if (curl == nullptr) {
            answer.problem = "cannot start the HTTP client";
            return answer;
        }
        Receiving received;
        received.maxAnswer = request.maxAnswer;
        char errorText[CURL_ERROR_SIZE] = {};
        curl_slist* headers = nullptr;
        std::string authorization;
        if (!request.bearer.empty()) {
            authorization = "Authorization: Bearer " + request.bearer;
            headers = curl_slist_append(headers, authorization.c_str());
        }
        if (request.post) {
            headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
            // The body goes at once, without waiting for a 100 Continue the board need not send.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        } else {
            // A replay's address may be moved; a submission is never sent on to another place.
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
        }
        // A player's key goes to the board asked and nowhere else: curl drops an Authorization
        // header on a redirect to another host unless told otherwise (and a POST follows none).
        curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                         std::min(ConnectTimeoutSeconds, request.timeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.maxAnswer));
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "rockblast");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);

        std::string why = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        if (received.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            answer.outcome = BoardAnswer::Outcome::TooLarge;
            answer.problem =
                "the answer is larger than " + std::to_string(request.maxAnswer) + " bytes";
        } else if (code == CURLE_OK) {
            answer.outcome = BoardAnswer::Outcome::Answered;
            answer.status = static_cast<int>(status);
            answer.body = std::move(received.body);
            answer.retryAfter = std::move(received.retryAfter);
        } else if (isTlsError(code)) {
            answer.outcome = BoardAnswer::Outcome::TlsRefused;
            answer.problem = why;
        } else if (isUnreachable(code)) {
            answer.outcome = BoardAnswer::Outcome::Unreachable;
            answer.problem = why;
        } else {
            answer.problem = why;
        }
        return answer;
    }
};

} // namespace

std::unique_ptr<BoardClient> makeBoardClient() {
    return std::make_unique<CurlBoardClient>();
}
