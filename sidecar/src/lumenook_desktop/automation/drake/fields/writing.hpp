#pragma once
// Convenience entries over the passes. `write_fields` runs the three passes in a row with no
// callbacks. `write_field` writes one field located by AutomationId with the verifying writers; like
// every write it runs under the timed call, and a stall is settled by the caller's stall handler
// (FAILED without one). The grid rows' detail pages write through it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/fields/batch.hpp"

namespace lumenook_desktop::automation::drake::fields {

std::vector<FieldOutcome> write_fields(const DrakeDesktop& desktop, const Element& window,
                                       const std::vector<ExecutableField>& fields);
// The outcome word and the error text of a failure.
std::pair<std::string, std::optional<std::string>> write_field(const DrakeDesktop& desktop, const Element& window,
                                                               const ExecutableField& field,
                                                               const PassCallbacks& callbacks = {});

}  // namespace lumenook_desktop::automation::drake::fields
