#pragma once
// One write of a drop-down, check box, radio button or spinner, as the passes run it under its budget.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

// "written", or "skipped" when the control already holds the desired state; raises on failure.
std::string _write_non_edit_control(const DrakeDesktop& desktop, const Element& control, const ExecutableField& field,
                                    const AbortCheck& aborted = {});

}  // namespace lumenook_desktop::automation::drake::fields
