#include "lumenook_desktop/server/client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include <common/http_status.hpp>
#include <common/json.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/config.hpp"

namespace lumenook_desktop::server::client {

namespace common = lumenook::common;
using contracts::Json;

namespace {

const logging::Logger& logger() {
    static const logging::Logger instance("lumenook_desktop.server.client");
    return instance;
}

constexpr std::string_view DESKTOP = "/api/ext/quikpass/desktop/";

std::string trimmed_lower(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    std::string out(s.substr(first, last - first + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// ---- masking

constexpr std::string_view MASK = "***";
constexpr std::string_view SSN_MASK = "***-**-****";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of an SSN-shaped run starting at `i`, or 0: nine digits with at most one separator (a hyphen,
// a blank, a point, a slash or an en dash) between any two of them, however the groups fall (123-45-6789,
// 123 45 6789, 123-45-678 9, 12-3456789). The run must not touch other digits.
std::size_t ssn_run_at(std::string_view s, std::size_t i) {
    if (i > 0 && is_digit(s[i - 1])) return 0;
    static constexpr std::string_view kEnDash = "\xE2\x80\x93";
    std::size_t j = i;
    for (int digits = 0; digits < 9; ++digits) {
        if (digits > 0 && j < s.size()) {
            if (s[j] == '-' || s[j] == ' ' || s[j] == '.' || s[j] == '/') {
                ++j;
            } else if (s.substr(j, kEnDash.size()) == kEnDash) {
                j += kEnDash.size();
            }
        }
        if (j >= s.size() || !is_digit(s[j])) return 0;
        ++j;
    }
    if (j < s.size() && is_digit(s[j])) return 0;
    return j - i;
}

std::string mask_ssn_runs(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const auto n = is_digit(s[i]) ? ssn_run_at(s, i) : 0; n > 0) {
            out += SSN_MASK;
            i += n;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The members whose values are shown in a logged payload: ids, locators, states, counts and mapping ids,
// which say what the run did without saying whose return it was. Every other value is masked, so a key
// the list does not know (a new member, "spouseSsn", "clientName", a "message" quoting a field) can never
// leak a taxpayer value.
bool is_structural_key(std::string_view key) {
    static const std::set<std::string, std::less<>> keys{
        // ids
        "id", "run_id", "client_id", "data_id", "timestep_id", "setup_timestep_id", "rule_id", "signal_key",
        "source_data_ids", "completed_data_ids", "schema_version", "version", "platform",
        // locators
        "locator", "type", "control_type", "tab_aid", "main_form_tab_aid", "form_code", "screen_code",
        "parent_screen_code", "nav_target",
        // states
        "state", "status", "phase", "kind", "severity", "tier", "mode", "action", "outcome", "reason",
        "skip_reason", "list_type", "return_type", "content_type",
        // counts
        "sequence", "attempt_number", "total_forms", "total_fields", "fields_written", "fields_skipped",
        "fields_failed", "row_index", "target_row_index", "col_index", "match_col_index", "verify_col_index",
        "match_fallback_col_index", "completed_row_indices", "form_index", "tax_year",
        // mapping ids
        "mapping_id", "match_field", "verify_field", "match_fallback_field", "detail_match_fields",
        "detail_verify_fields", "extra_identity_columns"};
    return keys.count(contracts::snake_case(key)) > 0;
}

// The members that hold a locator of a control: {"type": "automationId", "value": <AutomationId>}.
bool is_locator_key(std::string_view key) {
    static const std::set<std::string, std::less<>> keys{"locator", "nav_target", "grid",      "detail_open",  "save",
                                                         "open",    "launch",     "k199_link", "next_instance"};
    return keys.count(contracts::snake_case(key)) > 0;
}

// A locator: under a member that holds one, its type "automationId" and its value and nothing else. A
// field value that only carries "type": "automationId" beside it is data like any other.
bool is_locator(const Json& value, std::string_view key) {
    return is_locator_key(key) && value.is_object() && value.size() == 2 && value.contains("value") &&
           value.contains("type") && value.at("type") == contracts::LOCATOR_AUTOMATION_ID;
}

// Sorted keys (nlohmann::json keeps its members ordered by name). A text or number is shown only under a
// structural key, and even there without SSN-shaped runs; array items take their array's key. Booleans
// and nulls are shown. `key` is the member `value` sits under (empty at the top).
nlohmann::json masked_sorted(const Json& value, bool structural, std::string_view key = {}) {
    if (value.is_object()) {
        // A locator's "value" is an AutomationId, not data.
        const bool locator = is_locator(value, key);
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : value.items())
            out[k] = masked_sorted(v, is_structural_key(k) || (locator && k == "value"), k);
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : value) out.push_back(masked_sorted(v, structural, key));
        return out;
    }
    if (value.is_string()) return structural ? nlohmann::json(mask_ssn_runs(value.get<std::string>())) : nlohmann::json(MASK);
    if (value.is_number()) {
        if (!structural) return MASK;
        const auto text = value.dump();
        if (mask_ssn_runs(text) != text) return SSN_MASK;
        return nlohmann::json::parse(text);
    }
    return nlohmann::json::parse(value.dump());  // null, booleans
}

std::string truncated(std::string text, std::size_t limit) {
    // Characters, not bytes: count UTF-8 lead bytes.
    std::size_t chars = 0;
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == limit) cut = i;
        ++chars;
    }
    if (chars <= limit) return text;
    text.resize(cut);
    return text + "...<truncated " + std::to_string(chars - limit) + " chars>";
}

void log_request_body(const EnvLookup& env, std::string_view path, const Json& body) {
    if (!payload_logging_enabled(env)) return;
    logger().info("BackendClient payload request endpoint={} body={}", path, render_payload(body, payload_log_limit(env)));
}

void log_response_body(const EnvLookup& env, std::string_view path, const common::HttpResponse& response) {
    if (!payload_logging_enabled(env)) return;
    logger().info("BackendClient payload response endpoint={} status={} body={}", path, response.status,
                  render_payload(std::string_view(response.body), payload_log_limit(env)));
}

BackendError failure(BackendErrorKind kind, std::string message) {
    BackendError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

BackendError status_error(std::string_view path, const common::HttpResponse& response) {
    BackendError e;
    e.kind = BackendErrorKind::HttpStatus;
    e.message = fmt::format("Backend answered {} for {}", common::http_status_display(response.status), path);
    e.status = response.status;
    e.body = response.body;
    return e;
}

bool is_terminal(std::string_view type) {
    return std::find(std::begin(TERMINAL_EVENT_TYPES), std::end(TERMINAL_EVENT_TYPES), type) !=
           std::end(TERMINAL_EVENT_TYPES);
}

template <class T>
Result<T> validated(Result<Json> content) {
    if (!content) return tl::unexpected(content.error());
    auto parsed = contracts::parse<T>(*content);
    if (!parsed) return tl::unexpected(failure(BackendErrorKind::InvalidAnswer, parsed.error().message()));
    return std::move(*parsed);
}

std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

EnvLookup process_environment() { return config::process_environment(); }

bool payload_logging_enabled(const EnvLookup& env) {
    const auto v = env(PAYLOAD_LOG_ENV);
    if (!v) return false;
    static const std::set<std::string, std::less<>> on{"1", "on", "raw", "yes", "true", "debug"};
    return on.count(trimmed_lower(*v)) > 0;
}

std::size_t payload_log_limit(const EnvLookup& env) {
    const auto v = env(PAYLOAD_LOG_MAX_CHARS_ENV);
    if (!v || v->empty()) return DEFAULT_PAYLOAD_LOG_MAX_CHARS;
    const std::string t = trimmed_lower(*v);
    std::size_t digits_from = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    const bool whole = t.size() > digits_from && t.size() - digits_from <= 18 &&
                       std::all_of(t.begin() + static_cast<std::ptrdiff_t>(digits_from), t.end(), is_digit);
    if (!whole) {
        logger().warning("Invalid {}={}; using default {}", PAYLOAD_LOG_MAX_CHARS_ENV, contracts::quote_value(*v),
                         DEFAULT_PAYLOAD_LOG_MAX_CHARS);
        return DEFAULT_PAYLOAD_LOG_MAX_CHARS;
    }
    const long long n = std::stoll(t);
    return n < static_cast<long long>(MIN_PAYLOAD_LOG_MAX_CHARS) ? MIN_PAYLOAD_LOG_MAX_CHARS
                                                                  : static_cast<std::size_t>(n);
}

std::string render_payload(const Json& body, std::size_t limit) {
    return truncated(masked_sorted(body, false).dump(), limit);
}

std::string render_payload(std::string_view body, std::size_t limit) {
    auto parsed = common::parse_ordered_json(body);
    if (!parsed) return truncated(mask_ssn_runs(body), limit);
    return render_payload(*parsed, limit);
}

// ---------------------------------------------------------------- the client

BackendClient::BackendClient(std::string base_url, std::string automation_token, std::string run_id,
                             std::string platform, std::string client_id, std::int64_t tax_year,
                             std::shared_ptr<common::HttpClient> http, std::shared_ptr<common::Clock> clock,
                             EnvLookup env)
    : base_url_(strip_trailing_slashes(std::move(base_url))),
      token_(std::move(automation_token)),
      run_id_(std::move(run_id)),
      platform_(std::move(platform)),
      client_id_(std::move(client_id)),
      tax_year_(tax_year),
      http_(std::move(http)),
      clock_(std::move(clock)),
      env_(std::move(env)) {}

common::HttpRequest BackendClient::request_to(const std::string& method, const std::string& path) const {
    common::HttpRequest request;
    request.method = method;
    request.url = base_url_ + path;
    request.headers = {{"Authorization", "Bearer " + token_}, {"X-Run-Id", run_id_}};
    const auto timeout = std::chrono::milliseconds(static_cast<long long>(TIMEOUT_SECONDS * 1000));
    request.connect_timeout = timeout;
    request.timeout = timeout;
    return request;
}

tl::expected<common::HttpResponse, BackendError> BackendClient::perform(const common::HttpRequest& request,
                                                                       const std::string& path) {
    if (closed_) return tl::unexpected(failure(BackendErrorKind::Closed, "BackendClient is closed"));
    auto response = http_->send(request);
    if (!response) {
        return tl::unexpected(failure(BackendErrorKind::Transport,
                                      fmt::format("Backend request to {} failed: {}", path, response.error().message)));
    }
    return std::move(*response);
}

tl::expected<common::HttpResponse, BackendError> BackendClient::send(const std::string& method,
                                                                    const std::string& path, const Json* body,
                                                                    bool log_bodies) {
    common::HttpRequest request = request_to(method, path);
    request.headers.emplace_back("Content-Type", "application/json");
    if (body) {
        request.body = body->dump();
        if (log_bodies) log_request_body(env_, path, *body);
    }
    auto response = perform(request, path);
    if (response && log_bodies) log_response_body(env_, path, *response);
    return response;
}

Result<Json> BackendClient::call_json(const std::string& method, const std::string& path, const Json* body,
                                      bool log_bodies) {
    auto response = send(method, path, body, log_bodies);
    if (!response) return tl::unexpected(response.error());
    if (response->status >= 400) return tl::unexpected(status_error(path, *response));
    // An object that names a key twice has no one meaning: "the last one wins" would let a second
    // value slip past whatever read the first.
    auto parsed = common::parse_ordered_json(response->body, {.refuse_duplicate_keys = true});
    if (!parsed) {
        return tl::unexpected(failure(BackendErrorKind::InvalidAnswer, "Backend response is not JSON: " + parsed.error().message));
    }
    const auto it = parsed->is_object() ? parsed->find("content") : parsed->end();
    if (it == parsed->end() || it->is_null()) {
        return tl::unexpected(failure(BackendErrorKind::Envelope, "Backend response missing content envelope"));
    }
    if (!it->is_object()) {
        return tl::unexpected(failure(BackendErrorKind::Envelope, "Backend response content must be an object"));
    }
    return Json(*it);
}

Result<contracts::DesktopJobInitResponse> BackendClient::job_init() {
    const Json body = contracts::to_json(contracts::DesktopJobInitRequest{platform_, client_id_, tax_year_});
    return validated<contracts::DesktopJobInitResponse>(
        call_json("POST", std::string(DESKTOP) + "job-init/", &body, true));
}

Result<contracts::DesktopFormResponse> BackendClient::get_form(std::optional<std::string> form_code,
                                                               std::optional<contracts::LastResult> last_result,
                                                               std::optional<std::string> signal_key,
                                                               bool capture_timestep,
                                                               std::vector<std::string> given_up_forms) {
    contracts::DesktopFormRequest request{platform_,
                                          client_id_,
                                          tax_year_,
                                          std::move(form_code),
                                          std::move(signal_key),
                                          std::move(last_result),
                                          std::move(given_up_forms),
                                          capture_timestep};
    const Json body = contracts::to_json(request);
    return validated<contracts::DesktopFormResponse>(call_json("POST", std::string(DESKTOP) + "form/", &body, true));
}

Result<contracts::DesktopScreenResponse> BackendClient::get_screen(std::string screen_code, std::int64_t form_index) {
    const Json body = contracts::to_json(
        contracts::DesktopScreenRequest{platform_, client_id_, tax_year_, std::move(screen_code), form_index});
    return validated<contracts::DesktopScreenResponse>(
        call_json("POST", std::string(DESKTOP) + "screen/", &body, true));
}

Result<contracts::DesktopResolveRowsResponse> BackendClient::resolve_rows(
    std::string form_code, std::vector<contracts::DesktopResolveGroup> groups,
    std::vector<contracts::DesktopGridRow> grid_rows, std::optional<contracts::DesktopDetailCheck> detail_check) {
    const Json body = contracts::to_json(contracts::DesktopResolveRowsRequest{
        platform_, client_id_, tax_year_, std::move(form_code), std::move(groups), std::move(grid_rows),
        std::move(detail_check)});
    return validated<contracts::DesktopResolveRowsResponse>(
        call_json("POST", std::string(DESKTOP) + "resolve-rows/", &body, true));
}

Result<contracts::ScreenshotSlot> BackendClient::screenshot_slot(const contracts::ScreenshotSlotRequest& request) {
    const Json body = contracts::to_json(request);
    if (auto checked = contracts::parse<contracts::ScreenshotSlotRequest>(body); !checked) {
        return tl::unexpected(failure(BackendErrorKind::InvalidRequest, checked.error().message()));
    }
    return validated<contracts::ScreenshotSlot>(
        call_json("POST", std::string(DESKTOP) + "screenshot-slot/", &body, false));
}

Result<void> BackendClient::record_screenshot(const contracts::ScreenshotRecordRequest& request) {
    const Json body = contracts::to_json(request);
    if (auto checked = contracts::parse<contracts::ScreenshotRecordRequest>(body); !checked) {
        return tl::unexpected(failure(BackendErrorKind::InvalidRequest, checked.error().message()));
    }
    const std::string path = std::string(DESKTOP) + "screenshot/";
    auto response = send("POST", path, &body, false);
    if (!response) return tl::unexpected(response.error());
    if (response->status >= 400) return tl::unexpected(status_error(path, *response));
    return {};
}

Result<bool> BackendClient::check_drake_1040_fresh() {
    auto content = call_json("GET", std::string(DESKTOP) + "drake-1040/status/", nullptr, false);
    if (!content) return tl::unexpected(content.error());
    const auto it = content->find("fresh");
    if (it == content->end() || it->is_null()) return false;
    if (!it->is_boolean()) {
        return tl::unexpected(failure(BackendErrorKind::InvalidAnswer, "Backend response fresh must be a boolean"));
    }
    return it->get<bool>();
}

Result<void> BackendClient::upload_drake_1040(std::string pdf_bytes) {
    const std::string path = std::string(DESKTOP) + "drake-1040/";
    // No JSON content type here: the body is multipart.
    common::HttpRequest request = request_to("POST", path);
    request.multipart.push_back({"file", std::move(pdf_bytes), std::nullopt, "drake_1040.pdf", "application/pdf"});
    auto response = perform(request, path);
    if (!response) return tl::unexpected(response.error());
    if (response->status >= 400) return tl::unexpected(status_error(path, *response));
    return {};
}

Result<void> BackendClient::post_event(const contracts::RunEvent& event) {
    const std::string type(contracts::event_type_name(event));
    const std::string path = "/api/desktop/runs/" + run_id_ + "/events/";
    Json body = contracts::to_json(event);
    body["event_type"] = type;
    const bool terminal = is_terminal(type);
    const int attempts = terminal ? MAX_TERMINAL_EVENT_RETRIES : 1;

    logger().info("Posting {} event for run {}", type, run_id_);
    log_request_body(env_, path, body);
    BackendError last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        auto response = send("POST", path, &body, false);
        if (response) log_response_body(env_, path, *response);
        if (response && response->status < 400) {
            logger().info("Posted {} event for run {}", type, run_id_);
            return {};
        }
        last = response ? status_error(path, *response) : response.error();
        if (attempt < attempts) {
            logger().warning("Failed to post {} event for run {} (attempt {}/{}): {}", type, run_id_, attempt, attempts,
                             last.message);
            clock_->sleep_for(std::chrono::duration_cast<common::Duration>(
                std::chrono::duration<double>(TERMINAL_EVENT_RETRY_DELAY_SECONDS * attempt)));
        }
    }
    if (!terminal) {
        logger().warning("Failed to post non-terminal event to backend for run {}: {}", run_id_, last.message);
        return {};
    }
    BackendError error = failure(BackendErrorKind::TerminalEvent, "Failed to post terminal event " + type + " for run " + run_id_);
    error.cause = std::make_shared<const BackendError>(std::move(last));
    return tl::unexpected(std::move(error));
}

void BackendClient::aclose() { closed_ = true; }

}  // namespace lumenook_desktop::server::client
