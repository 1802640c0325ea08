#pragma once
// The forms-tree items that show the Form 1040's pages, found by exact name with native searches
// (the tree is never read whole): "Form 1040", else "Form 1040-SR", followed by the same name with
// " pg 2", " pg 3" … up to " pg 7" while each exists. A 1040 keeps both its pages in one item; a
// 1040-SR has an item per later page. A return with neither (a business return) has none.
// Threading: the worker thread of the current Drake operation; nothing raises.
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::view_print::capture::pages {

inline constexpr const char* FORM_NAMES[] = {"Form 1040", "Form 1040-SR"};
inline constexpr int MAX_EXTRA_PAGES = 6;
inline constexpr double RENDER_WAIT_S = 1.7;  // for the preview to render a selected page

std::vector<std::string> page_items(const Element& view_print);
// Selects the item and waits for the preview to render it; false (with a warning) when the item is
// missing or will not select.
bool select_page(const DrakeDesktop& desktop, const Element& view_print, const std::string& item);

}  // namespace lumenook_desktop::automation::drake::view_print::capture::pages
