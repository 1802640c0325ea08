#pragma once
// Turning the outcomes of a write pass into the form result's counters, details, errors and warnings.
// One failure is not a plain failure: a drop-down value Drake's list does not hold is a list miss,
// counted skipped, reported once, and poisoned so that Resume does not offer it again.
// Threading: the run's automation thread.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/fields/types.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"

namespace lumenook_desktop::automation::drake {

bool is_list_miss(const std::optional<std::string>& error);
void record_outcomes(FormResult& result, const std::vector<fields::FieldOutcome>& outcomes, PoisonedFieldLog& poisoned);

}  // namespace lumenook_desktop::automation::drake
