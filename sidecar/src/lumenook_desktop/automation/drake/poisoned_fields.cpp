#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"

#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace {
const logging::Logger poisoned_fields_log{"lumenook_desktop.automation.drake.poisoned_fields"};
constexpr std::string_view kVerifyPrefix = "verify_";
}  // namespace

std::vector<std::string> verify_twins(const std::string& mapping_id) {
    const auto dot = mapping_id.rfind('.');
    if (dot == std::string::npos) return {mapping_id};
    const std::string prefix = mapping_id.substr(0, dot);
    const std::string segment = mapping_id.substr(dot + 1);
    if (segment.starts_with(kVerifyPrefix)) return {mapping_id, prefix + "." + segment.substr(kVerifyPrefix.size())};
    return {mapping_id, prefix + "." + std::string(kVerifyPrefix) + segment};
}

void PoisonedFieldLog::poison(const std::optional<std::string>& mapping_id) {
    if (!mapping_id || mapping_id->empty() || !active_form_code_) return;
    auto& poisoned = poisoned_by_form_[*active_form_code_];
    for (const auto& id : verify_twins(*mapping_id)) {
        if (!poisoned.insert(id).second) continue;
        poisoned_fields_log.warning("PoisonedFieldLog: poisoned field mapping_id={} form={} (skipped on resume)", id, *active_form_code_);
    }
}

const std::set<std::string>& PoisonedFieldLog::for_form(const std::optional<std::string>& form_code) const {
    static const std::set<std::string> none;
    const auto it = poisoned_by_form_.find(form_code.value_or(""));
    return it == poisoned_by_form_.end() ? none : it->second;
}

std::vector<contracts::ExecutableField> PoisonedFieldLog::drop(const std::vector<contracts::ExecutableField>& batch,
                                                               FormResult& result) const {
    const auto& poisoned = for_form(active_form_code_);
    if (poisoned.empty()) return batch;
    std::vector<contracts::ExecutableField> kept;
    for (const auto& field : batch) {
        if (!poisoned.contains(field.mapping_id)) {
            kept.push_back(field);
            continue;
        }
        result.record(OUTCOME_SKIPPED, field.auto_id);
        result.add_warning("Skipped " + field.mapping_id + ": value kept failing Drake validation");
        poisoned_fields_log.warning("PoisonedFieldLog: skipping poisoned field mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
    }
    return kept;
}

}  // namespace lumenook_desktop::automation::drake
