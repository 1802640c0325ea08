#include "lumenook_desktop/automation/drake/fields/controls.hpp"

#include "lumenook_desktop/automation/drake/fields/combobox_write.hpp"
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/fields/toggles.hpp"

namespace lumenook_desktop::automation::drake::fields {

std::string _write_non_edit_control(const DrakeDesktop& desktop, const Element& control, const ExecutableField& field,
                                    const AbortCheck& aborted) {
    _raise_if_write_aborted(aborted);
    if (decisions::should_skip_field(control, field.control_type, field.override_if_filled, field.value)) return "skipped";
    const auto& type = field.control_type;
    if (type == "ComboBox") {
        _write_combobox(desktop, control, field.value, field.auto_id, aborted);
    } else if (type == "CheckBox") {
        _write_checkbox(desktop, control, field.value);
    } else if (type == "RadioButton") {
        _write_radio(desktop, control, field.value, aborted);
    } else if (type == "Spinner") {
        _write_spinner(control, field.value);
    }
    return "written";
}

}  // namespace lumenook_desktop::automation::drake::fields
