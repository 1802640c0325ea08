#pragma once
// The pop-up Drake shows when a return is opened, also by hand: its Reminders window. While it is up
// the Data Entry menu cannot be found and Open/Create is disabled, and its title equals the Data Entry
// window's, so without this step setup would report Drake as stuck. Only a rule that declares an
// auto-dismiss button is pressed (the Reminders' Continue); a dialog that asks for a decision is left
// for the Open/Create flow's own scan to report.
// Threading: the operation's worker thread.
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

// True when a pop-up was continued (whatever the wait for Data Entry found afterwards).
bool clear_open_time_popup(const DrakeDesktopPtr& desktop, const Element& window, const MaybeElement& menu,
                           std::stop_token cancel);

}  // namespace lumenook_desktop::automation::drake::return_setup
