#pragma once
// The capped read-back that tells a slow write from a wedged one: one read of the control under a
// budget (1.0 s by default) on the desktop's guarded-read thread. It reads one property and never
// scans for dialogs, since a scan could block on the same modal that stalled the write.
#include <optional>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

// True or false; nothing when the read did not complete (assume the worst).
std::optional<bool> value_is_committed(const DrakeDesktop& desktop, const Element& control,
                                       const ExecutableField& field, double cap_seconds = STALL_RECHECK_SECONDS);

}  // namespace lumenook_desktop::automation::drake::fields
