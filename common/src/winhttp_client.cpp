// The HTTP client on WinHTTP, in its asynchronous mode: every operation (send, write, receive, query,
// read) is started, then waited for here against the request's deadline, its stall bound and its stop
// check, so that a time-out or a stop ends a wait at once, whatever the operation was doing.
#include "common/http_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <utility>

#include "common/assign_or_return.hpp"
#include "common/random.hpp"
#include "common/wide_text.hpp"
#include "http_failures.hpp"

namespace lumenook::common {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a stop check is asked while an operation is outstanding.
constexpr std::chrono::milliseconds kStopPoll{20};
// The largest piece written or read at a time.
constexpr std::size_t kPieceBytes = 64 * 1024;

// "<call> failed: 0x<code>", as the Windows backends write a failed call.
std::string call_failed(std::string_view call, DWORD code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
    return std::string(call) + " failed: " + hex;
}

HttpErrorKind kind_of(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return HttpErrorKind::Timeout;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return HttpErrorKind::Connect;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        return HttpErrorKind::InvalidRequest;
    default:
        return HttpErrorKind::Other;
    }
}

HttpError windows_failure(std::string_view call, DWORD code) { return {kind_of(code), call_failed(call, code)}; }
HttpError last_failure(std::string_view call) { return windows_failure(call, GetLastError()); }
HttpError timed_out() { return {HttpErrorKind::Timeout, "Timeout was reached"}; }

DWORD clamped_ms(std::chrono::milliseconds ms) {
    return static_cast<DWORD>(std::clamp<std::int64_t>(ms.count(), 1, std::numeric_limits<int>::max()));
}

// A request body read piece by piece as it is sent: bytes in memory, the caller's own or made here,
// and files streamed from disk.
class Body {
public:
    void add_text(std::string text) {
        const auto size = text.size();
        pieces_.push_back({std::move(text), nullptr, std::nullopt, size});
    }
    void add_borrowed(const std::string& text) { pieces_.push_back({{}, &text, std::nullopt, text.size()}); }
    tl::expected<void, HttpError> add_file(const std::filesystem::path& file) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error || !std::ifstream(file, std::ios::binary)) return tl::unexpected(http_failures::unreadable(file));
        pieces_.push_back({{}, nullptr, file, size});
        return {};
    }

    std::uint64_t size() const {
        std::uint64_t total = 0;
        for (const auto& piece : pieces_) total += piece.size;
        return total;
    }

    // Up to `capacity` next bytes into `out`; 0 once all is read. A file that cannot be read to its
    // size (gone or cut since the request began) is an Io error.
    tl::expected<std::size_t, HttpError> read(char* out, std::size_t capacity) {
        while (current_ < pieces_.size() && offset_ == pieces_[current_].size) next_piece();
        if (current_ == pieces_.size()) return 0;
        const Piece& piece = pieces_[current_];
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, piece.size - offset_));
        if (piece.file) {
            if (!file_.is_open()) file_.open(*piece.file, std::ios::binary);
            if (!file_.read(out, static_cast<std::streamsize>(count))) {
                return tl::unexpected(http_failures::unreadable(*piece.file));
            }
        } else {
            const std::string& text = piece.borrowed ? *piece.borrowed : piece.text;
            std::copy_n(text.data() + offset_, count, out);
        }
        offset_ += count;
        return count;
    }

private:
    struct Piece {
        std::string text;
        const std::string* borrowed = nullptr;  // the caller's bytes instead of `text`
        std::optional<std::filesystem::path> file;
        std::uint64_t size = 0;
    };

    void next_piece() {
        file_.close();
        file_.clear();
        ++current_;
        offset_ = 0;
    }

    std::vector<Piece> pieces_;
    std::size_t current_ = 0;
    std::uint64_t offset_ = 0;
    std::ifstream file_;  // the current piece's file, opened when its turn comes
};

// A name or file name inside a quoted form-data parameter: quotes and line breaks escaped as browsers
// do, so that a name can never end its header line.
std::string quoted_parameter(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out.push_back(c);
    }
    return out;
}

// The multipart/form-data body of `parts` and its Content-Type value. A file part is named by its
// file's base name unless it names itself; a part with a file name and no type is
// application/octet-stream.
tl::expected<std::string, HttpError> add_form(Body& body, const std::vector<MultipartPart>& parts) {
    const std::string boundary = "------------------------" + random_hex(12);
    for (const auto& part : parts) {
        std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                           quoted_parameter(part.name) + "\"";
        std::optional<std::string> filename = part.filename;
        if (!filename && part.file) filename = part.file->filename().string();
        if (filename) head += "; filename=\"" + quoted_parameter(*filename) + "\"";
        if (part.content_type) head += "\r\nContent-Type: " + *part.content_type;
        else if (filename) head += "\r\nContent-Type: application/octet-stream";
        body.add_text(head + "\r\n\r\n");
        if (part.file) {
            if (auto added = body.add_file(*part.file); !added) return tl::unexpected(added.error());
        } else {
            body.add_borrowed(part.data);
        }
        body.add_text("\r\n");
    }
    body.add_text("--" + boundary + "--\r\n");
    return "multipart/form-data; boundary=" + boundary;
}

// What one request shares with WinHTTP's callbacks. WinHTTP may call back on its own threads until the
// request handle has closed (HANDLE_CLOSING is its last call), also after send() has returned, so the
// buffers WinHTTP writes from and reads into live here, held by send() and by the handle both.
struct Completions {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;  // the outstanding operation has completed, or failed
    DWORD error = 0;    // its error; 0 when it succeeded
    DWORD bytes = 0;    // what it wrote, read or found available
    std::vector<char> outgoing = std::vector<char>(kPieceBytes);
    std::vector<char> incoming = std::vector<char>(kPieceBytes);
};

// The request handle's context: its share of the completions, dropped when the handle closes.
using CompletionsHold = std::shared_ptr<Completions>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD info_length) {
    auto* hold = reinterpret_cast<CompletionsHold*>(context);
    if (hold == nullptr) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete hold;
        return;
    }
    DWORD bytes = 0;
    DWORD error = 0;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        bytes = *static_cast<const DWORD*>(info);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        bytes = info_length;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
        if (error == 0) error = ERROR_WINHTTP_INTERNAL_ERROR;
        break;
    default:
        return;
    }
    Completions& completions = **hold;
    {
        const std::lock_guard lock(completions.mutex);
        completions.done = true;
        completions.error = error;
        completions.bytes = bytes;
    }
    completions.changed.notify_all();
}

// One request's WinHTTP handles, closed in reverse order of opening.
struct Handles {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
        if (request) WinHttpCloseHandle(request);
        if (connection) WinHttpCloseHandle(connection);
        if (session) WinHttpCloseHandle(session);
    }
};

// Waits for the outstanding operation against the request's deadline, its stall bound (no byte moved
// for that long) and its stop check.
class Waiter {
public:
    Waiter(const HttpRequest& request, std::shared_ptr<Completions> completions)
        : request_(request), completions_(std::move(completions)), deadline_(SteadyClock::now() + request.timeout),
          last_move_(SteadyClock::now()) {
        if (request.stall_timeout) {
            stall_ = std::chrono::seconds(std::max<std::int64_t>(1, (request.stall_timeout->count() + 999) / 1000));
        }
    }

    // What the operation started by `call` moved, or why it did not complete.
    tl::expected<DWORD, HttpError> wait(std::string_view call) {
        Completions& c = *completions_;
        std::unique_lock lock(c.mutex);
        for (;;) {
            if (c.done) {
                c.done = false;
                if (c.error != 0) return tl::unexpected(windows_failure(call, c.error));
                last_move_ = SteadyClock::now();
                return c.bytes;
            }
            if (request_.abort_requested) {
                lock.unlock();
                const bool stop = request_.abort_requested();
                lock.lock();
                if (stop) return tl::unexpected(http_failures::aborted());
                if (c.done) continue;
            }
            const auto now = SteadyClock::now();
            auto until = deadline_;
            if (stall_) until = std::min(until, last_move_ + *stall_);
            if (now >= until) return tl::unexpected(timed_out());
            if (request_.abort_requested) until = std::min(until, now + kStopPoll);
            c.changed.wait_until(lock, until);
        }
    }

    // `call` started an operation (true) or failed at once; then waits for it.
    tl::expected<DWORD, HttpError> started(std::string_view call, BOOL ok) {
        if (!ok) return tl::unexpected(last_failure(call));
        return wait(call);
    }

private:
    const HttpRequest& request_;
    std::shared_ptr<Completions> completions_;
    SteadyClock::time_point deadline_;
    SteadyClock::time_point last_move_;
    std::optional<SteadyClock::duration> stall_;
};

std::wstring header_lines(const HttpHeaders& headers) {
    std::string lines;
    for (const auto& [name, value] : headers) lines += name + ": " + value + "\r\n";
    return widen(lines);
}

// The status line and headers WinHTTP received, as the response's status and header list.
tl::expected<void, HttpError> read_head(HINTERNET request, HttpResponse& response) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return tl::unexpected(last_failure("WinHttpQueryHeaders"));
    }
    response.status = static_cast<int>(status);
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return tl::unexpected(last_failure("WinHttpQueryHeaders"));
    }
    raw.resize(size / sizeof(wchar_t));
    const std::string text = narrow(raw);
    std::string_view rest(text);
    bool status_line = true;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (std::exchange(status_line, false)) continue;
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
    }
    return {};
}

constexpr wchar_t kUserAgent[] = L"Lumenook Desktop";

// The user's Internet Explorer proxy settings; none set when they cannot be read.
InternetProxySettings current_user_proxy_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    InternetProxySettings out;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return out;
    const auto take = [](LPWSTR text) {
        std::string value = text ? narrow(text) : std::string();
        if (text) GlobalFree(text);
        return value;
    };
    out.auto_detect = config.fAutoDetect != FALSE;
    out.auto_config_url = take(config.lpszAutoConfigUrl);
    out.proxy = take(config.lpszProxy);
    out.bypass = take(config.lpszProxyBypass);
    return out;
}

// The proxy for `url` as the settings' auto-config script or proxy detection answers it: a server list
// and its bypass list, or empty for a direct connection; none when the settings name neither or the
// lookup fails. The lookup runs on a session of its own, synchronous as the call needs, bounded by
// the connect time-out.
std::optional<InternetProxySettings> proxy_for_url(const InternetProxySettings& settings, const std::wstring& url,
                                                   DWORD timeout_ms) {
    if (!settings.auto_detect && settings.auto_config_url.empty()) return std::nullopt;
    HINTERNET lookup = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0);
    if (!lookup) return std::nullopt;
    const int ms = static_cast<int>(timeout_ms);
    WinHttpSetTimeouts(lookup, ms, ms, ms, ms);
    const std::wstring script = widen(settings.auto_config_url);
    WINHTTP_AUTOPROXY_OPTIONS auto_proxy{};
    if (settings.auto_detect) {
        auto_proxy.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        auto_proxy.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
        auto_proxy.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        auto_proxy.lpszAutoConfigUrl = script.c_str();
    }
    // The script's server may ask who we are; the user's own sign-in answers it.
    auto_proxy.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    std::optional<InternetProxySettings> out;
    if (WinHttpGetProxyForUrl(lookup, url.c_str(), &auto_proxy, &found)) {
        out.emplace();
        if (found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && found.lpszProxy) {
            out->proxy = narrow(found.lpszProxy);
            if (found.lpszProxyBypass) out->bypass = narrow(found.lpszProxyBypass);
        }
    }
    if (found.lpszProxy) GlobalFree(found.lpszProxy);
    if (found.lpszProxyBypass) GlobalFree(found.lpszProxyBypass);
    WinHttpCloseHandle(lookup);
    return out;
}

// The session of one request to `url`. Each request has a session of its own, so the proxy is the
// session's: the system's automatic mode, or a named proxy (or none) as the settings, or their script
// for this address, say. Where the script cannot be had or run, the settings' server list stands.
tl::expected<HINTERNET, HttpError> open_session(const WinHttpOptions& options, const std::wstring& url,
                                                DWORD lookup_timeout_ms) {
    InternetProxySettings settings;
    if (options.proxy_settings) {
        settings = *options.proxy_settings;
    } else {
        HINTERNET session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session) return session;
        // Before Windows 8.1 the mode is unknown (the call refuses its argument): the user's settings.
        if (GetLastError() != ERROR_INVALID_PARAMETER) return tl::unexpected(last_failure("WinHttpOpen"));
        settings = current_user_proxy_settings();
    }
    if (auto for_url = proxy_for_url(settings, url, lookup_timeout_ms)) settings = std::move(*for_url);
    const std::wstring proxy = widen(settings.proxy);
    const std::wstring bypass = widen(settings.bypass);
    HINTERNET session =
        proxy.empty() ? WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                      : WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                    bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), WINHTTP_FLAG_ASYNC);
    if (!session) return tl::unexpected(last_failure("WinHttpOpen"));
    return session;
}

class WinHttpClient final : public HttpClient {
public:
    explicit WinHttpClient(WinHttpOptions options) : options_(std::move(options)) {}

    tl::expected<HttpResponse, HttpError> send(const HttpRequest& request) override {
        const std::wstring url = widen(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
            static_cast<DWORD>(-1);
        if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
            return tl::unexpected(HttpError{HttpErrorKind::InvalidRequest, call_failed("WinHttpCrackUrl", GetLastError())});
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        target = target.substr(0, target.find(L'#'));  // a fragment stays with the client
        if (target.empty()) target = L"/";

        Body body;
        HttpHeaders headers = request.headers;
        if (!request.multipart.empty()) {
            LUMENOOK_ASSIGN_OR_RETURN(auto content_type, add_form(body, request.multipart));
            headers.emplace_back("Content-Type", std::move(content_type));
        } else if (request.body_file) {
            if (auto added = body.add_file(*request.body_file); !added) return tl::unexpected(added.error());
        } else if (request.method != "GET" && request.method != "HEAD") {
            body.add_borrowed(request.body);
        }
        const std::uint64_t body_size = body.size();
        if (body_size > std::numeric_limits<DWORD>::max()) {
            return tl::unexpected(HttpError{HttpErrorKind::InvalidRequest, "the request body is larger than 4 GiB"});
        }

        Handles h;
        // The resolve and connect steps (and a proxy script's lookup) are bounded by the connect
        // time-out; every other step by the whole request's, which the waits below keep exactly.
        const DWORD connect_ms = clamped_ms(std::min(request.connect_timeout, request.timeout));
        const DWORD total_ms = clamped_ms(request.timeout);
        auto opened = open_session(options_, url, connect_ms);
        if (!opened) return tl::unexpected(opened.error());
        h.session = *opened;
        if (!WinHttpSetTimeouts(h.session, static_cast<int>(connect_ms), static_cast<int>(connect_ms),
                                static_cast<int>(total_ms), static_cast<int>(total_ms))) {
            return tl::unexpected(last_failure("WinHttpSetTimeouts"));
        }
        h.connection = WinHttpConnect(h.session, host.c_str(), parts.nPort, 0);
        if (!h.connection) return tl::unexpected(last_failure("WinHttpConnect"));
        const std::wstring method = widen(request.method);
        h.request = WinHttpOpenRequest(h.connection, method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
        if (!h.request) return tl::unexpected(last_failure("WinHttpOpenRequest"));

        // No redirects followed, no cookies kept, no credentials offered on a challenge, and the
        // connection closed with the request (each request has a session of its own, so a connection
        // kept open could never be used again).
        DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION |
                         WINHTTP_DISABLE_KEEP_ALIVE;
        if (!WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
            return tl::unexpected(last_failure("WinHttpSetOption"));
        }

        // From here the handle holds a share of the completions, given up in its closing callback.
        auto completions = std::make_shared<Completions>();
        auto* hold = new CompletionsHold(completions);
        auto context = reinterpret_cast<DWORD_PTR>(hold);
        if (!WinHttpSetOption(h.request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
            const auto failure = last_failure("WinHttpSetOption");
            delete hold;
            return tl::unexpected(failure);
        }
        if (WinHttpSetStatusCallback(h.request, on_status,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            const auto failure = last_failure("WinHttpSetStatusCallback");
            delete hold;
            return tl::unexpected(failure);
        }

        const std::wstring header_text = header_lines(headers);
        if (!header_text.empty() &&
            !WinHttpAddRequestHeaders(h.request, header_text.c_str(), static_cast<DWORD>(header_text.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD)) {
            return tl::unexpected(last_failure("WinHttpAddRequestHeaders"));
        }

        Waiter waiter(request, completions);
        const auto sent = waiter.started("WinHttpSendRequest",
                                         WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                            WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(body_size),
                                                            context));
        if (!sent) return tl::unexpected(sent.error());
        for (;;) {
            LUMENOOK_ASSIGN_OR_RETURN(const std::size_t count, body.read(completions->outgoing.data(), kPieceBytes));
            if (count == 0) break;
            const auto written = waiter.started(
                "WinHttpWriteData",
                WinHttpWriteData(h.request, completions->outgoing.data(), static_cast<DWORD>(count), nullptr));
            if (!written) return tl::unexpected(written.error());
        }
        const auto received = waiter.started("WinHttpReceiveResponse", WinHttpReceiveResponse(h.request, nullptr));
        if (!received) return tl::unexpected(received.error());

        HttpResponse response;
        if (auto head = read_head(h.request, response); !head) return tl::unexpected(head.error());
        if (request.on_head && !request.on_head(response)) return tl::unexpected(http_failures::aborted());
        for (;;) {
            LUMENOOK_ASSIGN_OR_RETURN(const DWORD available,
                                      waiter.started("WinHttpQueryDataAvailable",
                                                     WinHttpQueryDataAvailable(h.request, nullptr)));
            if (available == 0) break;
            const auto want = static_cast<DWORD>(std::min<std::size_t>(available, kPieceBytes));
            LUMENOOK_ASSIGN_OR_RETURN(const DWORD read,
                                      waiter.started("WinHttpReadData",
                                                     WinHttpReadData(h.request, completions->incoming.data(), want, nullptr)));
            if (read == 0) break;
            const std::string_view chunk(completions->incoming.data(), read);
            if (!request.on_body) {
                response.body.append(chunk);
            } else if (!request.on_body(chunk)) {
                return tl::unexpected(http_failures::aborted());
            }
        }
        return response;
    }

private:
    WinHttpOptions options_;
};

}  // namespace

std::shared_ptr<HttpClient> make_winhttp_http_client(WinHttpOptions options) {
    return std::make_shared<WinHttpClient>(std::move(options));
}

bool winhttp_has_automatic_proxy() {
    HINTERNET session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    WinHttpCloseHandle(session);
    return true;
}

std::shared_ptr<HttpClient> make_http_client() { return make_winhttp_http_client(); }

}  // namespace lumenook::common
