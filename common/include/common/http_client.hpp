#pragma once
// Outgoing HTTP(S): libcurl on Linux, WinHTTP on Windows, one contract for both. Every request carries
// explicit time-outs and never follows a redirect (a redirect could resend credentials to another
// host). Failures to get an answer at all are values; any answer, whatever its status, is a response.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook::common {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
    std::string name;
    std::string data;                          // used when `file` is empty
    std::optional<std::filesystem::path> file; // streamed from disk when set
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
};

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    // PUT/POST the contents of this file instead of `body` (streamed, not loaded).
    std::optional<std::filesystem::path> body_file;
    // A multipart/form-data body instead of `body`.
    std::vector<MultipartPart> multipart;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds timeout{30'000};
    // Ends the transfer (a Timeout) when no byte moved either way for this long; none: no such bound.
    // Counted in whole seconds, rounded up.
    std::optional<std::chrono::milliseconds> stall_timeout;

    // Streaming, all optional. `on_head` gets the status and headers once they are in, before any of
    // the body (for an answer without a body, when the transfer ends). With `on_body` the body arrives
    // in chunks as it is received and `HttpResponse::body` stays empty. `abort_requested` is asked
    // while the transfer runs, waits for the connection and the first byte included. A false from
    // either callback, or a true from `abort_requested`, ends the transfer with an Aborted error.
    std::function<bool(const HttpResponse& head)> on_head;
    std::function<bool(std::string_view chunk)> on_body;
    std::function<bool()> abort_requested;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;  // names as received
    std::string body;

    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

enum class HttpErrorKind { Timeout, Connect, InvalidRequest, Io, Aborted, Other };

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    std::string message;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual tl::expected<HttpResponse, HttpError> send(const HttpRequest& request) = 0;
};

#ifdef _WIN32
// The user's Internet Explorer proxy settings (the "LAN settings" of Internet Options) as far as the
// client follows them: detect the proxy (WPAD), a proxy auto-config script's address, a proxy server
// list ("host:port" or "http=host:port;https=host:port") and its bypass list ("<local>;*.example.com").
struct InternetProxySettings {
    bool auto_detect = false;
    std::string auto_config_url;
    std::string proxy;
    std::string bypass;
};

struct WinHttpOptions {
    // Unset: the system's own proxy settings (WinHTTP's automatic proxy mode: the user's settings,
    // their auto-config script and WPAD, as Windows 8.1 and later apply them), and on a system without
    // that mode the user's Internet Explorer settings as read at each request. Set: these settings.
    std::optional<InternetProxySettings> proxy_settings;
};

// The WinHTTP client. Thread-safe: each call opens its own session. A failed WinHTTP call is an error
// value naming the call and its error code ("WinHttpSendRequest failed: 0x00002efd").
std::shared_ptr<HttpClient> make_winhttp_http_client(WinHttpOptions options = {});

// Whether this system's WinHTTP takes the automatic proxy mode (Windows 8.1 and later).
bool winhttp_has_automatic_proxy();
#else
// The libcurl client. Thread-safe: each call uses its own easy handle. libcurl is loaded when the first
// request is sent, not when the program starts; when it cannot be loaded, every send answers an Other
// error that names the library.
std::shared_ptr<HttpClient> make_curl_http_client();
#endif

// The platform's client: libcurl on Linux, WinHTTP on Windows.
std::shared_ptr<HttpClient> make_http_client();

// Convenience for the common JSON call.
HttpRequest json_request(std::string method, std::string url, std::string body = {});

}  // namespace lumenook::common
