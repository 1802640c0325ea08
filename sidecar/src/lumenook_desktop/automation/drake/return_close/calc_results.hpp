#pragma once
// Drake's Calculation Results window, which it may show while it recalculates on leaving a return; it
// must be continued before the main window comes back. It is a top-level window of Drake's process or a
// child window of one of Drake's windows; its title carries Drake's name in upper case, so titles are
// compared without regard to case.
// Threading: the operation's worker thread.
#include "lumenook_desktop/automation/drake/desktop.hpp"

namespace lumenook_desktop::automation::drake::return_close {

// True when the window was continued and went, or was not there; false when it stays up.
bool dismiss_calculation_results_if_present(const DrakeDesktop& desktop);

}  // namespace lumenook_desktop::automation::drake::return_close
