#include "lumenook_desktop/contracts/forms.hpp"

#include <algorithm>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::contracts {

namespace {

// The name these lines have always been logged under, which log readers filter on.
const logging::Logger& logger() {
    static const logging::Logger instance("lumenook_desktop.server.contracts");
    return instance;
}

}  // namespace

const std::vector<std::string>& control_types() {
    static const std::vector<std::string> v{"Edit", "Spinner", "ComboBox", "CheckBox", "RadioButton"};
    return v;
}
const std::vector<std::string>& record_list_modes() {
    static const std::vector<std::string> v{"existing_forms", "grid_detail", "inline_grid"};
    return v;
}

namespace {

std::vector<ExecutableField> resolve_against(const KeyedList<DesktopControl>& controls,
                                             const std::vector<DesktopFieldValue>& values) {
    std::vector<ExecutableField> out;
    for (const auto& v : values) {
        const DesktopControl* c = controls.find(v.mapping_id);
        if (!c) {
            logger().warning("resolve_executable_fields: no desktop control for mapping_id={}", v.mapping_id);
            continue;
        }
        out.push_back({v.mapping_id, c->locator.value, c->control_type, v.value, v.override_if_filled, c->optional});
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<ExecutableField> resolve_executable_fields(const DesktopScreen& screen,
                                                       const std::vector<DesktopFieldValue>& values) {
    return resolve_against(screen.fields, values);
}

std::vector<ExecutableField> resolve_executable_fields(const DesktopSubScreen& sub_screen,
                                                       const std::vector<DesktopFieldValue>& values) {
    return resolve_against(sub_screen.fields, values);
}

std::optional<DesktopRecordListConfig> effective_record_list(const DesktopScreen& screen) {
    if (screen.record_list) return screen.record_list;
    if (!screen.dedup) return std::nullopt;
    const auto& d = *screen.dedup;
    DesktopRecordListConfig out;
    out.mode = "existing_forms";
    out.grid = d.grid;
    out.detail_open = d.open;
    out.new_row_label = d.new_row_label;
    out.match_col_index = d.match_col_index;
    out.match_field = d.match_field;
    out.match_normalize = d.match_normalize;
    out.verify_field = d.verify_field;
    out.verify_normalize = d.verify_normalize;
    return out;
}

std::string extract_field_value(const std::vector<DesktopFieldValue>& values, std::string_view mapping_id) {
    for (const auto& v : values) {
        if (v.mapping_id == mapping_id) return v.value;
    }
    return {};
}

std::string extract_match_value(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values) {
    return extract_field_value(values, list.match_field);
}

std::string extract_fallback_match_value(const DesktopRecordListConfig& list,
                                         const std::vector<DesktopFieldValue>& values) {
    if (!list.match_fallback_field || list.match_fallback_field->empty()) return {};
    return extract_field_value(values, *list.match_fallback_field);
}

std::string extract_verify_value(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values) {
    if (!list.verify_field || list.verify_field->empty()) return {};
    return extract_field_value(values, *list.verify_field);
}

std::vector<std::string> effective_detail_match_fields(const DesktopRecordListConfig& list) {
    if (!list.detail_match_fields.empty()) return list.detail_match_fields;
    return {list.match_field};
}

std::vector<std::string> effective_detail_verify_fields(const DesktopRecordListConfig& list) {
    if (list.detail_verify_fields_given) return list.detail_verify_fields;
    if (list.verify_field && !list.verify_field->empty()) return {*list.verify_field};
    return {};
}

bool group_carries_detail_identity(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values) {
    const auto match_fields = effective_detail_match_fields(list);
    for (const auto& v : values) {
        if (std::find(match_fields.begin(), match_fields.end(), v.mapping_id) != match_fields.end() &&
            !trimmed(v.value).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace lumenook_desktop::contracts
