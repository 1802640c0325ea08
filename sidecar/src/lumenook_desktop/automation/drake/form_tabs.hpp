#pragma once
// The secondary tabs inside a Drake detail form ("taxTabControl", items such as "TAB_322_1"). Each tab
// is a Drake form of its own and closing a screen saves only the tab in front, so placement selects
// the tab a group's fields belong to before writing them, and brings a just-opened record back to the
// screen's main tab. The Data Entry menu's tabs are another system (menu tabs).
//
// Answers are pairs: (success, error text; empty on success) and, for the recovery, (success, the
// signal to report). Selecting a tab waits TAB_SETTLE_SECONDS on the desktop's Clock.
// Threading: the run's worker thread.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::form_tabs {

inline constexpr double TAB_SETTLE_SECONDS = 0.8;
inline constexpr int TAB_CONTROL_SEARCH_DEPTH = 12;
inline constexpr int TAB_ITEM_SEARCH_DEPTH = 6;
inline constexpr const char* TAB_CONTROL_AID = "taxTabControl";

using TabAnswer = std::pair<bool, std::string>;

// Selects the tab item with that AutomationId: SelectionItem, else the last-resort click (posted to
// the item's own window, or a real click the click guard allows).
TabAnswer activate_form_tab(const DrakeDesktop& desktop, const Element& form_window, const std::string& tab_aid);
// Activates, then with an expected signal checks the form's screen signal.
TabAnswer ensure_form_tab(const DrakeDesktop& desktop, const Element& form_window, const std::string& tab_aid,
                          const std::optional<std::string>& expected_signal = std::nullopt);
// Puts a just-opened record on the screen's main form tab; `detected` is answered unchanged when no
// recovery ran or it failed.
std::pair<bool, std::optional<std::string>> recover_main_form_tab(const DrakeDesktop& desktop,
                                                                  const Element& detail_window,
                                                                  const contracts::DesktopScreen& screen,
                                                                  const std::string& expected_signal,
                                                                  const std::optional<std::string>& detected);

}  // namespace lumenook_desktop::automation::drake::form_tabs
