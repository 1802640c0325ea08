#include "lumenook_desktop/automation/drake/fields/reading.hpp"

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields::reading {

namespace uia = platform::uia;
namespace text = lumenook::common::text;

namespace {

const logging::Logger log{"lumenook_desktop.automation.drake.fields.reading"};

// The control's window text, "" when it cannot be read.
std::string window_text(const MaybeElement& control) {
    if (!control || !control->raw) return {};
    try {
        return control->raw->CurrentName();
    } catch (const uia::ComError&) {
        return {};
    }
}

bool blank(std::string_view s) { return text::trim_white_space(s).empty(); }

std::optional<uia::ToggleState> toggle_state(const MaybeElement& control) {
    if (!control || !control->raw) return std::nullopt;
    try {
        if (auto toggle = uia::pattern_as<uia::TogglePattern>(*control->raw)) return toggle->CurrentToggleState();
    } catch (const uia::ComError&) {
    }
    return std::nullopt;
}

}  // namespace

bool is_mask_only(std::string_view s) {
    const auto t = text::trim_white_space(s);
    std::size_t pos = 0;
    while (pos < t.size()) {
        const char32_t c = text::next_code_point(t, pos);
        const bool mask = text::is_white_space(c) || c == U'_' || c == U'/' || c == U'\\' || c == U'.' || c == U'-';
        if (!mask) return false;
    }
    return true;
}

bool field_has_meaningful_data(std::string_view s) { return !blank(s) && !is_mask_only(s); }

std::string edit_value(const MaybeElement& control) {
    if (!control || !control->raw) return {};
    try {
        const auto value = control->raw->GetCurrentPropertyValue(UIA_VALUE_PROPERTY_ID);
        if (const auto* t = std::get_if<std::string>(&value)) return *t;
    } catch (const uia::ComError&) {
    }
    return window_text(control);
}

std::string combo_text(const MaybeElement& control) {
    auto shown = edit_value(control);
    if (!blank(shown)) return shown;
    return window_text(control);
}

bool control_is_selected(const MaybeElement& control) {
    if (!control || !control->raw) return false;
    try {
        if (auto item = uia::pattern_as<uia::SelectionItemPattern>(*control->raw)) return item->CurrentIsSelected();
    } catch (const uia::ComError&) {
    }
    const auto state = toggle_state(control);
    return state && *state != uia::ToggleState::Off;
}

std::string read_field_value(const MaybeElement& control, std::string_view control_type) {
    if (control_type == "CheckBox") {
        const auto state = toggle_state(control);
        return std::string(state && *state != uia::ToggleState::Off ? CHECKED : UNCHECKED);
    }
    if (control_type == "RadioButton") return std::string(control_is_selected(control) ? SELECTED : UNSELECTED);
    if (control_type == "ComboBox") return combo_text(control);
    return edit_value(control);
}

std::optional<std::string> read_mapped_field_value(const MaybeElement& window, const contracts::DesktopScreen& screen,
                                                   const std::string& mapping_id) {
    const auto* definition = screen.fields.find(mapping_id);
    if (!definition) {
        log.debug("read_mapped_field_value: no control for mapping_id={}", mapping_id);
        return std::nullopt;
    }
    const auto control =
        uia_find::find_by_auto_id_or_walk(window, definition->locator.value, uia_find::DEFAULT_WALK_DEPTH);
    if (!control) {
        log.debug("read_mapped_field_value: control not found mapping_id={} auto_id={}", mapping_id,
                  definition->locator.value);
        return std::nullopt;
    }
    return read_field_value(control, definition->control_type);
}

std::map<std::string, std::string> read_identity_field_values(const MaybeElement& window,
                                                              const contracts::DesktopScreen& screen,
                                                              const std::vector<std::string>& mapping_ids) {
    std::map<std::string, std::string> out;
    for (const auto& id : mapping_ids)
        if (auto value = read_mapped_field_value(window, screen, id)) out.emplace(id, std::move(*value));
    return out;
}

}  // namespace lumenook_desktop::automation::drake::fields::reading
