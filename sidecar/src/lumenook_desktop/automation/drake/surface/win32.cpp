#include "lumenook_desktop/automation/drake/surface/win32.hpp"

#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"

namespace lumenook_desktop::automation::drake::surface {

bool win32_picker_candidate(const DrakeDesktop& desktop, const std::string& title) {
    if (!desktop.has_win32()) return true;
    // Titles alone: the gate needs nothing else of a window, and every read is a call into Win32.
    const auto titles = dialogs::visible_window_titles(desktop.win32());
    if (!titles || titles->empty()) return true;
    for (const auto& shown : *titles)
        if (contains_ignoring_case(shown, title)) return true;
    return false;
}

}  // namespace lumenook_desktop::automation::drake::surface
