#pragma once
// The cheap side of the picker search: whether any visible top-level window carries the picker's
// title at all. Win32 answers in well under a millisecond where proving a picker absent through UI
// Automation takes seconds. It fails open: a platform that cannot answer gets the full search.
// Threading: any thread.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"

namespace lumenook_desktop::automation::drake::surface {

// True when a visible top-level window's title contains `title` ignoring case, and when the
// enumeration fails or lists no window.
bool win32_picker_candidate(const DrakeDesktop& desktop, const std::string& title);

}  // namespace lumenook_desktop::automation::drake::surface
