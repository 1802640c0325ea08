#pragma once
// Bodies and replies of the sidecar's routes: plain records, a strict reader for each request (a missing
// required field, a wrong type or an unknown enumeration value is a field error; undeclared fields are
// ignored) and a writer for each reply (every field present, empty optional fields as null).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumenook_desktop/contracts/notes.hpp"
#include "lumenook_desktop/contracts/readiness.hpp"

namespace lumenook_desktop::server::models {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// One problem with a request body, answered in a 422's `detail` list as {"loc", "msg", "type"}.
struct FieldError {
    Json loc;  // ["body", field, ...]
    std::string msg;
    std::string type;
};
using FieldErrors = std::vector<FieldError>;
template <class T>
using Parsed = tl::expected<T, FieldErrors>;

OrderedJson field_errors_detail(const FieldErrors& errors);
// The body as a JSON object (or the one field error saying why it is not one).
Parsed<Json> parse_body(std::string_view text);

// Reads one object's fields and collects every problem, so a 422 names them all at once.
class FieldReader {
public:
    FieldReader(const Json& object, Json loc_prefix, FieldErrors& errors);

    std::string text(std::initializer_list<std::string_view> names);
    std::string text_or(std::initializer_list<std::string_view> names, std::string fallback);
    std::optional<std::string> text_or_null(std::initializer_list<std::string_view> names);
    std::string uuid(std::initializer_list<std::string_view> names);
    long long integer(std::initializer_list<std::string_view> names);
    long long integer_or(std::initializer_list<std::string_view> names, long long fallback);
    std::optional<long long> integer_or_null(std::initializer_list<std::string_view> names);
    bool boolean_or(std::initializer_list<std::string_view> names, bool fallback);
    std::string one_of_or(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> allowed,
                          std::string fallback);
    std::optional<std::string> datetime_or_null(std::initializer_list<std::string_view> names);
    std::vector<std::string> text_list_or_empty(std::initializer_list<std::string_view> names);
    std::vector<std::vector<std::string>> text_list_list_or_empty(std::initializer_list<std::string_view> names);
    // Each element of a list of objects read by `read` (with its own reader); empty when absent.
    template <class T, class F>
    std::vector<T> object_list_or_empty(std::initializer_list<std::string_view> names, F read);

private:
    const Json* find(std::initializer_list<std::string_view> names, std::string_view& found_name) const;
    Json loc(std::string_view name) const;
    void fail(std::string_view name, std::string msg, std::string type);
    void missing(std::initializer_list<std::string_view> names);

    const Json& object_;
    Json prefix_;
    FieldErrors& errors_;
};

template <class T>
Parsed<T> finish(T value, const FieldErrors& errors) {
    if (!errors.empty()) return tl::unexpected(errors);
    return value;
}

// --- enumerations ---
// ResumeAction: "resume", "use_current_return", "switch_return", "skip".
// NotesTarget: "return_notes", "preparer_notes".
// CaptureOutcome: "captured", "skipped"; SkipReason: the seven texts below.
inline constexpr std::string_view kSkipReasons[] = {"no_ssn",        "ssn_mismatch", "drake_not_running", "drake_busy",
                                                    "create_failed", "no_1040",      "capture_failed"};

// --- handshake and health ---

struct SidecarHandshakeRequest {
    std::string expected_protocol_version;
    std::string backend_environment;
    std::string logging_level = "INFO";
};
Parsed<SidecarHandshakeRequest> parse_handshake_request(const Json& body);

struct SidecarHandshakeResponse {
    std::string sidecar_version = "0.1.0";
    std::string protocol_version = "1";
    std::string schema_version = "1";
    std::vector<std::string> supported_adapters;
    bool uia_available = false;
};
OrderedJson to_json(const SidecarHandshakeResponse& reply);

struct HealthResponse {
    std::string status = "ok";
    std::string sidecar_version = "0.1.0";
    std::string protocol_version = "1";
    std::vector<std::string> supported_adapters;
    bool uia_available = false;
};
OrderedJson to_json(const HealthResponse& reply);

// --- preflight ---

struct PreflightRequest {
    std::string platform = "drake_desktop";
};
Parsed<PreflightRequest> parse_preflight_request(const Json& body);

using contracts::PreflightResponse;
OrderedJson to_json(const PreflightResponse& reply);

// --- fill run ---

struct RunContext {
    std::string run_id;  // lower-case hyphenated UUID
    std::string client_id;
    long long tax_year = 0;
    std::string platform;
    std::string schema_version;
    std::string automation_token;  // held in memory for the run only; never logged
    std::string backend_base_url;
    bool sequential = false;
};
Parsed<RunContext> parse_run_context(const Json& body);

struct RunStartResponse {
    bool accepted = true;
    std::string run_id;
    std::string message;
};
OrderedJson to_json(const RunStartResponse& reply);

struct CancelRequest {
    std::string run_id;
};
Parsed<CancelRequest> parse_cancel_request(const Json& body);

struct ResumeRequest {
    std::string run_id;
    std::string action = "resume";
};
Parsed<ResumeRequest> parse_resume_request(const Json& body);

// --- status ---

struct BlockingDialogPayload {
    std::string rule_id;
    std::string label;
    std::string title;
    std::string message_preview;
    std::string class_name;
    std::string user_action;
    bool operator==(const BlockingDialogPayload&) const = default;
};
OrderedJson to_json(const BlockingDialogPayload& dialog);

using contracts::WindowRect;

using contracts::DrakeWindowState;
OrderedJson to_json(const DrakeWindowState& window);

struct DetailProgress {
    std::string label;
    long long done = 0;
    long long total = 0;
    bool operator==(const DetailProgress&) const = default;
};

struct StatusResponse {
    std::optional<std::string> run_id;
    std::string state = "idle";
    std::optional<std::string> current_form;
    std::optional<std::string> current_form_label;
    bool cancel_requested = false;
    std::optional<BlockingDialogPayload> blocking_dialog;
    std::vector<Json> progress_events;  // each the JSON object of one progress event
    std::optional<DetailProgress> detail_progress;
    std::optional<long long> total_forms;
    bool supports_skip = false;
    std::optional<std::string> current_timestep_id;
    std::optional<DrakeWindowState> drake_window;
    std::vector<std::string> errors;
    std::optional<std::string> failure_reason;
    std::optional<std::string> failure_kind;
    std::optional<std::string> failed_form;
    std::optional<bool> safe_to_advance;
};
OrderedJson to_json(const StatusResponse& reply);

// --- single operations (each carries the run context of the back-end run that records it) ---

struct OperationContext {
    std::string run_id;
    std::string client_id;
    long long tax_year = 0;
    std::string platform;
    std::string automation_token;  // never logged
    std::string backend_base_url;
};

struct OpenReturnRequest {
    OperationContext context;
};
Parsed<OpenReturnRequest> parse_open_return_request(const Json& body);

struct NavigateRequest {
    OperationContext context;
    std::string screen_code;
    long long form_index = 0;
};
Parsed<NavigateRequest> parse_navigate_request(const Json& body);

struct PrintFormRequest {
    OperationContext context;
    bool force = false;
};
Parsed<PrintFormRequest> parse_print_form_request(const Json& body);

// OpenReturnResult and NavigateResult have the same two fields.
struct OperationResult {
    bool success = false;
    std::string message;
};
OrderedJson to_json(const OperationResult& reply);

struct PrintFormResult {
    bool success = false;
    std::string message;
    std::string pause_rule_id;  // written "pauseRuleId"
};
OrderedJson to_json(const PrintFormResult& reply);

// --- write notes (camelCase on the wire; requests also take the snake_case names) ---

using NoteToWrite = contracts::NoteToWrite;

struct WriteNotesRequest {
    OperationContext context;
    std::vector<NoteToWrite> notes;
    std::string preparer;
    std::string target = "return_notes";
};
Parsed<WriteNotesRequest> parse_write_notes_request(const Json& body);

using WriteNotesResult = contracts::WriteNotesResult;
OrderedJson to_json(const WriteNotesResult& reply);

// --- Form 1040 capture (host and sidecar only) ---

struct Capture1040Request {
    std::string platform = "drake_desktop";
    std::string ssn;         // never logged
    std::string first_name;  // never logged
    std::string last_name;   // never logged
    long long tax_year = 0;
    std::string out_dir;     // never logged
};
Parsed<Capture1040Request> parse_capture_1040_request(const Json& body);

struct Capture1040Result {
    std::string outcome = "skipped";
    std::optional<std::string> reason;
    std::optional<std::string> file_path;
    std::string message;
    long long pages = 0;
    std::map<std::string, double> timings;
};
OrderedJson to_json(const Capture1040Result& reply);

// --- template body ---

template <class T, class F>
std::vector<T> FieldReader::object_list_or_empty(std::initializer_list<std::string_view> names, F read) {
    std::string_view name;
    const Json* value = find(names, name);
    std::vector<T> out;
    if (!value) return out;
    if (!value->is_array()) {
        fail(name, "Input should be a list", "list_type");
        return out;
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        const Json& element = (*value)[i];
        Json element_loc = loc(name);
        element_loc.push_back(i);
        if (!element.is_object()) {
            errors_.push_back({element_loc, "Input should be an object", "object_type"});
            continue;
        }
        FieldReader element_reader(element, element_loc, errors_);
        out.push_back(read(element_reader));
    }
    return out;
}

}  // namespace lumenook_desktop::server::models
