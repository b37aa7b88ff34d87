// winhttp_board_client.cpp -- the board client on WinHTTP, which every Windows has: http and https
// only, bounded answers, a time limit on the whole exchange
#include "board_client.h"
#include "win32_text.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any Retry-After a board sends; a longer header is cut.
constexpr size_t MaxHeaderValue = 64;
// A header value longer than this is not read at all.
constexpr DWORD MaxHeaderBytes = 4096;
constexpr long ConnectTimeoutSeconds = 10;
constexpr DWORD MaxRedirects = 3;
// A request that WinHTTP asks to send again (after a redirect's answer it must reread) is sent
// at most this many times.
constexpr int MaxSends = 3;

class Handle {
  public:
    explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr)
            WinHttpCloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HINTERNET handle_;
};

// The printable ASCII of a header's value, blanks at its ends taken off, cut at `limit`.
std::string headerText(const std::wstring& value, size_t limit) {
    std::string out;
    for (wchar_t c : value)
        out += c >= 0x20 && c < 0x7f ? char(c) : '?';
    size_t start = out.find_first_not_of(" \t");
    if (start == std::string::npos)
        return "";
    out = out.substr(start, out.find_last_not_of(" \t") - start + 1);
    return out.substr(0, limit);
}

bool isTlsError(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
        return true;
    default:
        return false;
    }
}

bool isUnreachable(DWORD code) {
    return code == ERROR_WINHTTP_CANNOT_CONNECT || code == ERROR_WINHTTP_NAME_NOT_RESOLVED ||
           code == ERROR_WINHTTP_TIMEOUT || code == ERROR_WINHTTP_CONNECTION_ERROR;
}

// One plain line for the errors a player meets; the system's own text for the rest.
std::string describe(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return "the connection was refused or could not be made";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "no such host";
    case ERROR_WINHTTP_TIMEOUT:
        return "timed out";
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return "the connection was broken";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return "the answer was no HTTP";
    case ERROR_WINHTTP_REDIRECT_FAILED:
        return "a redirect could not be followed";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        return "not an http:// or https:// address";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return "the TLS handshake failed";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
        return "the certificate is from an authority this machine does not trust";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        return "the certificate has expired or is not valid yet";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        return "the certificate is for another name";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        return "the certificate has been revoked";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        return "whether the certificate was revoked cannot be checked";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
        return "the board asks for a client certificate";
    default:
        break;
    }
    if (isTlsError(code))
        return "the certificate or the secure connection was refused (WinHTTP error " +
               std::to_string(code) + ")";
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0, text, sizeof text, nullptr);
    std::string line(text, n);
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line.empty() ? "WinHTTP error " + std::to_string(code)
                        : line + " (WinHTTP error " + std::to_string(code) + ")";
}

BoardAnswer failure(DWORD code) {
    BoardAnswer answer;
    answer.outcome = isTlsError(code)      ? BoardAnswer::Outcome::TlsRefused
                     : isUnreachable(code) ? BoardAnswer::Outcome::Unreachable
                                           : BoardAnswer::Outcome::Failed;
    answer.problem = describe(code);
    return answer;
}

BoardAnswer tooLarge(size_t maxAnswer) {
    BoardAnswer answer;
    answer.outcome = BoardAnswer::Outcome::TooLarge;
    answer.problem = "the answer is larger than " + std::to_string(maxAnswer) + " bytes";
    return answer;
}

// A header of the answer by its query code, read only when it is short; empty when missing.
std::wstring header(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > MaxHeaderBytes)
        return L"";
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return L"";
    value.resize(size / sizeof(wchar_t));
    return value;
}

// The longest a stream is read in silence before the exchange ends and the reader asks again.
constexpr long StreamSilenceSeconds = 5;

class WinHttpBoardClient final : public BoardClient {
  public:
    BoardAnswer exchange(const BoardRequest& request) override {
        const Clock::time_point deadline =
            Clock::now() + std::chrono::seconds(std::max(1L, request.timeoutSeconds));
        // What is left of the exchange's time, for each of WinHTTP's own waits; at least a
        // millisecond, as zero means no limit to it.
        auto left = [&]() -> int {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                          .count();
            return int(std::clamp<decltype(ms)>(ms, 1, 0x7fffffff));
        };

        std::wstring url = wideText(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = DWORD(-1);
        parts.dwUrlPathLength = DWORD(-1);
        parts.dwExtraInfoLength = DWORD(-1);
        if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts))
            return failure(GetLastError());
        if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
            parts.dwHostNameLength == 0)
            return failure(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
        target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (target.empty() || target[0] != L'/')
            target.insert(0, L"/");

        // The proxy the system is set to use, as every WinHTTP program does.
        Handle session(WinHttpOpen(L"rockblast", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session)
            return failure(GetLastError());
        WinHttpSetTimeouts(session.get(), left(),
                           std::min(left(), int(ConnectTimeoutSeconds * 1000)), left(), left());
        Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
        if (!connection)
            return failure(GetLastError());
        Handle call(
            WinHttpOpenRequest(connection.get(), request.post ? L"POST" : L"GET", target.c_str(),
                               nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!call)
            return failure(GetLastError());

        // A replay's address may be moved; a submission is never sent on to another place, and
        // a player's key goes to the board asked and nowhere else, as WinHTTP would send the
        // request's own headers on with a redirect.
        if (request.post || !request.bearer.empty()) {
            DWORD feature = WINHTTP_DISABLE_REDIRECTS;
            WinHttpSetOption(call.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
        } else {
            DWORD redirects = MaxRedirects;
            WinHttpSetOption(call.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                             sizeof redirects);
        }

        std::wstring headers;
        if (!request.bearer.empty())
            headers += L"Authorization: Bearer " + wideText(request.bearer) + L"\r\n";
        if (!request.lastEventId.empty())
            headers += L"Last-Event-ID: " + wideText(request.lastEventId) + L"\r\n";
        if (request.post)
            headers += L"Content-Type: application/octet-stream\r\n";
        void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA
                                          : const_cast<uint8_t*>(request.body.data());
        DWORD bodySize = DWORD(request.body.size());
        bool received = false;
        for (int send = 0; send < MaxSends && !received; ++send) {
            setWait(call.get(), left());
            if (!WinHttpSendRequest(
                    call.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                    DWORD(headers.size()), body, bodySize, bodySize, 0))
                return failure(GetLastError());
            setWait(call.get(), left());
            received = WinHttpReceiveResponse(call.get(), nullptr);
            if (!received && GetLastError() != ERROR_WINHTTP_RESEND_REQUEST)
                return failure(GetLastError());
        }
        if (!received)
            return failure(ERROR_WINHTTP_RESEND_REQUEST);

        BoardAnswer answer;
        DWORD status = 0;
        DWORD statusSize = sizeof status;
        if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                                 WINHTTP_NO_HEADER_INDEX))
            return failure(GetLastError());
        // A length given over the limit is refused before a byte of the body is read.
        DWORD length = 0;
        DWORD lengthSize = sizeof length;
        if (WinHttpQueryHeaders(
                call.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &length, &lengthSize, WINHTTP_NO_HEADER_INDEX) &&
            length > request.maxAnswer)
            return tooLarge(request.maxAnswer);

        if (request.onStream && status == 200)
            return readStream(call.get(), request);

        std::string text;
        char buffer[16384];
        for (;;) {
            if (Clock::now() >= deadline)
                return failure(ERROR_WINHTTP_TIMEOUT);
            setWait(call.get(), left());
            // One byte past the limit is enough to know the answer is over it.
            DWORD wanted = DWORD(std::min(sizeof buffer, request.maxAnswer + 1 - text.size()));
            DWORD got = 0;
            if (!WinHttpReadData(call.get(), buffer, wanted, &got))
                return failure(GetLastError());
            if (got == 0)
                break;
            text.append(buffer, got);
            if (text.size() > request.maxAnswer)
                return tooLarge(request.maxAnswer);
        }
        answer.outcome = BoardAnswer::Outcome::Answered;
        answer.status = int(status);
        answer.body = std::move(text);
        answer.retryAfter =
            headerText(header(call.get(), WINHTTP_QUERY_RETRY_AFTER), MaxHeaderValue);
        return answer;
    }

  private:
    // A stream's body handed on as it comes. WinHTTP gives up a request whose read timed out, so
    // each wait is short and a silence ends the exchange as the board's end would: the reader
    // asks again from where it stopped.
    static BoardAnswer readStream(HINTERNET call, const BoardRequest& request) {
        BoardAnswer answer;
        answer.outcome = BoardAnswer::Outcome::Answered;
        answer.status = 200;
        char buffer[16384];
        for (;;) {
            if (!request.onStream(nullptr, 0))
                return answer;
            setWait(call, int(std::min(request.timeoutSeconds, StreamSilenceSeconds) * 1000));
            DWORD got = 0;
            if (!WinHttpReadData(call, buffer, sizeof buffer, &got)) {
                if (GetLastError() == ERROR_WINHTTP_TIMEOUT)
                    return answer;
                return failure(GetLastError());
            }
            if (got == 0 || !request.onStream(buffer, got))
                return answer;
        }
    }

    // Each wait for the board gets what is left of the exchange's time.
    static void setWait(HINTERNET request, int milliseconds) {
        DWORD wait = DWORD(milliseconds);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
        WinHttpSetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &wait, sizeof wait);
    }
};

} // namespace

std::unique_ptr<BoardClient> makeBoardClient() {
    return std::make_unique<WinHttpBoardClient>();
}
