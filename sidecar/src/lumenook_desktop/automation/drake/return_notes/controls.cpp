#include "lumenook_desktop/automation/drake/return_notes/controls.hpp"

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/return_notes/layout.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_notes::controls {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_notes.controls"};
namespace uia = platform::uia;
namespace text = lumenook::common::text;

std::string trimmed(const std::string& value) { return std::string(text::trim_white_space(value)); }

bool arrived(const Element& control, const std::string& value) { return read_control(control) == trimmed(value); }
}  // namespace

MaybeElement find_control(const MaybeElement& root, const std::string& auto_id) {
    if (!root) return std::nullopt;
    return uia_find::find_by_auto_id_or_walk(root, auto_id, layout::CONTROL_WALK_DEPTH);
}

std::string read_control(const MaybeElement& control) { return trimmed(read_control_text(control)); }

std::string read_control_text(const MaybeElement& control) {
    if (!control || !control->raw) return {};
    try {
        auto pattern = uia::pattern_as<uia::ValuePattern>(*control->raw);
        if (!pattern) return {};
        return pattern->CurrentValue();
    } catch (const uia::ComError& e) {
        log.debug("return_notes: control text unreadable \u2014 {}", e.what());
        return {};
    }
}

bool write_control(const DrakeDesktop& desktop, const Element& control, const std::string& value) {
    focus_free::take_wpf_focus(control);
    try {
        focus_free::set_value_or_raise(control, value);
        if (arrived(control, value)) return true;
        log.debug("return_notes: the set text did not arrive, typing it");
    } catch (const std::exception& e) {
        log.debug("return_notes: setting the text raised, typing it \u2014 {}", e.what());
    }
    focus_free::take_wpf_focus(control);
    if (!focus_free::post_typing(desktop, control, value, std::nullopt)) {
        log.warning("return_notes: could not write a control (no window to type into)");
        return false;
    }
    return true;
}

}  // namespace lumenook_desktop::automation::drake::return_notes::controls
