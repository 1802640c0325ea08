#include "run_status.hpp"

#include <array>
#include <limits>

#include <common/assign_or_return.hpp>
#include <common/json.hpp>
#include <common/json_record.hpp>

namespace lumenook_desktop_lib::run_status {
namespace {

namespace common = lumenook::common;
using common::RecordField;

template <class T>
using Read = tl::expected<T, std::string>;

Read<std::string> text(const Json& v) { return common::read_json_text(v); }
Read<bool> flag(const Json& v) { return common::read_json_flag(v); }
Read<std::uint32_t> count(const Json& v) { return common::read_json_integer<std::uint32_t>(v); }

template <class T, class Element>
Read<std::vector<T>> list_of(const Json& v, Element element) {
    if (!v.is_array()) return tl::unexpected(common::json_invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto item = element(v[i]);
        if (!item) return tl::unexpected(fmt::format("invalid element {}: {}", i, item.error()));
        out.push_back(std::move(*item));
    }
    return out;
}

constexpr std::array<RecordField, 5> kProgressFields{{{"formCode", "form_code"},
                                                      {"formLabel", "form_label"},
                                                      {"fieldsWritten", "fields_written"},
                                                      {"fieldsSkipped", "fields_skipped"},
                                                      {"fieldsFailed", "fields_failed"}}};

Read<ProgressEventPayload> read_progress_event(const Json& v) {
    auto at = common::locate_record_fields(v, "struct ProgressEventPayload", kProgressFields);
    if (!at) return tl::unexpected(at.error());
    const auto& f = *at;
    ProgressEventPayload out;
    LUMENOOK_ASSIGN_OR_RETURN(out.formCode, common::read_optional_field(f[0], "formCode", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.formLabel, common::read_optional_field(f[1], "formLabel", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.fieldsWritten, common::read_optional_field(f[2], "fieldsWritten", count));
    LUMENOOK_ASSIGN_OR_RETURN(out.fieldsSkipped, common::read_optional_field(f[3], "fieldsSkipped", count));
    LUMENOOK_ASSIGN_OR_RETURN(out.fieldsFailed, common::read_optional_field(f[4], "fieldsFailed", count));
    return out;
}

constexpr std::array<RecordField, 3> kDetailFields{{{"label"}, {"done"}, {"total"}}};

Read<DetailProgressPayload> read_detail_progress(const Json& v) {
    auto at = common::locate_record_fields(v, "struct DetailProgressPayload", kDetailFields);
    if (!at) return tl::unexpected(at.error());
    const auto& f = *at;
    DetailProgressPayload out;
    LUMENOOK_ASSIGN_OR_RETURN(out.label, common::read_required_field(f[0], "label", text));
    LUMENOOK_ASSIGN_OR_RETURN(out.done, common::read_required_field(f[1], "done", count));
    LUMENOOK_ASSIGN_OR_RETURN(out.total, common::read_required_field(f[2], "total", count));
    return out;
}

constexpr std::array<RecordField, 6> kDialogFields{{{"ruleId", "rule_id"},
                                                    {"label"},
                                                    {"title"},
                                                    {"messagePreview", "message_preview"},
                                                    {"className", "class_name"},
                                                    {"userAction", "user_action"}}};

Read<BlockingDialogPayload> read_blocking_dialog(const Json& v) {
    auto at = common::locate_record_fields(v, "struct BlockingDialogPayload", kDialogFields);
    if (!at) return tl::unexpected(at.error());
    const auto& f = *at;
    BlockingDialogPayload out;
    std::string* slots[] = {&out.ruleId, &out.label, &out.title, &out.messagePreview, &out.className, &out.userAction};
    for (std::size_t i = 0; i < kDialogFields.size(); ++i) {
        LUMENOOK_ASSIGN_OR_RETURN(*slots[i], common::read_required_field(f[i], kDialogFields[i].name, text));
    }
    return out;
}

Read<state::DrakeWindowStatePayload> read_window(const Json& v) { return state::read_drake_window_state(v); }

Read<std::vector<ProgressEventPayload>> read_progress_events(const Json& v) {
    return list_of<ProgressEventPayload>(v, read_progress_event);
}
Read<std::vector<std::string>> read_texts(const Json& v) { return list_of<std::string>(v, text); }

// The cached form's keys in field order, with the six aliases the cache reader accepts.
constexpr std::array<RecordField, 17> kStatusFields{{{"runId"},
                                                     {"state"},
                                                     {"platform"},
                                                     {"currentForm"},
                                                     {"currentFormLabel", "current_form_label"},
                                                     {"progressEvents"},
                                                     {"totalForms", "total_forms"},
                                                     {"currentTimestepId", "current_timestep_id"},
                                                     {"detailProgress", "detail_progress"},
                                                     {"drakeWindow"},
                                                     {"blockingDialog"},
                                                     {"errors"},
                                                     {"failureReason"},
                                                     {"failureKind"},
                                                     {"failedForm"},
                                                     {"safeToAdvance", "safe_to_advance"},
                                                     {"supportsSkip", "supports_skip"}}};

// --- the sidecar's reply: each part on its own, an unreadable part empty ---

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> reply_text(const Json& reply, std::string_view key) {
    const Json* v = member(reply, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

template <class T>
std::optional<T> reply_record(const Json& reply, std::string_view key, Read<T> (*read)(const Json&)) {
    const Json* v = member(reply, key);
    if (!v || v->is_null()) return std::nullopt;
    auto out = read(*v);
    if (!out) return std::nullopt;
    return std::move(*out);
}

Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
template <class I>
Json optional_json(const std::optional<I>& v) {
    return v ? Json(*v) : Json(nullptr);
}

Json progress_event_json(const ProgressEventPayload& e) {
    return {{"formCode", optional_json(e.formCode)},
            {"formLabel", optional_json(e.formLabel)},
            {"fieldsWritten", optional_json(e.fieldsWritten)},
            {"fieldsSkipped", optional_json(e.fieldsSkipped)},
            {"fieldsFailed", optional_json(e.fieldsFailed)}};
}

}  // namespace

RunStatus idle_run_status() {
    RunStatus status;
    status.state = "idle";
    return status;
}

RunStatus unreachable_run_status(const Uuid& run_id) {
    RunStatus status;
    status.runId = run_id;
    status.state = std::string(kSidecarUnreachable);
    return status;
}

RunStatus run_status_from_sidecar_reply(const Json& reply, const std::optional<Uuid>& run_id) {
    RunStatus status;
    status.runId = run_id;
    status.state = "running";
    if (!reply.is_object()) return status;
    if (auto state = reply_text(reply, "state")) status.state = std::move(*state);
    if (const Json* cancel = member(reply, "cancel_requested"); cancel && cancel->is_boolean() && cancel->get<bool>()) {
        if (status.state == "paused" || status.state == "running" || status.state == "starting")
            status.state = std::string(kCancelRequested);
    }
    if (auto events = reply_record(reply, "progress_events", read_progress_events)) status.progressEvents = std::move(*events);
    if (const Json* total = member(reply, "total_forms"); total && total->is_number_integer()) {
        if (auto forms = count(*total)) status.totalForms = *forms;  // above the 32-bit range: absent
    }
    status.detailProgress = reply_record(reply, "detail_progress", read_detail_progress);
    status.drakeWindow = reply_record(reply, "drake_window", read_window);
    status.blockingDialog = reply_record(reply, "blocking_dialog", read_blocking_dialog);
    if (auto errors = reply_record(reply, "errors", read_texts)) status.errors = std::move(*errors);
    status.currentForm = reply_text(reply, "current_form");
    status.currentFormLabel = reply_text(reply, "current_form_label");
    status.currentTimestepId = reply_text(reply, "current_timestep_id");
    status.failureReason = reply_text(reply, "failure_reason");
    status.failureKind = reply_text(reply, "failure_kind");
    status.failedForm = reply_text(reply, "failed_form");
    if (const Json* safe = member(reply, "safe_to_advance"); safe && safe->is_boolean()) status.safeToAdvance = safe->get<bool>();
    if (const Json* skip = member(reply, "supports_skip"); skip && skip->is_boolean()) status.supportsSkip = skip->get<bool>();
    return status;
}

tl::expected<RunStatus, std::string> run_status_from_sidecar_text(std::string_view body,
                                                                  const std::optional<Uuid>& run_id) {
    auto parsed = common::parse_ordered_json(body, {.null_objects_with_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return run_status_from_sidecar_reply(*parsed, run_id);
}

Json run_status_json(const RunStatus& s) {
    Json events = Json::array();
    for (const auto& e : s.progressEvents) events.push_back(progress_event_json(e));
    Json detail = nullptr;
    if (s.detailProgress)
        detail = {{"label", s.detailProgress->label}, {"done", s.detailProgress->done}, {"total", s.detailProgress->total}};
    Json dialog = nullptr;
    if (s.blockingDialog) {
        const auto& d = *s.blockingDialog;
        dialog = {{"ruleId", d.ruleId},       {"label", d.label},         {"title", d.title},
                  {"messagePreview", d.messagePreview}, {"className", d.className}, {"userAction", d.userAction}};
    }
    Json out = Json::object();
    out["runId"] = s.runId ? Json(s.runId->to_string()) : Json(nullptr);
    out["state"] = s.state;
    out["platform"] = optional_json(s.platform);
    out["currentForm"] = optional_json(s.currentForm);
    out["currentFormLabel"] = optional_json(s.currentFormLabel);
    out["progressEvents"] = std::move(events);
    out["totalForms"] = optional_json(s.totalForms);
    out["currentTimestepId"] = optional_json(s.currentTimestepId);
    out["detailProgress"] = std::move(detail);
    out["drakeWindow"] = s.drakeWindow ? state::drake_window_state_json(*s.drakeWindow) : Json(nullptr);
    out["blockingDialog"] = std::move(dialog);
    out["errors"] = s.errors;
    out["failureReason"] = optional_json(s.failureReason);
    out["failureKind"] = optional_json(s.failureKind);
    out["failedForm"] = optional_json(s.failedForm);
    out["safeToAdvance"] = optional_json(s.safeToAdvance);
    out["supportsSkip"] = s.supportsSkip;
    return out;
}

tl::expected<RunStatus, std::string> read_cached_run_status(const Json& value) {
    auto at = common::locate_record_fields(value, "struct RunStatus", kStatusFields);
    if (!at) return tl::unexpected(at.error());
    const auto& f = *at;
    RunStatus s;
    LUMENOOK_ASSIGN_OR_RETURN(s.runId, common::read_optional_field(f[0], "runId", Uuid::decode_arg));
    LUMENOOK_ASSIGN_OR_RETURN(s.state, common::read_required_field(f[1], "state", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.platform, common::read_optional_field(f[2], "platform", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.currentForm, common::read_optional_field(f[3], "currentForm", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.currentFormLabel, common::read_optional_field(f[4], "currentFormLabel", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.progressEvents, common::read_required_field(f[5], "progressEvents", read_progress_events));
    LUMENOOK_ASSIGN_OR_RETURN(s.totalForms, common::read_optional_field(f[6], "totalForms", count));
    LUMENOOK_ASSIGN_OR_RETURN(s.currentTimestepId, common::read_optional_field(f[7], "currentTimestepId", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.detailProgress, common::read_optional_field(f[8], "detailProgress", read_detail_progress));
    LUMENOOK_ASSIGN_OR_RETURN(s.drakeWindow, common::read_optional_field(f[9], "drakeWindow", read_window));
    LUMENOOK_ASSIGN_OR_RETURN(s.blockingDialog, common::read_optional_field(f[10], "blockingDialog", read_blocking_dialog));
    LUMENOOK_ASSIGN_OR_RETURN(s.errors, common::read_required_field(f[11], "errors", read_texts));
    LUMENOOK_ASSIGN_OR_RETURN(s.failureReason, common::read_optional_field(f[12], "failureReason", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.failureKind, common::read_optional_field(f[13], "failureKind", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.failedForm, common::read_optional_field(f[14], "failedForm", text));
    LUMENOOK_ASSIGN_OR_RETURN(s.safeToAdvance, common::read_optional_field(f[15], "safeToAdvance", flag));
    if (f[16]) {
        LUMENOOK_ASSIGN_OR_RETURN(s.supportsSkip, common::read_required_field(f[16], "supportsSkip", flag));
    }
    return s;
}

}  // namespace lumenook_desktop_lib::run_status
