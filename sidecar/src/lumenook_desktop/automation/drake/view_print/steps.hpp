#pragma once
// Operations on Drake's View/Print window and the windows it opens, and the few generic lookups they
// share. Top-level windows are found through the Win32 window list first: View/Print is a Win32
// dialog, and a UI Automation lookup started while Drake still builds it can hang.
// Deadlines are seconds on the desktop clock's monotonic line. Nothing here raises.
// Threading: the worker thread of the current Drake operation.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::view_print::steps {

double now(const DrakeDesktop& desktop);
void sleep(const DrakeDesktop& desktop, double seconds);

// A visible top-level window whose title contains `fragment`, as an element; nothing when none.
MaybeElement top_level_window(const DrakeDesktop& desktop, const std::string& fragment);
// Polls `top_level_window` (and, on the first and every few passes, the windows under `root`) until
// the deadline.
MaybeElement wait_for_window(const DrakeDesktop& desktop, const MaybeElement& root, const std::string& fragment,
                             double deadline);
// A toolbar button (button, else split button) named exactly `name`, activated.
bool click_toolbar(const DrakeDesktop& desktop, const Element& window, const std::string& name);
// Brings the window to the front, attaching thread input as a background process must; true when it is
// in front afterwards.
bool force_foreground(const DrakeDesktop& desktop, const Element& window);

// The open View/Print window, else the View icon under `menu` (or `root`) activated and the window
// waited for until the deadline.
MaybeElement ensure_view_print_open(const DrakeDesktop& desktop, const MaybeElement& root, const MaybeElement& menu,
                                    double deadline);
// A forms-tree item selected through its selection pattern, else activated.
bool select_tree_item(const DrakeDesktop& desktop, const Element& item);
bool select_form_1040(const DrakeDesktop& desktop, const Element& window);
// Exit, else a close through UI Automation; best effort.
void close_view_print(const DrakeDesktop& desktop, const Element& window);
// True when a View/Print window was open and its Exit button was clicked.
bool close_view_print_if_open(const DrakeDesktop& desktop, const MaybeElement& root);

}  // namespace lumenook_desktop::automation::drake::view_print::steps
