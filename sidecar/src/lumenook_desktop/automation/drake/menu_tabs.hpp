#pragma once
// The Data Entry menu's top-level tabs ("menuTabControl", items such as "NEWTAB_PER_0"), which group
// the buttons that open form screens. Not the tabs inside a form (form_tabs). Selecting a tab waits
// TAB_SETTLE_SECONDS on the desktop's Clock; a tab already selected costs no wait.
// Raises: `ensure_menu_tab` raises `StaleMenuError` when the menu reference is dead; nothing else does.
// Threading: the run's automation thread.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::menu_tabs {

inline constexpr const char* MENU_TAB_CONTROL_AID = "menuTabControl";
inline constexpr const char* DEFAULT_MENU_TAB_AID = "NEWTAB_PER_0";
// `ensure_menu_tab`'s answer for a live window without menu tabs.
inline constexpr const char* MENU_TAB_CONTROL_NOT_FOUND = "menuTabControl not found";
inline constexpr double TAB_SETTLE_SECONDS = 0.8;
inline constexpr int TAB_CONTROL_DEPTH = 10;
inline constexpr int TAB_ITEM_DEPTH = 6;

using TabAnswer = std::pair<bool, std::string>;

// The selected tab's AutomationId, or nothing when unreadable.
std::optional<std::string> read_selected_menu_tab(const Element& menu, const MaybeElement& tab_control = std::nullopt);
// Selects the tab: SelectionItem, else the posted click (or a real one the click guard allows).
TabAnswer activate_menu_tab(const DrakeDesktop& desktop, const Element& menu, const std::string& tab_aid,
                            const MaybeElement& tab_control = std::nullopt);
// Selects the tab (NEWTAB_PER_0 when empty) unless it is already selected.
TabAnswer ensure_menu_tab(const DrakeDesktop& desktop, const Element& menu, const std::string& tab_aid);

}  // namespace lumenook_desktop::automation::drake::menu_tabs
