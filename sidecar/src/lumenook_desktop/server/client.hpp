#pragma once
// The sidecar's only way to the back end. A client speaks for one run with that run's short-lived
// automation token (never the preparer's own sign-in), and calls only the QuikPass desktop paths and
// the run's event stream. Answers arrive in a `content` envelope, which is unwrapped and read into the
// records of contracts.hpp. Run events are the one call that is retried.
//
// Request and answer bodies are logged on demand (SIDECAR_LOG_PAYLOADS, read at every call). Logged
// bodies never carry taxpayer identity in the clear: SSN-shaped digit runs and the values of identity
// members (SSN, names, field values, grid cells) are masked. Headers are never logged.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <common/clock.hpp>
#include <common/http_client.hpp>
#include <tl/expected.hpp>

#include "lumenook_desktop/server/contracts.hpp"

namespace lumenook_desktop::server::client {

inline constexpr double TIMEOUT_SECONDS = 30.0;
inline constexpr std::string_view PAYLOAD_LOG_ENV = "SIDECAR_LOG_PAYLOADS";
inline constexpr std::string_view PAYLOAD_LOG_MAX_CHARS_ENV = "SIDECAR_LOG_PAYLOAD_MAX_CHARS";
inline constexpr std::size_t DEFAULT_PAYLOAD_LOG_MAX_CHARS = 20000;
inline constexpr std::size_t MIN_PAYLOAD_LOG_MAX_CHARS = 1000;
inline constexpr std::string_view TERMINAL_EVENT_TYPES[] = {"RunResult", "PauseEvent"};
inline constexpr int MAX_TERMINAL_EVENT_RETRIES = 3;  // attempts in all
inline constexpr double TERMINAL_EVENT_RETRY_DELAY_SECONDS = 0.5;

enum class BackendErrorKind {
    Transport,       // no answer: time-out, refused connection, broken TLS
    HttpStatus,      // an answer of 400 or more; `status` and `body` hold it
    Envelope,        // no `content`, or a `content` that is not an object
    InvalidAnswer,   // the body is not JSON, or its content does not validate
    InvalidRequest,  // the caller's request does not validate; nothing was sent
    TerminalEvent,   // a pause event or result could not be posted; `cause` is the last failure
    Closed,          // the client was closed
};

struct BackendError {
    BackendErrorKind kind = BackendErrorKind::Transport;
    std::string message;
    int status = 0;
    std::string body;
    std::shared_ptr<const BackendError> cause;
};

template <class T>
using Result = tl::expected<T, BackendError>;

// Looks up an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

class BackendClient {
public:
    BackendClient(std::string base_url, std::string automation_token, std::string run_id, std::string platform,
                  std::string client_id, std::int64_t tax_year, std::shared_ptr<lumenook::common::HttpClient> http,
                  std::shared_ptr<lumenook::common::Clock> clock, EnvLookup env = process_environment());

    Result<contracts::DesktopJobInitResponse> job_init();
    Result<contracts::DesktopFormResponse> get_form(std::optional<std::string> form_code = std::nullopt,
                                                    std::optional<contracts::LastResult> last_result = std::nullopt,
                                                    std::optional<std::string> signal_key = std::nullopt,
                                                    bool capture_timestep = true,
                                                    std::vector<std::string> given_up_forms = {});
    Result<contracts::DesktopScreenResponse> get_screen(std::string screen_code, std::int64_t form_index = 0);
    Result<contracts::DesktopResolveRowsResponse> resolve_rows(
        std::string form_code, std::vector<contracts::DesktopResolveGroup> groups,
        std::vector<contracts::DesktopGridRow> grid_rows,
        std::optional<contracts::DesktopDetailCheck> detail_check = std::nullopt);
    Result<contracts::ScreenshotSlot> screenshot_slot(const contracts::ScreenshotSlotRequest& request);
    Result<void> record_screenshot(const contracts::ScreenshotRecordRequest& request);
    // Whether the back end already holds a fresh Form 1040 for the client (false when it does not say).
    Result<bool> check_drake_1040_fresh();
    Result<void> upload_drake_1040(std::string pdf_bytes);
    // Pause events and results get three attempts; a progress event that cannot be posted is only
    // logged and counts as done.
    Result<void> post_event(const contracts::RunEvent& event);
    // Ends the client; later calls fail with BackendErrorKind::Closed.
    void aclose();

    const std::string& base_url() const { return base_url_; }
    const std::string& run_id() const { return run_id_; }

private:
    tl::expected<lumenook::common::HttpResponse, BackendError> send(const std::string& method, const std::string& path,
                                                                    const contracts::Json* body, bool log_bodies);
    Result<contracts::Json> call_json(const std::string& method, const std::string& path,
                                      const contracts::Json* body, bool log_bodies);
    // A request to `path` with the run's headers and time-outs.
    lumenook::common::HttpRequest request_to(const std::string& method, const std::string& path) const;
    tl::expected<lumenook::common::HttpResponse, BackendError> perform(const lumenook::common::HttpRequest& request,
                                                                       const std::string& path);

    std::string base_url_;
    std::string token_;
    std::string run_id_;
    std::string platform_;
    std::string client_id_;
    std::int64_t tax_year_;
    std::shared_ptr<lumenook::common::HttpClient> http_;
    std::shared_ptr<lumenook::common::Clock> clock_;
    EnvLookup env_;
    std::atomic<bool> closed_{false};
};

// ---- payload logging, exposed for the tests of its rules

// SIDECAR_LOG_PAYLOADS trimmed and lower-cased is one of "1", "on", "raw", "yes", "true", "debug".
bool payload_logging_enabled(const EnvLookup& env);
// SIDECAR_LOG_PAYLOAD_MAX_CHARS: unset or empty 20000; a whole number, at least 1000; anything else
// warns and gives 20000.
std::size_t payload_log_limit(const EnvLookup& env);
// A body as it is logged: JSON re-written with sorted keys and identity values masked, other text as
// it is (SSN-shaped digit runs masked in both), cut to `limit` characters.
std::string render_payload(std::string_view body, std::size_t limit);
std::string render_payload(const contracts::Json& body, std::size_t limit);

}  // namespace lumenook_desktop::server::client
