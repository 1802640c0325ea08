#include "lumenook_desktop/server/contracts.hpp"

#include <ctime>

#include <fmt/format.h>

#include "lumenook_desktop/calendar.hpp"

namespace lumenook_desktop::server::contracts {

namespace {

Json nullable_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json nullable_json(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T>
Json keyed_json(const KeyedList<T>& map) {
    Json out = Json::object();
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

// Removes null members of objects, at every depth.
Json without_nulls(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [k, v] : value.items()) {
            if (!v.is_null()) out[k] = without_nulls(v);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& v : value) out.push_back(without_nulls(v));
        return out;
    }
    return value;
}

// ---- readers

ElementReader<std::string> platform_reader() { return read_one_of({std::string(PLATFORM_DRAKE_DESKTOP)}); }

DesktopLocator read_locator(Reader& r) {
    DesktopLocator out;
    out.type = r.required<std::string>("type", read_one_of({std::string(LOCATOR_AUTOMATION_ID)}));
    out.value = r.text("value");
    return out;
}
const ElementReader<DesktopLocator> locator = read_object<DesktopLocator>(read_locator);

DesktopClientRef read_client_ref(Reader& r) { return {r.nullable_text("ssn"), r.nullable_text("lastName")}; }

DesktopCreateReturn read_create_return(Reader& r) {
    DesktopCreateReturn out;
    out.ssn = r.text("ssn");
    out.first_name = r.text("firstName");
    out.middle_initial = r.nullable_text("middleInitial");
    out.last_name = r.text("lastName");
    out.tax_year = r.integer("taxYear");
    out.return_type = r.with_default<std::string>(
        "returnType", read_one_of({std::string(RETURN_TYPE_INDIVIDUAL_1040)}), std::string(RETURN_TYPE_INDIVIDUAL_1040));
    return out;
}

DesktopControl read_control(Reader& r) {
    DesktopControl out;
    out.locator = r.required("locator", locator);
    out.control_type = r.required<std::string>("controlType", read_one_of(control_types()));
    out.optional = r.boolean_or("optional", false);
    return out;
}
const ElementReader<DesktopControl> control = read_object<DesktopControl>(read_control);

DesktopGridIdentityColumn read_identity_column(Reader& r) {
    DesktopGridIdentityColumn out;
    out.col_index = r.integer("colIndex");
    out.field = r.text("field");
    out.normalize = r.nullable_text("normalize");
    out.blank_is_identity = r.boolean_or("blankIsIdentity", false);
    return out;
}

DesktopRecordListConfig read_record_list(Reader& r) {
    DesktopRecordListConfig out;
    out.mode = r.required<std::string>("mode", read_one_of(record_list_modes()));
    out.grid = r.required("grid", locator);
    out.detail_open = r.nullable("detailOpen", locator);
    out.save = r.nullable("save", locator);
    out.new_row_label = r.text_or("newRowLabel", out.new_row_label);
    out.match_col_index = r.integer_or("matchColIndex", out.match_col_index);
    out.match_field = r.text("matchField");
    out.match_normalize = r.text_or("matchNormalize", out.match_normalize);
    out.match_fallback_col_index = r.nullable_integer("matchFallbackColIndex");
    out.match_fallback_field = r.nullable_text("matchFallbackField");
    out.match_fallback_normalize = r.nullable_text("matchFallbackNormalize");
    out.verify_col_index = r.nullable_integer("verifyColIndex");
    out.verify_field = r.nullable_text("verifyField");
    out.verify_normalize = r.nullable_text("verifyNormalize");
    out.verify_role = r.text_or("verifyRole", out.verify_role);
    out.extra_identity_columns =
        r.list("extraIdentityColumns", read_object<DesktopGridIdentityColumn>(read_identity_column));
    out.detail_match_fields = r.text_list("detailMatchFields");
    out.detail_verify_fields_given = r.has("detailVerifyFields");
    out.detail_verify_fields = r.text_list("detailVerifyFields");
    out.window_title_contains = r.text_or("windowTitleContains", out.window_title_contains);
    return out;
}

DesktopDedupConfig read_dedup(Reader& r) {
    DesktopDedupConfig out;
    out.grid = r.required("grid", locator);
    out.open = r.required("open", locator);
    out.new_row_label = r.text_or("newRowLabel", out.new_row_label);
    out.match_col_index = r.integer_or("matchColIndex", out.match_col_index);
    out.match_field = r.text("matchField");
    out.match_normalize = r.text_or("matchNormalize", out.match_normalize);
    out.verify_field = r.nullable_text("verifyField");
    out.verify_normalize = r.nullable_text("verifyNormalize");
    return out;
}

DesktopSubScreen read_sub_screen(Reader& r) {
    DesktopSubScreen out;
    out.launch = r.required("launch", locator);
    out.signal_key = r.nullable_text("signalKey");
    out.fields = r.map("fields", control);
    out.k199_link = r.nullable("k199Link", locator);
    return out;
}

DesktopScreen read_screen(Reader& r) {
    DesktopScreen out;
    out.tab_aid = r.text_or("tabAid", out.tab_aid);
    out.main_form_tab_aid = r.nullable_text("mainFormTabAid");
    out.nav_target = r.required("navTarget", locator);
    out.signal_key = r.nullable_text("signalKey");
    out.is_grid = r.boolean_or("isGrid", false);
    out.next_instance = r.nullable("nextInstance", locator);
    out.record_list = r.nullable("recordList", read_object<DesktopRecordListConfig>(read_record_list));
    out.dedup = r.nullable("dedup", read_object<DesktopDedupConfig>(read_dedup));
    out.sub_screens = r.map("subScreens", read_object<DesktopSubScreen>(read_sub_screen));
    out.fields = r.map("fields", control);
    out.parent_screens = r.map("parentScreens", read_object<DesktopScreen>(read_screen));
    return out;
}

DesktopFieldValue read_field_value(Reader& r) {
    DesktopFieldValue out;
    out.mapping_id = r.text("mappingId");
    out.value = r.text("value");
    out.override_if_filled = r.boolean_or("overrideIfFilled", false);
    return out;
}
const ElementReader<DesktopFieldValue> field_value = read_object<DesktopFieldValue>(read_field_value);

std::vector<DesktopFieldValue> read_field_values(const Json& value, const Cursor& at) {
    std::vector<DesktopFieldValue> out;
    if (!value.is_array()) {
        at.fail("list_type", "Input should be a valid list");
        return out;
    }
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(field_value(value[i], at.at(i)));
    return out;
}

DesktopFieldGroup read_field_group(Reader& r) {
    DesktopFieldGroup out;
    out.data_id = r.nullable_text("dataId");
    out.fields = r.list("fields", field_value);
    out.sub_screens = r.map<std::vector<DesktopFieldValue>>("subScreens", read_field_values);
    out.source_data_ids = r.text_list("sourceDataIds");
    out.parent_screen_code = r.nullable_text("parentScreenCode");
    out.parent_identity = r.list("parentIdentity", field_value);
    return out;
}
const ElementReader<DesktopFieldGroup> field_group = read_object<DesktopFieldGroup>(read_field_group);

DesktopJobInitResponse read_job_init_response(Reader& r) {
    DesktopJobInitResponse out;
    out.platform = r.required("platform", platform_reader());
    out.version = r.text("version");
    out.client_ref = r.required("clientRef", read_object<DesktopClientRef>(read_client_ref));
    out.start_form = r.nullable_text("startForm");
    out.total_forms = r.nullable_integer("totalForms");
    out.create_return = r.nullable("createReturn", read_object<DesktopCreateReturn>(read_create_return));
    out.setup_timestep_id = r.nullable_text("setupTimestepId");
    out.auto_traverse_popups = r.boolean_or("autoTraversePopups", false);
    out.supports_skip = r.boolean_or("supportsSkip", false);
    return out;
}

DesktopFormResponse read_form_response(Reader& r) {
    DesktopFormResponse out;
    out.ok = r.boolean_or("ok", true);
    out.platform = r.required("platform", platform_reader());
    out.form_code = r.text("formCode");
    out.form_label = r.text("formLabel");
    out.screen = r.required("screen", read_object<DesktopScreen>(read_screen));
    out.fields = r.list("fields", field_value);
    out.instances = r.list("instances", field_group);
    out.rows = r.list("rows", field_group);
    out.sub_screens = r.map("subScreens", field_group);
    out.next_form = r.nullable_text("nextForm");
    out.positions_only = r.boolean_or("positionsOnly", false);
    out.client_ref = r.required("clientRef", read_object<DesktopClientRef>(read_client_ref));
    out.timestep_id = r.nullable_text("timestepId");
    return out;
}

DesktopScreenResponse read_screen_response(Reader& r) {
    DesktopScreenResponse out;
    out.platform = r.required("platform", platform_reader());
    out.form_code = r.text("formCode");
    out.form_label = r.text("formLabel");
    out.form_index = r.integer_or("formIndex", 0);
    out.screen = r.required("screen", read_object<DesktopScreen>(read_screen));
    return out;
}

DesktopRowAssignment read_assignment(Reader& r) {
    DesktopRowAssignment out;
    out.data_id = r.text("dataId");
    out.action = r.required<std::string>("action", read_one_of(row_actions()));
    out.target_row_index = r.nullable_integer("targetRowIndex");
    out.matched_value = r.nullable_text("matchedValue");
    return out;
}

DesktopDetailMatch read_detail_match(Reader& r) {
    DesktopDetailMatch out;
    out.data_id = r.text("dataId");
    out.tier = r.required<std::string>("tier", read_one_of(detail_match_tiers()));
    out.rewrite_fields = r.text_list("rewriteFields");
    return out;
}

DesktopDetailDifference read_detail_difference(Reader& r) {
    DesktopDetailDifference out;
    out.mapping_id = r.text("mappingId");
    out.kind = r.required<std::string>("kind", read_one_of(detail_field_kinds()));
    out.ours = r.text("ours");
    out.drake = r.text("drake");
    return out;
}

DesktopDetailDecision read_detail_decision(Reader& r) {
    DesktopDetailDecision out;
    out.blank = r.boolean_or("blank", false);
    out.matches = r.list("matches", read_object<DesktopDetailMatch>(read_detail_match));
    out.differences = r.list("differences", read_object<DesktopDetailDifference>(read_detail_difference));
    return out;
}

DesktopResolveRowsResponse read_resolve_rows_response(Reader& r) {
    DesktopResolveRowsResponse out;
    out.assignments = r.list("assignments", read_object<DesktopRowAssignment>(read_assignment));
    out.detail_decision = r.nullable("detailDecision", read_object<DesktopDetailDecision>(read_detail_decision));
    return out;
}

ScreenshotSlot read_screenshot_slot(Reader& r) {
    return {r.boolean("enabled"), r.nullable_text("url"), r.nullable_text("contentType")};
}

void read_slot_keys(Reader& r, std::string& timestep_id, std::int64_t& sequence, std::optional<std::string>& phase) {
    timestep_id = r.text("timestepId");
    sequence = r.required<std::int64_t>("sequence", [](const Json& v, const Cursor& at) {
        const auto n = read_integer(v, at);
        if (lumenook::common::is_json_integer(v) && n < 1) {
            at.fail("greater_than_equal", "Input should be greater than or equal to 1");
        }
        return n;
    });
    phase = r.nullable("phase", read_one_of(frame_phases()));
}

ScreenshotSlotRequest read_slot_request(Reader& r) {
    ScreenshotSlotRequest out;
    read_slot_keys(r, out.timestep_id, out.sequence, out.phase);
    return out;
}

// A capture time as written by iso_time (with or without a zone).
std::optional<lumenook::common::SystemTime> parse_iso_time(const std::string& text) {
    std::tm tm{};
    int micros = 0;
    char frac[16] = {};
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%15[0-9]", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                              &tm.tm_hour, &tm.tm_min, &tm.tm_sec, frac);
    if (n < 6) return std::nullopt;
    if (n == 7) {
        std::string f(frac);
        f.resize(6, '0');
        micros = std::stoi(f);
    }
    // Only times the clock can hold (its nanoseconds end in 2262), and only dates that exist: timegm
    // would carry a 31 February into March.
    if (tm.tm_year < 1970 || tm.tm_year > 2261) return std::nullopt;
    const std::tm given = tm;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = calendar::from_utc_fields(tm);
    std::tm back{};
    if (!calendar::utc_fields(t, back) || back.tm_year + 1900 != given.tm_year || back.tm_mon + 1 != given.tm_mon ||
        back.tm_mday != given.tm_mday || back.tm_hour != given.tm_hour || back.tm_min != given.tm_min ||
        back.tm_sec != given.tm_sec) {
        return std::nullopt;
    }
    return std::chrono::system_clock::from_time_t(t) + std::chrono::microseconds(micros);
}

ScreenshotRecordRequest read_record_request(Reader& r) {
    ScreenshotRecordRequest out;
    read_slot_keys(r, out.timestep_id, out.sequence, out.phase);
    out.uploaded = r.boolean("uploaded");
    out.skip_reason = r.nullable("skipReason", read_one_of(frame_skip_reasons()));
    out.captured_at = r.nullable<lumenook::common::SystemTime>(
        "capturedAt", [](const Json& v, const Cursor& at) -> lumenook::common::SystemTime {
            const auto text = read_text(v, at);
            if (!v.is_string()) return {};
            auto t = parse_iso_time(text);
            if (!t) at.fail("datetime_from_date_parsing", "Input should be a valid datetime");
            return t.value_or(lumenook::common::SystemTime{});
        });
    return out;
}

}  // namespace

// ---------------------------------------------------------------- vocabularies

const std::vector<std::string>& frame_phases() {
    static const std::vector<std::string> v{"before", "after",  "pause",  "resume", "stop",
                                            "entry",  "search", "create", "opened", "failed"};
    return v;
}
const std::vector<std::string>& frame_skip_reasons() {
    static const std::vector<std::string> v{"window_not_visible", "capture_failed", "upload_failed"};
    return v;
}

// ---------------------------------------------------------------- parse

template <>
tl::expected<DesktopJobInitResponse, ValidationError> parse(const Json& value) {
    return read_model<DesktopJobInitResponse>(value, "DesktopJobInitResponse", read_job_init_response);
}
template <>
tl::expected<DesktopFormResponse, ValidationError> parse(const Json& value) {
    return read_model<DesktopFormResponse>(value, "DesktopFormResponse", read_form_response);
}
template <>
tl::expected<DesktopScreenResponse, ValidationError> parse(const Json& value) {
    return read_model<DesktopScreenResponse>(value, "DesktopScreenResponse", read_screen_response);
}
template <>
tl::expected<DesktopResolveRowsResponse, ValidationError> parse(const Json& value) {
    return read_model<DesktopResolveRowsResponse>(value, "DesktopResolveRowsResponse", read_resolve_rows_response);
}
template <>
tl::expected<ScreenshotSlot, ValidationError> parse(const Json& value) {
    return read_model<ScreenshotSlot>(value, "ScreenshotSlot", read_screenshot_slot);
}
template <>
tl::expected<ScreenshotSlotRequest, ValidationError> parse(const Json& value) {
    return read_model<ScreenshotSlotRequest>(value, "ScreenshotSlotRequest", read_slot_request);
}
template <>
tl::expected<ScreenshotRecordRequest, ValidationError> parse(const Json& value) {
    return read_model<ScreenshotRecordRequest>(value, "ScreenshotRecordRequest", read_record_request);
}

// ---------------------------------------------------------------- to_json

Json to_json(const DesktopJobInitRequest& request) {
    return {{"platform", request.platform}, {"clientId", request.client_id}, {"taxYear", request.tax_year}};
}

Json to_json(const LastResult& result) {
    Json out = Json::object();
    out["formCode"] = result.form_code;
    out["fieldsWritten"] = result.fields_written;
    out["fieldsSkipped"] = result.fields_skipped;
    out["fieldsFailed"] = result.fields_failed;
    out["errors"] = result.errors;
    out["warnings"] = result.warnings;
    out["details"] = keyed_json(result.details);
    out["success"] = result.success;
    out["completedRowIndices"] = result.completed_row_indices;
    out["completedDataIds"] = result.completed_data_ids;
    if (result.issues) {
        out["issues"] = Json::array();
        for (const auto& issue : *result.issues) out["issues"].push_back(to_wire(issue));
    }
    if (result.uia_health) {
        const auto& h = *result.uia_health;
        out["uiaHealth"] = {{"found", h.found},
                            {"absent", h.absent},
                            {"unreachable", h.unreachable},
                            {"instantFailures", h.instant_failures}};
    }
    if (result.attempt_number) out["attemptNumber"] = *result.attempt_number;
    if (result.non_retryable) out["nonRetryable"] = true;
    if (result.exhausted_retries) out["exhaustedRetries"] = true;
    return out;
}

Json to_json(const DesktopFormRequest& request) {
    Json out = Json::object();
    out["platform"] = request.platform;
    out["clientId"] = request.client_id;
    out["taxYear"] = request.tax_year;
    out["formCode"] = nullable_json(request.form_code);
    out["signalKey"] = nullable_json(request.signal_key);
    out["lastResult"] = request.last_result ? to_json(*request.last_result) : Json(nullptr);
    out["givenUpForms"] = request.given_up_forms;
    out["captureTimestep"] = request.capture_timestep;
    return without_nulls(out);
}

Json to_json(const DesktopScreenRequest& request) {
    return {{"platform", request.platform},
            {"clientId", request.client_id},
            {"taxYear", request.tax_year},
            {"screenCode", request.screen_code},
            {"formIndex", request.form_index}};
}

Json to_json(const DesktopResolveRowsRequest& request) {
    Json out = Json::object();
    out["platform"] = request.platform;
    out["clientId"] = request.client_id;
    out["taxYear"] = request.tax_year;
    out["formCode"] = request.form_code;
    out["groups"] = Json::array();
    for (const auto& g : request.groups) {
        out["groups"].push_back({{"dataId", g.data_id},
                                 {"matchValue", nullable_json(g.match_value)},
                                 {"fallbackMatchValue", nullable_json(g.fallback_match_value)},
                                 {"verifyValue", nullable_json(g.verify_value)},
                                 {"extraIdentityValues", keyed_json(g.extra_identity_values)},
                                 {"detailIdentityValues", keyed_json(g.detail_identity_values)}});
    }
    out["gridRows"] = Json::array();
    for (const auto& row : request.grid_rows) {
        out["gridRows"].push_back(
            {{"rowIndex", row.row_index}, {"cells", row.cells}, {"rowLabel", nullable_json(row.row_label)}});
    }
    if (request.detail_check) {
        const auto& c = *request.detail_check;
        out["detailCheck"] = {
            {"dataId", c.data_id}, {"liveValues", keyed_json(c.live_values)}, {"identityOnly", c.identity_only}};
    } else {
        out["detailCheck"] = nullptr;
    }
    return without_nulls(out);
}

Json to_json(const ScreenshotSlotRequest& request) {
    return {{"timestepId", request.timestep_id}, {"sequence", request.sequence}, {"phase", nullable_json(request.phase)}};
}

Json to_json(const ScreenshotRecordRequest& request) {
    return {{"timestepId", request.timestep_id},
            {"sequence", request.sequence},
            {"phase", nullable_json(request.phase)},
            {"uploaded", request.uploaded},
            {"skipReason", nullable_json(request.skip_reason)},
            {"capturedAt", request.captured_at ? Json(iso_time(*request.captured_at, true)) : Json(nullptr)}};
}

Json to_json(const ProgressEvent& e) {
    return {{"run_id", e.run_id},
            {"form_code", e.form_code},
            {"form_label", nullable_json(e.form_label)},
            {"fields_written", e.fields_written},
            {"fields_skipped", e.fields_skipped},
            {"fields_failed", e.fields_failed},
            {"message", nullable_json(e.message)},
            {"timestamp", iso_time(e.timestamp)}};
}

Json to_json(const PauseEvent& e) {
    return {{"run_id", e.run_id},
            {"form_code", nullable_json(e.form_code)},
            {"rule_id", e.rule_id},
            {"label", e.label},
            {"title", e.title},
            {"message_preview", e.message_preview},
            {"user_action", e.user_action},
            {"timestamp", iso_time(e.timestamp)}};
}

Json to_json(const RunResult& e) {
    return {{"run_id", e.run_id},
            {"state", e.state},
            {"total_forms", e.total_forms},
            {"total_fields", e.total_fields},
            {"fields_written", e.fields_written},
            {"fields_skipped", e.fields_skipped},
            {"fields_failed", e.fields_failed},
            {"errors", e.errors},
            {"details", e.details.is_null() ? Json::object() : e.details},
            {"safe_to_advance", nullable_json(e.safe_to_advance)},
            {"completed_at", iso_time(e.completed_at)}};
}

Json to_json(const RunEvent& event) {
    return std::visit([](const auto& e) { return to_json(e); }, event);
}

std::string_view event_type_name(const RunEvent& event) {
    static constexpr std::string_view names[] = {"ProgressEvent", "PauseEvent", "RunResult"};
    return names[event.index()];
}

std::string iso_time(lumenook::common::SystemTime time, bool zone) {
    const auto since = time.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count();
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    calendar::utc_fields(t, tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, micros, zone ? "Z" : "");
}

// ---------------------------------------------------------------- issues

Json to_wire(const FormIssue& issue) {
    return {{"kind", wire_name(issue.kind)},
            {"formCode", issue.form_code},
            {"recordLabel", nullable_json(issue.record_label)},
            {"dataId", nullable_json(issue.data_id)},
            {"fields", issue.fields},
            {"value", nullable_json(issue.value)},
            {"drakeMessage", nullable_json(issue.drake_message)},
            {"message", issue.message},
            {"severity", severity(issue)}};
}

}  // namespace lumenook_desktop::server::contracts
