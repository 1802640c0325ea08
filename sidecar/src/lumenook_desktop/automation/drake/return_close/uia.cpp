#include "lumenook_desktop/automation/drake/return_close/uia.hpp"

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"

namespace lumenook_desktop::automation::drake::return_close {

bool activate(const DrakeDesktop& desktop, const Element& control) { return return_setup::uia::activate(desktop, control); }

platform::win32::HWND data_entry_window(const DrakeDesktop& desktop, const MaybeElement& menu, const MaybeElement& window) {
    auto* win32 = desktop.win32();
    auto hwnd = connection::get_hwnd(menu);
    if (win32 && hwnd != 0) {
        // Climb child windows only: a top-level window's "parent" may be its owner.
        for (int depth = 0; depth < 32 && win32->GetOwner(hwnd) == 0; ++depth) {
            const auto parent = win32->GetParent(hwnd);
            if (parent == 0) break;
            hwnd = parent;
        }
        return hwnd;
    }
    return connection::get_hwnd(window);
}

}  // namespace lumenook_desktop::automation::drake::return_close
