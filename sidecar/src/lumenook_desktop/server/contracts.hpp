#pragma once
// What the sidecar and the back end exchange during a fill run: the job start, the form payload with
// its screen description, row resolution and the detail check, the per-form report (`LastResult`),
// the issues shown to the preparer, the run events and the screenshot slot and record bodies.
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

#include "lumenook_desktop/server/contracts_validation.hpp"

namespace lumenook_desktop::server::contracts {

// Vocabularies.
inline constexpr std::string_view PLATFORM_DRAKE_DESKTOP = "drake_desktop";
inline constexpr std::string_view LOCATOR_AUTOMATION_ID = "automationId";
inline constexpr std::string_view RETURN_TYPE_INDIVIDUAL_1040 = "individual_1040";
const std::vector<std::string>& control_types();        // "Edit", "Spinner", "ComboBox", "CheckBox", "RadioButton"
const std::vector<std::string>& record_list_modes();    // "existing_forms", "grid_detail", "inline_grid"
const std::vector<std::string>& row_actions();          // "open_existing", "create_new"
const std::vector<std::string>& detail_field_kinds();   // "id", "name", "date", "other"
const std::vector<std::string>& detail_match_tiers();   // "id", "name", "account", "id_changed", "local"
const std::vector<std::string>& frame_phases();         // "before", "after", "pause", ... "failed"
const std::vector<std::string>& frame_skip_reasons();   // "window_not_visible", "capture_failed", "upload_failed"

// ---------------------------------------------------------------- job start

struct DesktopJobInitRequest {
    std::string platform{PLATFORM_DRAKE_DESKTOP};
    std::string client_id;
    std::int64_t tax_year = 0;
};

struct DesktopClientRef {
    std::optional<std::string> ssn;
    std::optional<std::string> last_name;
};

struct DesktopCreateReturn {
    std::string ssn;
    std::string first_name;
    std::optional<std::string> middle_initial;
    std::string last_name;
    std::int64_t tax_year = 0;
    std::string return_type{RETURN_TYPE_INDIVIDUAL_1040};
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

// ---------------------------------------------------------------- screens

struct DesktopLocator {
    std::string type{LOCATOR_AUTOMATION_ID};
    std::string value;  // the AutomationId
};

struct DesktopControl {
    DesktopLocator locator;
    std::string control_type;
    bool optional = false;
};

struct DesktopGridIdentityColumn {
    std::int64_t col_index = 0;
    std::string field;
    std::optional<std::string> normalize;
    bool blank_is_identity = false;
};

struct DesktopRecordListConfig {
    std::string mode;
    DesktopLocator grid;
    std::optional<DesktopLocator> detail_open;
    std::optional<DesktopLocator> save;
    std::string new_row_label = "New Record";
    std::int64_t match_col_index = 0;
    std::string match_field;
    std::string match_normalize = "name";
    std::optional<std::int64_t> match_fallback_col_index;
    std::optional<std::string> match_fallback_field;
    std::optional<std::string> match_fallback_normalize;
    std::optional<std::int64_t> verify_col_index;
    std::optional<std::string> verify_field;
    std::optional<std::string> verify_normalize;
    std::string verify_role = "identity";
    std::vector<DesktopGridIdentityColumn> extra_identity_columns;
    std::vector<std::string> detail_match_fields;
    std::vector<std::string> detail_verify_fields;
    // Whether `detailVerifyFields` was in the received object at all, even as an empty list.
    bool detail_verify_fields_given = false;
    std::string window_title_contains = "Existing Forms List";
};

// The older record-list description.
struct DesktopDedupConfig {
    DesktopLocator grid;
    DesktopLocator open;
    std::string new_row_label = "New Record";
    std::int64_t match_col_index = 2;
    std::string match_field;
    std::string match_normalize = "name";
    std::optional<std::string> verify_field;
    std::optional<std::string> verify_normalize;
};

struct DesktopSubScreen {
    DesktopLocator launch;
    std::optional<std::string> signal_key;
    KeyedList<DesktopControl> fields;  // by mapping id
    std::optional<DesktopLocator> k199_link;
};

struct DesktopScreen {
    std::string tab_aid = "NEWTAB_PER_0";
    std::optional<std::string> main_form_tab_aid;
    DesktopLocator nav_target;
    std::optional<std::string> signal_key;
    bool is_grid = false;
    std::optional<DesktopLocator> next_instance;
    std::optional<DesktopRecordListConfig> record_list;
    std::optional<DesktopDedupConfig> dedup;
    KeyedList<DesktopSubScreen> sub_screens;
    KeyedList<DesktopControl> fields;  // by mapping id
    KeyedList<DesktopScreen> parent_screens;  // by screen code
};

// ---------------------------------------------------------------- forms

struct DesktopFieldValue {
    std::string mapping_id;
    std::string value;
    bool override_if_filled = false;
};

struct DesktopFieldGroup {
    std::optional<std::string> data_id;
    std::vector<DesktopFieldValue> fields;
    KeyedList<std::vector<DesktopFieldValue>> sub_screens;
    std::vector<std::string> source_data_ids;
    std::optional<std::string> parent_screen_code;
    std::vector<DesktopFieldValue> parent_identity;
};

// The kinds of form issue; `wire_name` gives "drake_needs_data", "value_rejected", ...
enum class FormIssueKind { DrakeNeedsData, ValueRejected, NotInDrakeList, FormGivenUp, RecordRefused, SkippedByYou };
std::string_view wire_name(FormIssueKind kind);

// A note for the preparer about a form, optionally about one record of it.
struct FormIssue {
    FormIssueKind kind = FormIssueKind::FormGivenUp;
    std::string form_code;
    std::optional<std::string> record_label;
    std::optional<std::string> data_id;
    std::vector<std::string> fields;
    std::optional<std::string> value;
    std::optional<std::string> drake_message;
    std::string message;
};

// "warning" for Drake asking for data, a refused value and a value not in Drake's list; else "error".
std::string_view severity(const FormIssue& issue);
// All eight keys (nulls written) plus `severity`.
Json to_wire(const FormIssue& issue);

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

struct DesktopFormResponse {
    bool ok = true;
    std::string platform;
    std::string form_code;
    std::string form_label;
    DesktopScreen screen;
    std::vector<DesktopFieldValue> fields;
    std::vector<DesktopFieldGroup> instances;
    std::vector<DesktopFieldGroup> rows;
    KeyedList<DesktopFieldGroup> sub_screens;
    std::optional<std::string> next_form;
    bool positions_only = false;
    DesktopClientRef client_ref;
    std::optional<std::string> timestep_id;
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

struct DesktopResolveGroup {
    std::string data_id;
    std::optional<std::string> match_value;
    std::optional<std::string> fallback_match_value;
    std::optional<std::string> verify_value;
    KeyedList<std::string> extra_identity_values;
    KeyedList<std::string> detail_identity_values;
};

struct DesktopGridRow {
    std::int64_t row_index = 0;
    std::vector<std::string> cells;
    std::optional<std::string> row_label;
};

struct DesktopDetailCheck {
    std::string data_id;
    KeyedList<std::string> live_values;  // mapping id -> text read from Drake
    bool identity_only = false;
};

struct DesktopResolveRowsRequest {
    std::string platform{PLATFORM_DRAKE_DESKTOP};
    std::string client_id;
    std::int64_t tax_year = 0;
    std::string form_code;
    std::vector<DesktopResolveGroup> groups;
    std::vector<DesktopGridRow> grid_rows;
    std::optional<DesktopDetailCheck> detail_check;
};

struct DesktopRowAssignment {
    std::string data_id;
    std::string action;  // "open_existing" or "create_new"
    std::optional<std::int64_t> target_row_index;
    std::optional<std::string> matched_value;
};

struct DesktopDetailMatch {
    std::string data_id;
    std::string tier;
    std::vector<std::string> rewrite_fields;
};

struct DesktopDetailDifference {
    std::string mapping_id;
    std::string kind;
    std::string ours;
    std::string drake;
};

struct DesktopDetailDecision {
    bool blank = false;
    std::vector<DesktopDetailMatch> matches;
    std::vector<DesktopDetailDifference> differences;

    // The first match for that data id.
    std::optional<DesktopDetailMatch> match_for(std::string_view data_id) const;
};

struct DesktopResolveRowsResponse {
    std::vector<DesktopRowAssignment> assignments;
    std::optional<DesktopDetailDecision> detail_decision;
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

// In process only: one control to write, resolved from a value and the screen's control map.
struct ExecutableField {
    std::string mapping_id;
    std::string auto_id;
    std::string control_type;
    std::string value;
    bool override_if_filled = false;
    bool optional = false;
};

// ---------------------------------------------------------------- reading and writing

// Reads a back-end answer (or, for the two screenshot bodies, checks a request read back from JSON).
// Defined for DesktopJobInitResponse, DesktopFormResponse, DesktopScreenResponse,
// DesktopResolveRowsResponse, ScreenshotSlot, ScreenshotSlotRequest and ScreenshotRecordRequest.
template <class T>
tl::expected<T, ValidationError> parse(const Json& value);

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

// Event times: ISO 8601 in UTC without a zone designator ("2026-07-31T02:58:13.455000");
// with `zone`, a trailing "Z" (a frame's capture time).
std::string iso_time(lumenook::common::SystemTime time, bool zone = false);

// A value written as a string literal: single quotes, or double quotes when it holds a single quote
// and no double quote; backslash, the enclosing quote and unprintable characters escaped.
std::string quote_value(std::string_view value);

// ---------------------------------------------------------------- helpers over the models

// One ExecutableField per value whose mapping id has a control, in the values' order; values without
// a control are left out with a warning.
std::vector<ExecutableField> resolve_executable_fields(const DesktopScreen& screen,
                                                       const std::vector<DesktopFieldValue>& values);
std::vector<ExecutableField> resolve_executable_fields(const DesktopSubScreen& sub_screen,
                                                       const std::vector<DesktopFieldValue>& values);

// The screen's record list, else one built from the older `dedup` block, else nothing.
std::optional<DesktopRecordListConfig> effective_record_list(const DesktopScreen& screen);

std::string extract_field_value(const std::vector<DesktopFieldValue>& values, std::string_view mapping_id);
std::string extract_match_value(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values);
std::string extract_fallback_match_value(const DesktopRecordListConfig& list,
                                         const std::vector<DesktopFieldValue>& values);
std::string extract_verify_value(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values);
std::vector<std::string> effective_detail_match_fields(const DesktopRecordListConfig& list);
std::vector<std::string> effective_detail_verify_fields(const DesktopRecordListConfig& list);
// True when a detail-match field carries a value that is not blank: a group without one must not be
// placed on a blank detail form, where the new record could never be matched again.
bool group_carries_detail_identity(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values);

// ---------------------------------------------------------------- issue sentences

// "" / "EIN" / "EIN and State" / "EIN, State and ZIP"; empty names are dropped.
std::string field_phrase(const std::vector<std::string>& names);

FormIssue drake_needs_data(std::string form_code, std::vector<std::string> fields,
                           std::optional<std::string> record_label = std::nullopt,
                           std::optional<std::string> data_id = std::nullopt);
FormIssue value_rejected(std::string form_code, std::string field, std::string value,
                         std::optional<std::string> drake_message = std::nullopt,
                         std::optional<std::string> record_label = std::nullopt);
FormIssue not_in_drake_list(std::string form_code, std::string field, std::string value);
FormIssue form_given_up(std::string form_code, std::string_view reason);
FormIssue left_unentered(std::string form_code, std::optional<std::string> record_label = std::nullopt,
                         std::optional<std::string> data_id = std::nullopt);
FormIssue skipped_by_you(std::string form_code);

}  // namespace lumenook_desktop::server::contracts
