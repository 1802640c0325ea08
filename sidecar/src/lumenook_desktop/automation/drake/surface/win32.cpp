#include "lumenook_desktop/automation/drake/surface/win32.hpp"

#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"

namespace lumenook_desktop::automation::drake::surface {

bool win32_picker_candidate(const DrakeDesktop& desktop, const std::string& title) {
    if (!desktop.has_win32()) return true;
    const auto windows = dialogs::enumerate_top_level_windows(desktop.win32());
    if (windows.empty()) return true;
    for (const auto& window : windows)
        if (contains_ignoring_case(window.title, title)) return true;
    return false;
}

}  // namespace lumenook_desktop::automation::drake::surface
