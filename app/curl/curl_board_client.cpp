// curl_board_client.cpp -- the board client on libcurl, loaded at its first exchange: http and
// https only, bounded answers, a time limit on every exchange
#include "board_client.h"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>
#include <dlfcn.h>

namespace {

// libcurl and what it loads in turn (TLS, LDAP, SSH, ...) are many shared libraries, and a game
// that uses no board should not pay for them at start-up. So the program does not link it: the
// first exchange opens it, as SDL opens its video and sound drivers. The Debian package names it
// among its dependencies, as the linker would have.
constexpr const char* CurlLibrary = "libcurl.so.4";

struct CurlCalls {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* text) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;
    std::string problem; // why the library could not be used, when it could not
};

template <typename Function> bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Opened once for the process and never closed: libcurl keeps global state of its own.
const CurlCalls& curlCalls() {
    static const CurlCalls calls = [] {
        CurlCalls c;
        void* library = dlopen(CurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            c.problem = std::string("cannot load ") + CurlLibrary + (why ? std::string(": ") + why : "");
            return c;
        }
        bool all = find(library, "curl_global_init", c.globalInit) &&
                   find(library, "curl_easy_init", c.easyInit) &&
                   find(library, "curl_easy_setopt", c.easySetopt) &&
                   find(library, "curl_easy_perform", c.easyPerform) &&
                   find(library, "curl_easy_getinfo", c.easyGetinfo) &&
                   find(library, "curl_easy_cleanup", c.easyCleanup) &&
                   find(library, "curl_easy_strerror", c.easyStrerror) &&
                   find(library, "curl_slist_append", c.slistAppend) &&
                   find(library, "curl_slist_free_all", c.slistFreeAll);
        if (!all) {
            c = CurlCalls{};
            c.problem = std::string(CurlLibrary) + " lacks a function the board client needs";
            return c;
        }
        c.globalInit(CURL_GLOBAL_DEFAULT);
        return c;
    }();
    return calls;
}

// Long enough for any Retry-After a board sends; a longer header is cut.
constexpr size_t MaxHeaderValue = 64;
constexpr long ConnectTimeoutSeconds = 10;

struct Receiving {
    const CurlCalls* lib = nullptr;
    CURL* curl = nullptr;
    const BoardRequest* request = nullptr;
    bool streamEnded = false; // onStream asked for no more
    std::string body;
    size_t maxAnswer = 0;
    bool tooLarge = false;
    std::string retryAfter;
};

// A stream's body goes on to its reader once the answer is known to be a 200.
bool streaming(Receiving* r) {
    if (!r->request->onStream)
        return false;
    long status = 0;
    r->lib->easyGetinfo(r->curl, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Receiving*>(user);
    size_t n = size * count;
    if (streaming(r)) {
        if (r->request->onStream(data, n))
            return n;
        r->streamEnded = true;
        return 0;
    }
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

// Called about once a second while a stream is open, so that its reader can end it when nothing
// comes.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* r = static_cast<Receiving*>(user);
    if (!streaming(r) || r->request->onStream(nullptr, 0))
        return 0;
    r->streamEnded = true;
    return 1;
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
        const CurlCalls& lib = curlCalls();
        if (!lib.problem.empty()) {
            answer.problem = lib.problem;
            return answer;
        }
        CURL* curl = lib.easyInit();
        if (curl == nullptr) {
            answer.problem = "cannot start the HTTP client";
            return answer;
        }
        Receiving received;
        received.lib = &lib;
        received.curl = curl;
        received.request = &request;
        received.maxAnswer = request.maxAnswer;
        char errorText[CURL_ERROR_SIZE] = {};
        curl_slist* headers = nullptr;
        std::string authorization;
        if (!request.bearer.empty()) {
            authorization = "Authorization: Bearer " + request.bearer;
            headers = lib.slistAppend(headers, authorization.c_str());
        }
        std::string lastEventId;
        if (!request.lastEventId.empty()) {
            lastEventId = "Last-Event-ID: " + request.lastEventId;
            headers = lib.slistAppend(headers, lastEventId.c_str());
        }
        if (request.post) {
            headers = lib.slistAppend(headers, "Content-Type: application/octet-stream");
            // The body goes at once, without waiting for a 100 Continue the board need not send.
            headers = lib.slistAppend(headers, "Expect:");
            lib.easySetopt(curl, CURLOPT_POST, 1L);
            lib.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
        } else {
            // A replay's address may be moved; a submission is never sent on to another place.
            lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            lib.easySetopt(curl, CURLOPT_MAXREDIRS, 3L);
        }
        // A player's key goes to the board asked and nowhere else: curl drops an Authorization
        // header on a redirect to another host unless told otherwise (and a POST follows none).
        lib.easySetopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
        lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
        lib.easySetopt(curl, CURLOPT_URL, request.url.c_str());
        lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
        lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT,
                         std::min(ConnectTimeoutSeconds, request.timeoutSeconds));
        if (request.onStream) {
            // A stream lasts as long as the game; what is bounded is each silence in it.
            lib.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            lib.easySetopt(curl, CURLOPT_LOW_SPEED_TIME, request.timeoutSeconds);
            lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
            lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
            lib.easySetopt(curl, CURLOPT_XFERINFODATA, &received);
        } else {
            lib.easySetopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
        }
        if (!request.onStream)
            lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                           static_cast<curl_off_t>(request.maxAnswer));
        lib.easySetopt(curl, CURLOPT_USERAGENT, "rockblast");
        lib.easySetopt(curl, CURLOPT_ERRORBUFFER, errorText);
        lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        lib.easySetopt(curl, CURLOPT_WRITEDATA, &received);
        lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        lib.easySetopt(curl, CURLOPT_HEADERDATA, &received);
        CURLcode code = lib.easyPerform(curl);
        long status = 0;
        lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        lib.easyCleanup(curl);
        lib.slistFreeAll(headers);

        std::string why = errorText[0] != '\0' ? errorText : lib.easyStrerror(code);
        if (received.streamEnded) {
            answer.outcome = BoardAnswer::Outcome::Answered;
            answer.status = static_cast<int>(status);
        } else if (received.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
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
