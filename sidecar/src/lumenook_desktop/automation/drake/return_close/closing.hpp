#pragma once
// Leaving a return for Drake's Personal Client Manager. Stacked screens and pickers are closed first
// (with ESC, as a preparer would), then Drake's own Exit control on the Data Entry toolbar is used (a
// posted WM_CLOSE to the Data Entry window only when that control cannot be used), the Calculation
// Results interstitial is continued, and the close succeeds once Open/Create is enabled again. Every
// step reconnects, since these steps replace Drake's windows. Nothing here pauses: a failure is a
// sentence, and Drake is left where it stopped.
// Threading: the operation's worker thread; blocks for up to a minute.
#include <stop_token>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_close/aids.hpp"

namespace lumenook_desktop::automation::drake::return_close {

// Expects Drake on Data Entry; succeeds at once when Drake is already at the client manager.
CloseReturnResult close_return_to_main(const DrakeDesktopPtr& desktop, MaybeElement window, MaybeElement menu,
                                       std::stop_token cancel);
// Assumes nothing about where Drake is: connects, clears sub-windows, reconnects and closes.
CloseReturnResult unwind_to_client_manager(const DrakeDesktopPtr& desktop, std::stop_token cancel);

}  // namespace lumenook_desktop::automation::drake::return_close
