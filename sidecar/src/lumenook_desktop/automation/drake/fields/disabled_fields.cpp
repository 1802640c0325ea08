#include "lumenook_desktop/automation/drake/fields/disabled_fields.hpp"

#include <map>

#include "lumenook_desktop/automation/drake/fields/text.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const std::map<std::string, std::string> FILING_STATUS_LABELS = {
    {"1", "Single"},
    {"2", "Married Filing Jointly"},
    {"3", "Married Filing Separately"},
    {"4", "Head of Household"},
    {"5", "Qualifying Surviving Spouse"},
};

}  // namespace

bool is_disabled_control_error(const WriteFailure& failure) { return failure.kind == WriteFailure::Kind::disabled; }

std::string _describe_status(const std::optional<std::string>& status) {
    const auto code = trim(status.value_or(""));
    if (code.empty()) return "not set";
    const auto label = FILING_STATUS_LABELS.find(code);
    return label == FILING_STATUS_LABELS.end() ? code : code + " (" + label->second + ")";
}

std::optional<std::string> explain_disabled_fields(const std::vector<FieldOutcome>& outcomes) {
    std::vector<std::string> refused;
    int spouse = 0;
    std::optional<std::string> live_status;
    std::optional<std::string> wanted_status;
    for (const auto& o : outcomes) {
        if (o.field.mapping_id == FILING_STATUS_MAPPING_ID) {
            wanted_status = o.field.value;
            if (o.outcome == "skipped") live_status = o.detail;
        }
        if (o.outcome != DISABLED_OUTCOME || o.detail != DISABLED_FIELD_ERROR) continue;
        refused.push_back(o.field.mapping_id);
        if (o.field.mapping_id.starts_with(SPOUSE_MAPPING_PREFIX)) ++spouse;
    }
    if (refused.empty()) return std::nullopt;
    const auto live = trim(live_status.value_or(""));
    const bool has_spouse = live == "2" || live == "3" || live == "4" || live == "5";
    if (spouse > 0 && live_status && !has_spouse) {
        return "Lumenook tried to fill " + std::to_string(spouse) +
               " spouse field(s), but this return's filing status is " + _describe_status(live_status) +
               ", so Drake has the spouse fields switched off. Lumenook expected " + _describe_status(wanted_status) +
               " and left the filing status alone because it was already set. Change the filing status in Drake if "
               "it is wrong, then press Resume.";
    }
    std::string ids;
    for (const auto& id : refused) ids += (ids.empty() ? "" : ", ") + id;
    return "Drake has these fields switched off on this screen, so Lumenook could not fill them: " + ids +
           ". Check the screen in Drake, then press Resume.";
}

}  // namespace lumenook_desktop::automation::drake::fields
