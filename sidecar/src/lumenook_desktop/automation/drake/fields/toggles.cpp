#include "lumenook_desktop/automation/drake/fields/toggles.hpp"

#include <stdexcept>

#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace uia = platform::uia;

namespace {
const logging::Logger toggles_log{"lumenook_desktop.automation.drake.fields.toggles"};

bool toggled_on(uia::TogglePattern& toggle) { return toggle.CurrentToggleState() != uia::ToggleState::Off; }

void last_resort_click(const DrakeDesktop& desktop, const Element& control) {
    const auto clicked = focus_free::click_control(desktop, control);
    if (!clicked) throw std::runtime_error("the control could not be clicked: " + clicked.error());
}
}  // namespace

void _write_checkbox(const DrakeDesktop& desktop, const Element& control, const std::string& value) {
    const bool desired = decisions::desired_checked(value);
    auto toggle = uia::cached_or_current_pattern_as<uia::TogglePattern>(*control.raw);
    if (!toggle) throw std::runtime_error("the check box has no Toggle pattern");
    if (toggled_on(*toggle) == desired) return;
    try {
        toggle->Toggle();
        if (toggled_on(*toggle) == desired) return;
        toggles_log.warning("_write_checkbox: toggle() did not change the state");
    } catch (const uia::ComError& e) {
        if (e.hresult() == uia::UIA_E_ELEMENTNOTENABLED || uia::ends_fallbacks(e.hresult())) throw;
        toggles_log.warning("_write_checkbox: toggle() failed \u2014 {}", e.what());
    }
    toggles_log.warning("_write_checkbox: falling back to a click \u2014 posted to the control's window, or a real click only "
                        "where Drake's control is on top");
    last_resort_click(desktop, control);
}

void _write_radio(const DrakeDesktop& desktop, const Element& control, const std::string& value,
                  const AbortCheck& aborted) {
    if (!decisions::desired_selected(value) || reading::control_is_selected(control)) return;
    _raise_if_write_aborted(aborted);
    try {
        auto item = uia::cached_or_current_pattern_as<uia::SelectionItemPattern>(*control.raw);
        if (!item) throw std::runtime_error("the radio button has no SelectionItem pattern");
        item->Select();
        return;
    } catch (const uia::ComError& e) {
        if (e.hresult() == uia::UIA_E_ELEMENTNOTENABLED || uia::ends_fallbacks(e.hresult())) throw;
        toggles_log.debug("_write_radio: select() failed \u2014 {}", e.what());
    } catch (const std::runtime_error& e) {
        toggles_log.debug("_write_radio: select() failed \u2014 {}", e.what());
    }
    _raise_if_write_aborted(aborted);
    if (!reading::control_is_selected(control)) last_resort_click(desktop, control);
}

void _write_spinner(const Element& control, const std::string& value) { focus_free::set_value_or_raise(control, value); }

}  // namespace lumenook_desktop::automation::drake::fields
