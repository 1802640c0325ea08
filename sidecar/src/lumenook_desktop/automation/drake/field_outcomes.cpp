#include "lumenook_desktop/automation/drake/field_outcomes.hpp"

namespace lumenook_desktop::automation::drake {

bool is_list_miss(const std::optional<std::string>& error) { return error && error->starts_with(fields::NO_MATCHING_ITEM); }

void record_outcomes(FormResult& result, const std::vector<fields::FieldOutcome>& outcomes, PoisonedFieldLog& poisoned) {
    for (const auto& [field, outcome, detail] : outcomes) {
        if (outcome == OUTCOME_FAILED && is_list_miss(detail)) {
            poisoned.poison(field.mapping_id);
            result.record_list_miss(field.mapping_id, field.value, field.auto_id);
            continue;
        }
        const bool reason_given = detail && !detail->empty();
        result.record(outcome, field.auto_id,
                      outcome == OUTCOME_FAILED ? std::optional<std::string>(reason_given ? *detail : NO_REASON_GIVEN)
                                                : std::nullopt);
        if (outcome == OUTCOME_WRITTEN) result.last_written_mapping_id = field.mapping_id;
    }
}

}  // namespace lumenook_desktop::automation::drake
