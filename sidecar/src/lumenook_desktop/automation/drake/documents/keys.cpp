#include "lumenook_desktop/automation/drake/documents/keys.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents {

namespace w = platform::win32;

namespace {
const logging::Logger keys_log{"lumenook_desktop.automation.drake.documents.keys"};
}  // namespace

bool focus_for_keys(const DrakeDesktop& desktop, const Element& window, const Element& target) {
    auto* win32 = desktop.win32();
    if (!win32 || !window.raw || !target.raw) return false;
    const auto front = connection::get_hwnd(window);
    connection::focus_window(desktop, window);
    try {
        target.raw->SetFocus();
        if (front == 0 || win32->GetForegroundWindow() != front) {
            keys_log.warning("focus_for_keys: Drake Documents is not in front");
            return false;
        }
        if (!target.raw->CurrentHasKeyboardFocus()) {
            keys_log.warning("focus_for_keys: the control did not take the keyboard focus");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        keys_log.warning("focus_for_keys: focusing raised \u2014 {}", e.what());
        return false;
    }
}

bool press_chord(const DrakeDesktop& desktop, std::initializer_list<int> keys) {
    auto* win32 = desktop.win32();
    if (!win32) return false;
    // One batch, so that no keystroke of the preparer's lands between the check just made and the
    // chord's last key, nor between a modifier and its key.
    const auto inputs = w::chord_inputs(keys);
    return win32->SendInput(inputs) == inputs.size();
}

void pause(const DrakeDesktop& desktop, double seconds) { desktop.clock()->sleep_for(timed_call::seconds(seconds)); }

}  // namespace lumenook_desktop::automation::drake::documents
