#pragma once
// Opening and closing Drake Portals' Client List, the separate top-level settings window the Person
// icon of the portals toolbar raises. The icon's default action opens it but returns only once Drake
// abandons its call, and every other UI Automation request to Drake stalls meanwhile, so the press
// runs on a thread of its own that is never joined and may outlive the operation (it holds shared
// ownership of the element it presses).
// Threading: blocks the calling thread (the one Drake operation's worker) within the budgets below,
// read from the desktop's Clock.
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents::accounts {

inline constexpr const char* PERSON_ICON_AID = "buttonCreatePortals";
inline constexpr const char* CLIENT_LIST_AID = "SFPSettings";
inline constexpr const char* CLIENT_LIST_TITLE_PREFIX = "Drake Portals";
inline constexpr const char* CLIENT_LIST_EXIT_TEXT = "Exit";
inline constexpr double OPEN_WAIT_SECONDS = 20.0;
inline constexpr double OPEN_POLL_SECONDS = 0.5;
inline constexpr double CLOSE_WAIT_SECONDS = 5.0;
inline constexpr double CLOSE_POLL_SECONDS = 0.25;

// The first top-level window whose AutomationId is "SFPSettings", else the first whose title starts
// with "Drake Portals" without "Documents"; nothing when the enumeration fails.
MaybeElement find_account_list_window(const DrakeDesktop& desktop);
// The Client List, opened from the Person icon under the Drake Documents window when it is not open.
MaybeElement open_account_list(const DrakeDesktop& desktop, const Element& documents_window);
// Whether the Client List is gone after its Exit button (or, without one, its Window pattern).
bool close_account_list(const DrakeDesktop& desktop, const Element& settings_window);

}  // namespace lumenook_desktop::automation::drake::documents::accounts
