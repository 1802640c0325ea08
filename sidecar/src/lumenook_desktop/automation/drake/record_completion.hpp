#pragma once
// Marking a payload record as entered in a form result, so that a later serving of the screen carries
// only the records behind it.
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake {

// Adds the row index, the group's data id (the index as text when it has none) and each of its source
// data ids to the result, each once.
void record_group_completion(FormResult& result, int row_index, const contracts::DesktopFieldGroup& group);

}  // namespace lumenook_desktop::automation::drake
