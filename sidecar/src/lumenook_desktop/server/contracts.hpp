#pragma once
// What the sidecar and the back end exchange during a fill run: the job start, the form payload with
// its screen description, row resolution and the detail check, the per-form report (`LastResult`),
// the issues shown to the preparer, the run events and the screenshot slot and record bodies.
//
// The payload records the Drake layer works from (screens, forms, row resolution, issues) live in
// lumenook_desktop/contracts/; this header adds the run's own requests, reports and events and reads
// and writes all of them.
//
// Answers from the back end are read with `parse<T>` (camelCase keys, snake_case accepted, undeclared
// keys ignored, any missing required key, wrong type or unknown vocabulary value refuses the whole
// answer). Requests and events are written with `to_json`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <common/clock.hpp>
#include <tl/expected.hpp>

#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/issues.hpp"
#include "lumenook_desktop/contracts/rows.hpp"
#include "lumenook_desktop/server/contracts_validation.hpp"

namespace lumenook_desktop::server::contracts {

// Vocabularies (the payloads' own are beside their records).
inline constexpr std::string_view PLATFORM_DRAKE_DESKTOP = "drake_desktop";
const std::vector<std::string>& frame_phases();         // "before", "after", "pause", ... "failed"
const std::vector<std::string>& frame_skip_reasons();   // "window_not_visible", "capture_failed", "upload_failed"

// ---------------------------------------------------------------- job start

struct DesktopJobInitRequest {
    std::string platform{PLATFORM_DRAKE_DESKTOP};
    std::string client_id;
    std::int64_t tax_year = 0;
};

struct DesktopJobInitResponse {
    std::string platform;
    std::string version;
    DesktopClientRef client_ref;
    std::optional<std::string> start_form;
    std::optional<std::int64_t> total_forms;
    std::optional<DesktopCreateReturn> create_return;
    std::optional<std::string> setup_timestep_id;
    bool auto_traverse_popups = false;
    bool supports_skip = false;
};

// ---------------------------------------------------------------- the form queue

struct UiaHealth {
    std::int64_t found = 0;
    std::int64_t absent = 0;
    std::int64_t unreachable = 0;
    std::int64_t instant_failures = 0;
};

// The report of the form worked last, sent with the next form request.
struct LastResult {
    std::string form_code;
    std::int64_t fields_written = 0;
    std::int64_t fields_skipped = 0;
    std::int64_t fields_failed = 0;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    KeyedList<std::string> details;  // control id -> "written", "skipped", "failed: ...", ...
    bool success = true;
    std::vector<std::int64_t> completed_row_indices;
    std::vector<std::string> completed_data_ids;
    std::optional<std::vector<FormIssue>> issues;  // absent for an empty payload
    std::optional<UiaHealth> uia_health;           // absent for an empty payload
    std::optional<std::int64_t> attempt_number;    // only after a failed pass
    bool non_retryable = false;                    // written only when true
    bool exhausted_retries = false;                // written only when true
};

struct DesktopFormRequest {
    std::string platform{PLATFORM_DRAKE_DESKTOP};
    std::string client_id;
    std::int64_t tax_year = 0;
    std::optional<std::string> form_code;  // none: the next pending form
    std::optional<std::string> signal_key;
    std::optional<LastResult> last_result;
    std::vector<std::string> given_up_forms;
    bool capture_timestep = true;
};

struct DesktopScreenRequest {
    std::string platform{PLATFORM_DRAKE_DESKTOP};
    std::string client_id;
    std::int64_t tax_year = 0;
    std::string screen_code;
    std::int64_t form_index = 0;
};

struct DesktopScreenResponse {
    std::string platform;
    std::string form_code;
    std::string form_label;
    std::int64_t form_index = 0;
    DesktopScreen screen;
};

// ---------------------------------------------------------------- row resolution and detail check

struct DesktopResolveRowsRequest {
    std::string platform{PLATFORM_DRAKE_DESKTOP};
    std::string client_id;
    std::int64_t tax_year = 0;
    std::string form_code;
    std::vector<DesktopResolveGroup> groups;
    std::vector<DesktopGridRow> grid_rows;
    std::optional<DesktopDetailCheck> detail_check;
};

// ---------------------------------------------------------------- run events

struct ProgressEvent {
    std::string run_id;
    std::string form_code;
    std::optional<std::string> form_label;
    std::int64_t fields_written = 0;
    std::int64_t fields_skipped = 0;
    std::int64_t fields_failed = 0;
    std::optional<std::string> message;
    lumenook::common::SystemTime timestamp{};
};

struct PauseEvent {
    std::string run_id;
    std::optional<std::string> form_code;
    std::string rule_id;
    std::string label;
    std::string title;
    std::string message_preview;
    std::string user_action;
    lumenook::common::SystemTime timestamp{};
};

struct RunResult {
    std::string run_id;
    std::string state;  // "completed", "completed_with_errors", "failed", "cancelled"
    std::int64_t total_forms = 0;
    std::int64_t total_fields = 0;
    std::int64_t fields_written = 0;
    std::int64_t fields_skipped = 0;
    std::int64_t fields_failed = 0;
    std::vector<std::string> errors;
    Json details = Json::object();
    std::optional<bool> safe_to_advance;
    lumenook::common::SystemTime completed_at{};
};

// In process only: carries a run's diagnosis to the status view.
struct FailureEvent {
    std::string run_id;
    std::string failure_kind;
    std::string message;
    std::optional<std::string> form_code;
    std::optional<std::string> detected_signal;
    std::optional<std::string> expected_signal;
    lumenook::common::SystemTime timestamp{};
};

// The events that are posted to the back end.
using RunEvent = std::variant<ProgressEvent, PauseEvent, RunResult>;
// "ProgressEvent", "PauseEvent" or "RunResult".
std::string_view event_type_name(const RunEvent& event);

// ---------------------------------------------------------------- screenshots

struct ScreenshotSlotRequest {
    std::string timestep_id;
    std::int64_t sequence = 1;  // at least 1
    std::optional<std::string> phase;  // a frame phase; none for a heartbeat frame
};

struct ScreenshotSlot {
    bool enabled = false;  // false: stop capturing for this run
    std::optional<std::string> url;
    std::optional<std::string> content_type;
};

struct ScreenshotRecordRequest {
    std::string timestep_id;
    std::int64_t sequence = 1;
    std::optional<std::string> phase;
    bool uploaded = false;
    std::optional<std::string> skip_reason;
    std::optional<lumenook::common::SystemTime> captured_at;
};

// ---------------------------------------------------------------- reading and writing

// Reads a back-end answer (or, for the two screenshot bodies, checks a request read back from JSON).
// Defined for the types below. Their specialisations are declared here, ahead of every use, so that no
// translation unit (a unity batch included) instantiates the primary template for one of them.
template <class T>
tl::expected<T, ValidationError> parse(const Json& value);
template <>
tl::expected<DesktopJobInitResponse, ValidationError> parse(const Json& value);
template <>
tl::expected<DesktopFormResponse, ValidationError> parse(const Json& value);
template <>
tl::expected<DesktopScreenResponse, ValidationError> parse(const Json& value);
template <>
tl::expected<DesktopResolveRowsResponse, ValidationError> parse(const Json& value);
template <>
tl::expected<ScreenshotSlot, ValidationError> parse(const Json& value);
template <>
tl::expected<ScreenshotSlotRequest, ValidationError> parse(const Json& value);
template <>
tl::expected<ScreenshotRecordRequest, ValidationError> parse(const Json& value);

// Requests: camelCase keys. The form and resolve-rows requests leave out every null member, nested
// ones included; the others write every key.
Json to_json(const DesktopJobInitRequest& request);
Json to_json(const DesktopFormRequest& request);
Json to_json(const DesktopScreenRequest& request);
Json to_json(const DesktopResolveRowsRequest& request);
Json to_json(const ScreenshotSlotRequest& request);
Json to_json(const ScreenshotRecordRequest& request);
Json to_json(const LastResult& result);
// Events: snake_case keys, every field written (empty values as null), no `event_type`.
Json to_json(const ProgressEvent& event);
Json to_json(const PauseEvent& event);
Json to_json(const RunResult& event);
Json to_json(const RunEvent& event);
// A form issue: all eight keys (nulls written) plus `severity`.
Json to_wire(const FormIssue& issue);

// Event times: ISO 8601 in UTC without a zone designator ("2026-07-31T02:58:13.455000");
// with `zone`, a trailing "Z" (a frame's capture time).
std::string iso_time(lumenook::common::SystemTime time, bool zone = false);

}  // namespace lumenook_desktop::server::contracts
