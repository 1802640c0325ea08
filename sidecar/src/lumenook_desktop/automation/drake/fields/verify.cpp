#include "lumenook_desktop/automation/drake/fields/verify.hpp"

#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const logging::Logger verify_log{"lumenook_desktop.automation.drake.fields.verify"};
}

std::optional<bool> value_is_committed(const DrakeDesktop& desktop, const Element& control,
                                       const ExecutableField& field, double cap_seconds) {
    auto read = _call_with_stall_timeout<bool>(
        desktop, desktop.read_guard(),
        [control, field](const AbortCheck&) {
            if (field.control_type == "ComboBox") return _combobox_selection_matches(control, _combobox_type_key(field.value));
            const auto read_back = reading::read_field_value(control, field.control_type);
            // A state word is never blank: a toggle whose read completes counts as committed.
            if (field.control_type == "CheckBox" || field.control_type == "RadioButton")
                return decisions::edit_write_committed(read_back);
            return decisions::edit_write_committed_for(read_back, field.value);
        },
        cap_seconds);
    if (read) return *read;
    if (read.error().stalled()) {
        verify_log.info("value_is_committed: re-read timed out mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
    } else {
        verify_log.info("value_is_committed: re-read failed mapping_id={} auto_id={} error={}", field.mapping_id, field.auto_id,
                        read.error().message);
    }
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::fields
