#pragma once
// Bringing one of a detail page's in-form tabs to the front. On this page a select that raises
// nothing proves nothing, so only the tab's re-read selected state counts: the SelectionItem select,
// then the mouse (posted, a real click only through the click guard), then Ctrl+Tab posted to the page
// up to MAX_TAB_PRESSES times. Ctrl+Tab is last because it walks through every tab in between.
// Threading: the run's automation thread; waits on the desktop's Clock. None raises.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::grid {

// Whether the tab with that AutomationId in the page's subtree reads selected in the end.
bool _activate_sub_screen_tab(const DrakeDesktop& desktop, const Element& page, const std::string& tab_aid);

}  // namespace lumenook_desktop::automation::drake::grid
