#include "lumenook_desktop/automation/drake/connection/anchors.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::connection {

MaybeElement _find_anchor_by_auto_id(const MaybeElement& root, const std::string& auto_id, double budget) {
    if (!root || !root->raw || !root->client || !root->client->clock) return std::nullopt;
    auto& clock = *root->client->clock;
    const auto deadline = clock.now() + timed_call::seconds(budget);
    while (true) {
        if (auto found = uia_find::find_by_auto_id(root, auto_id)) return found;
        if (clock.now() >= deadline) return std::nullopt;
        clock.sleep_for(timed_call::seconds(ANCHOR_RETRY_INTERVAL));
    }
}

MaybeElement _find_descendant(const MaybeElement& root, const std::string& auto_id) {
    return uia_find::find_by_auto_id(root, auto_id);
}

bool _element_exists(const MaybeElement& element) { return element && element->raw; }

bool element_alive(const MaybeElement& element) { return uia_find::element_alive(element); }

bool _control_enabled(const MaybeElement& element) {
    if (!element || !element->raw) return false;
    try {
        return element->raw->CurrentIsEnabled();
    } catch (const std::exception&) {
        return false;
    }
}

MaybeElement _materialize(const MaybeElement& element, const std::string&) { return element; }

bool _is_materialized(const MaybeElement& element) { return _element_exists(element); }

bool menu_screen_exists(const MaybeElement& window, const MaybeElement& menu) {
    if (!window) return false;
    if (_element_exists(menu)) return true;
    return _element_exists(_find_descendant(window, MENU_SCREEN_AID));
}

bool return_setup_available(const MaybeElement& window) {
    if (!window || menu_screen_exists(window)) return false;
    const auto button = _find_descendant(window, FILE_OPEN_BUTTON_AID);
    return _element_exists(button) && _control_enabled(button);
}

bool main_shell_controls_disabled(const MaybeElement& window) {
    if (!window || menu_screen_exists(window)) return false;
    const auto button = _find_descendant(window, FILE_OPEN_BUTTON_AID);
    if (!_element_exists(button)) return false;
    return !_control_enabled(button);
}

}  // namespace lumenook_desktop::automation::drake::connection
