#include "lumenook_desktop/server/models.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

#include <common/json.hpp>
#include <common/random.hpp>
#include <fmt/format.h>

namespace lumenook_desktop::server::models {

namespace {

template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
    if (!value) return nullptr;
    if constexpr (requires { to_json(*value); }) {
        return to_json(*value);
    } else {
        return *value;
    }
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

OperationContext read_operation_context(FieldReader& r) {
    OperationContext c;
    c.run_id = r.uuid({"run_id"});
    c.client_id = r.text({"client_id"});
    c.tax_year = r.integer({"tax_year"});
    c.platform = r.text({"platform"});
    c.automation_token = r.text({"automation_token"});
    c.backend_base_url = r.text({"backend_base_url"});
    return c;
}

}  // namespace

OrderedJson field_errors_detail(const FieldErrors& errors) {
    OrderedJson list = OrderedJson::array();
    for (const auto& e : errors) {
        OrderedJson item;
        item["loc"] = OrderedJson::parse(e.loc.dump());
        item["msg"] = e.msg;
        item["type"] = e.type;
        list.push_back(std::move(item));
    }
    return OrderedJson{{"detail", std::move(list)}};
}

Parsed<Json> parse_body(std::string_view text) {
    auto parsed = lumenook::common::parse_json(text);
    if (!parsed) {
        return tl::unexpected(FieldErrors{{Json::array({"body", parsed.error().byte_offset}),
                                           "Body is not valid JSON: " + parsed.error().message, "json_invalid"}});
    }
    if (!parsed->is_object()) {
        return tl::unexpected(FieldErrors{{Json::array({"body"}), "Body should be a JSON object", "object_type"}});
    }
    return std::move(*parsed);
}

// --- FieldReader ---

FieldReader::FieldReader(const Json& object, Json loc_prefix, FieldErrors& errors)
    : object_(object), prefix_(std::move(loc_prefix)), errors_(errors) {}

const Json* FieldReader::find(std::initializer_list<std::string_view> names, std::string_view& found_name) const {
    found_name = *names.begin();
    for (auto name : names) {
        const auto it = object_.find(std::string(name));
        if (it != object_.end()) {
            found_name = name;
            return &*it;
        }
    }
    return nullptr;
}

Json FieldReader::loc(std::string_view name) const {
    Json out = prefix_;
    out.push_back(std::string(name));
    return out;
}

void FieldReader::fail(std::string_view name, std::string msg, std::string type) {
    errors_.push_back({loc(name), std::move(msg), std::move(type)});
}

void FieldReader::missing(std::initializer_list<std::string_view> names) { fail(*names.begin(), "Field required", "missing"); }

std::string FieldReader::text(std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    if (!v) {
        missing(names);
        return {};
    }
    if (!v->is_string()) {
        fail(name, "Input should be a string", "string_type");
        return {};
    }
    return v->get<std::string>();
}

std::string FieldReader::text_or(std::initializer_list<std::string_view> names, std::string fallback) {
    std::string_view name;
    if (!find(names, name)) return fallback;
    return text(names);
}

std::optional<std::string> FieldReader::text_or_null(std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    if (!v || v->is_null()) return std::nullopt;
    return text(names);
}

std::string FieldReader::uuid(std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    if (v && v->is_string() && !lumenook::common::is_uuid(v->get<std::string>())) {
        fail(name, "Input should be a UUID", "uuid_parsing");
        return {};
    }
    return lower(text(names));
}

long long FieldReader::integer(std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    if (!v) {
        missing(names);
        return 0;
    }
    if (!lumenook::common::is_json_integer(*v)) {
        fail(name, "Input should be an integer", "int_type");
        return 0;
    }
    if (v->is_number_unsigned() && v->get<unsigned long long>() > static_cast<unsigned long long>(INT64_MAX)) {
        fail(name, "Input should be an integer that fits 64 bits", "int_type");
        return 0;
    }
    return v->get<long long>();
}

long long FieldReader::integer_or(std::initializer_list<std::string_view> names, long long fallback) {
    std::string_view name;
    if (!find(names, name)) return fallback;
    return integer(names);
}

std::optional<long long> FieldReader::integer_or_null(std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    if (!v || v->is_null()) return std::nullopt;
    return integer(names);
}

bool FieldReader::boolean_or(std::initializer_list<std::string_view> names, bool fallback) {
    std::string_view name;
    const Json* v = find(names, name);
    if (!v) return fallback;
    if (!v->is_boolean()) {
        fail(name, "Input should be a boolean", "bool_type");
        return fallback;
    }
    return v->get<bool>();
}

std::string FieldReader::one_of_or(std::initializer_list<std::string_view> names,
                                   std::initializer_list<std::string_view> allowed, std::string fallback) {
    std::string_view name;
    const Json* v = find(names, name);
    if (!v) return fallback;
    if (!v->is_string()) {
        fail(name, "Input should be a string", "string_type");
        return fallback;
    }
    const std::string value = v->get<std::string>();
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        std::string choices;
        for (auto a : allowed) choices += (choices.empty() ? "'" : ", '") + std::string(a) + "'";
        fail(name, "Input should be one of " + choices, "enum");
        return fallback;
    }
    return value;
}

std::optional<std::string> FieldReader::datetime_or_null(std::initializer_list<std::string_view> names) {
    static const std::regex iso(R"(\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|z|[+-]\d{2}(:?\d{2})?)?)?)");
    std::string_view name;
    const Json* v = find(names, name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string() || !std::regex_match(v->get<std::string>(), iso)) {
        fail(name, "Input should be an ISO 8601 date-time", "datetime_type");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::vector<std::string> FieldReader::text_list_or_empty(std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    std::vector<std::string> out;
    if (!v) return out;
    if (!v->is_array()) {
        fail(name, "Input should be a list", "list_type");
        return out;
    }
    for (std::size_t i = 0; i < v->size(); ++i) {
        if (!(*v)[i].is_string()) {
            Json element_loc = loc(name);
            element_loc.push_back(i);
            errors_.push_back({element_loc, "Input should be a string", "string_type"});
            continue;
        }
        out.push_back((*v)[i].get<std::string>());
    }
    return out;
}

std::vector<std::vector<std::string>> FieldReader::text_list_list_or_empty(
    std::initializer_list<std::string_view> names) {
    std::string_view name;
    const Json* v = find(names, name);
    std::vector<std::vector<std::string>> out;
    if (!v) return out;
    if (!v->is_array()) {
        fail(name, "Input should be a list", "list_type");
        return out;
    }
    for (std::size_t i = 0; i < v->size(); ++i) {
        Json holder = Json::object();
        holder["item"] = (*v)[i];
        Json element_loc = loc(name);
        element_loc.push_back(i);
        const std::size_t before = errors_.size();
        FieldReader inner(holder, Json::array(), errors_);
        auto list = inner.text_list_or_empty({"item"});
        // Point the inner errors at this element rather than at the helper key.
        for (std::size_t e = before; e < errors_.size(); ++e) {
            Json fixed = element_loc;
            for (std::size_t k = 1; k < errors_[e].loc.size(); ++k) fixed.push_back(errors_[e].loc[k]);
            errors_[e].loc = fixed;
        }
        out.push_back(std::move(list));
    }
    return out;
}

// --- requests ---

Parsed<SidecarHandshakeRequest> parse_handshake_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    SidecarHandshakeRequest out;
    out.expected_protocol_version = r.text({"expected_protocol_version"});
    out.backend_environment = r.text({"backend_environment"});
    out.logging_level = r.text_or({"logging_level"}, "INFO");
    return finish(std::move(out), errors);
}

Parsed<PreflightRequest> parse_preflight_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    PreflightRequest out;
    out.platform = r.text_or({"platform"}, "drake_desktop");
    return finish(std::move(out), errors);
}

Parsed<RunContext> parse_run_context(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    RunContext c;
    c.run_id = r.uuid({"run_id"});
    c.client_id = r.text({"client_id"});
    c.tax_year = r.integer({"tax_year"});
    c.platform = r.text({"platform"});
    c.schema_version = r.text({"schema_version"});
    c.automation_token = r.text({"automation_token"});
    c.backend_base_url = r.text({"backend_base_url"});
    c.sequential = r.boolean_or({"sequential"}, false);
    return finish(std::move(c), errors);
}

Parsed<CancelRequest> parse_cancel_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    CancelRequest out;
    out.run_id = r.uuid({"run_id"});
    return finish(std::move(out), errors);
}

Parsed<ResumeRequest> parse_resume_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    ResumeRequest out;
    out.run_id = r.uuid({"run_id"});
    out.action = r.one_of_or({"action"}, {"resume", "use_current_return", "switch_return", "skip"}, "resume");
    return finish(std::move(out), errors);
}

Parsed<OpenReturnRequest> parse_open_return_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    OpenReturnRequest out{read_operation_context(r)};
    return finish(std::move(out), errors);
}

Parsed<NavigateRequest> parse_navigate_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    NavigateRequest out;
    out.context = read_operation_context(r);
    out.screen_code = r.text({"screen_code"});
    out.form_index = r.integer_or({"form_index"}, 0);
    return finish(std::move(out), errors);
}

Parsed<PrintFormRequest> parse_print_form_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    PrintFormRequest out;
    out.context = read_operation_context(r);
    out.force = r.boolean_or({"force"}, false);
    return finish(std::move(out), errors);
}

Parsed<WriteNotesRequest> parse_write_notes_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    WriteNotesRequest out;
    out.context.run_id = r.uuid({"runId", "run_id"});
    out.context.client_id = r.text({"clientId", "client_id"});
    out.context.tax_year = r.integer({"taxYear", "tax_year"});
    out.context.platform = r.text({"platform"});
    out.context.automation_token = r.text({"automationToken", "automation_token"});
    out.context.backend_base_url = r.text({"backendBaseUrl", "backend_base_url"});
    out.notes = r.object_list_or_empty<NoteToWrite>({"notes"}, [](FieldReader& n) {
        NoteToWrite note;
        note.note_id = n.text({"noteId", "note_id"});
        note.screen_code = n.text({"screenCode", "screen_code"});
        note.label = n.text({"label"});
        note.text = n.text({"text"});
        note.updated_at = n.datetime_or_null({"updatedAt", "updated_at"});
        return note;
    });
    out.preparer = r.text_or({"preparer"}, "");
    out.target = r.one_of_or({"target"}, {"return_notes", "preparer_notes"}, "return_notes");
    return finish(std::move(out), errors);
}

Parsed<Capture1040Request> parse_capture_1040_request(const Json& body) {
    FieldErrors errors;
    FieldReader r(body, Json::array({"body"}), errors);
    Capture1040Request out;
    out.platform = r.text_or({"platform"}, "drake_desktop");
    out.ssn = r.text({"ssn"});
    out.first_name = r.text({"first_name"});
    out.last_name = r.text({"last_name"});
    out.tax_year = r.integer({"tax_year"});
    out.out_dir = r.text({"out_dir"});
    return finish(std::move(out), errors);
}

// --- replies ---

OrderedJson to_json(const SidecarHandshakeResponse& v) {
    OrderedJson j;
    j["sidecar_version"] = v.sidecar_version;
    j["protocol_version"] = v.protocol_version;
    j["schema_version"] = v.schema_version;
    j["supported_adapters"] = v.supported_adapters;
    j["uia_available"] = v.uia_available;
    return j;
}

OrderedJson to_json(const HealthResponse& v) {
    OrderedJson j;
    j["status"] = v.status;
    j["sidecar_version"] = v.sidecar_version;
    j["protocol_version"] = v.protocol_version;
    j["supported_adapters"] = v.supported_adapters;
    j["uia_available"] = v.uia_available;
    return j;
}

OrderedJson to_json(const PreflightResponse& v) {
    OrderedJson j;
    j["ready"] = v.ready;
    j["drake_open"] = v.drake_open;
    j["return_open"] = v.return_open;
    j["message"] = v.message;
    j["setup_available"] = v.setup_available;
    j["process_running"] = v.process_running;
    return j;
}

OrderedJson to_json(const RunStartResponse& v) {
    OrderedJson j;
    j["accepted"] = v.accepted;
    j["run_id"] = v.run_id;
    j["message"] = v.message;
    return j;
}

OrderedJson to_json(const BlockingDialogPayload& v) {
    OrderedJson j;
    j["rule_id"] = v.rule_id;
    j["label"] = v.label;
    j["title"] = v.title;
    j["message_preview"] = v.message_preview;
    j["class_name"] = v.class_name;
    j["user_action"] = v.user_action;
    return j;
}

OrderedJson to_json(const DrakeWindowState& v) {
    OrderedJson j;
    j["hwnd"] = v.hwnd;
    j["rect"] = OrderedJson{{"x", v.rect.x}, {"y", v.rect.y}, {"width", v.rect.width}, {"height", v.rect.height}};
    j["source"] = v.source;
    j["minimized"] = v.minimized;
    return j;
}

namespace {
OrderedJson to_json(const DetailProgress& v) {
    OrderedJson j;
    j["label"] = v.label;
    j["done"] = v.done;
    j["total"] = v.total;
    return j;
}
}  // namespace

OrderedJson to_json(const StatusResponse& v) {
    OrderedJson j;
    j["run_id"] = optional_json(v.run_id);
    j["state"] = v.state;
    j["current_form"] = optional_json(v.current_form);
    j["current_form_label"] = optional_json(v.current_form_label);
    j["cancel_requested"] = v.cancel_requested;
    j["blocking_dialog"] = optional_json(v.blocking_dialog);
    j["progress_events"] = OrderedJson::array();
    for (const auto& e : v.progress_events) j["progress_events"].push_back(OrderedJson::parse(e.dump()));
    j["detail_progress"] = v.detail_progress ? to_json(*v.detail_progress) : OrderedJson(nullptr);
    j["total_forms"] = optional_json(v.total_forms);
    j["supports_skip"] = v.supports_skip;
    j["current_timestep_id"] = optional_json(v.current_timestep_id);
    j["drake_window"] = optional_json(v.drake_window);
    j["errors"] = v.errors;
    j["failure_reason"] = optional_json(v.failure_reason);
    j["failure_kind"] = optional_json(v.failure_kind);
    j["failed_form"] = optional_json(v.failed_form);
    j["safe_to_advance"] = optional_json(v.safe_to_advance);
    return j;
}

OrderedJson to_json(const OperationResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["message"] = v.message;
    return j;
}

OrderedJson to_json(const PrintFormResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["message"] = v.message;
    j["pauseRuleId"] = v.pause_rule_id;
    return j;
}

OrderedJson to_json(const WriteNotesResult& v) {
    OrderedJson j;
    j["success"] = v.success;
    j["writtenNoteIds"] = v.written_note_ids;
    j["errorMessage"] = v.error_message;
    j["capacityReached"] = v.capacity_reached;
    return j;
}

OrderedJson to_json(const Capture1040Result& v) {
    OrderedJson j;
    j["outcome"] = v.outcome;
    j["reason"] = optional_json(v.reason);
    j["file_path"] = optional_json(v.file_path);
    j["message"] = v.message;
    j["pages"] = v.pages;
    j["timings"] = OrderedJson::object();
    for (const auto& [step, seconds] : v.timings) j["timings"][step] = seconds;
    return j;
}

}  // namespace lumenook_desktop::server::models
