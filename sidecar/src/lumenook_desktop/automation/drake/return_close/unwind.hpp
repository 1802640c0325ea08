#pragma once
// Clearing what is stacked on Data Entry (Existing Forms pickers, tax screens) before a return is
// left. Each pass reconnects, since closing screens replaces Drake's windows. A recognised dialog stops
// the unwind (only the preparer may answer it); an unrecognised modal is ignored here.
// Threading: the operation's worker thread; blocks for up to UNWIND_SUBWINDOW_TIMEOUT.
#include <optional>
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_close/aids.hpp"

namespace lumenook_desktop::automation::drake::return_close {

// Nothing when the menu is clear; else a result (success: the return is closed already).
std::optional<CloseReturnResult> _unwind_data_entry_subwindows(const DrakeDesktopPtr& desktop, MaybeElement window,
                                                               MaybeElement menu, std::stop_token cancel);

}  // namespace lumenook_desktop::automation::drake::return_close
