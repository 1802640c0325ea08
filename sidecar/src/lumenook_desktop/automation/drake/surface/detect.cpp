#include "lumenook_desktop/automation/drake/surface/detect.hpp"

#include <regex>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/surface/log.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::surface {

namespace {

std::string picker_title(const contracts::DesktopScreen* screen) {
    if (!screen) return DEFAULT_PICKER_TITLE;
    const auto list = contracts::effective_record_list(*screen);
    return list && !list->window_title_contains.empty() ? list->window_title_contains : DEFAULT_PICKER_TITLE;
}

DrakeSurface unknown(const Element& menu) { return {.kind = DrakeSurfaceKind::UNKNOWN, .host = menu}; }

DrakeSurface picker_surface(const Element& picker) {
    return {.kind = DrakeSurfaceKind::EXISTING_FORMS_PICKER, .host = picker, .title = window_text(picker)};
}

bool is_grid_list(const Element& tax_screen, const contracts::DesktopScreen* screen) {
    if (!screen) return false;
    const auto list = contracts::effective_record_list(*screen);
    if (!list || list->mode != "grid_detail" || !list->detail_open) return false;
    return find_aid(tax_screen, list->grid.value, GRID_SEARCH_DEPTH) &&
           find_aid(tax_screen, list->detail_open->value, GRID_SEARCH_DEPTH);
}

DrakeSurface classify_tax_screen(const Element& tax_screen, const contracts::DesktopScreen* screen) {
    const auto kind = is_grid_list(tax_screen, screen) ? DrakeSurfaceKind::GRID_LIST : DrakeSurfaceKind::DETAIL_FORM;
    return {.kind = kind, .host = tax_screen, .tax_screen = tax_screen, .title = window_text(tax_screen)};
}
}  // namespace

DrakeSurface detect_surface(const DrakeDesktop& desktop, const Element& menu, const contracts::DesktopScreen* screen) {
    const auto children = connection::menu_children(menu);
    auto tax_screen = connection::get_active_form(menu, children);
    if (!tax_screen) {
        const auto screens = connection::list_tax_windows(menu, children);
        if (!screens.empty()) tax_screen = screens.front();
    }
    if (tax_screen) return classify_tax_screen(*tax_screen, screen);
    if (const auto picker = find_existing_forms_picker(desktop, menu, picker_title(screen), false, false, children))
        return picker_surface(*picker);
    return unknown(menu);
}

std::set<std::int64_t> surfaces_before_press(const DrakeDesktop& desktop, const Element& menu,
                                             const contracts::DesktopScreen* screen) {
    const auto children = connection::menu_children(menu);
    std::set<std::int64_t> before;
    for (const auto& tax_screen : connection::list_tax_windows(menu, children))
        before.insert(element_identity(tax_screen));
    if (const auto picker = find_existing_forms_picker(desktop, menu, picker_title(screen), true, true, children))
        before.insert(element_identity(*picker));
    return before;
}

DrakeSurface wait_for_surface(const DrakeDesktop& desktop, const Element& menu, const std::set<std::int64_t>& before,
                              const contracts::DesktopScreen* screen, double timeout) {
    auto& clock = *desktop.clock();
    const double deadline = monotonic_seconds(clock) + timeout;
    const auto title = picker_title(screen);
    const auto is_new = [&](const Element& window) { return !before.contains(element_identity(window)); };
    while (monotonic_seconds(clock) < deadline) {
        clock.sleep_for(timed_call::seconds(POLL_INTERVAL));
        const auto children = connection::menu_children(menu);
        for (const auto& tax_screen : connection::list_tax_windows(menu, children)) {
            if (!is_new(tax_screen)) continue;
            if (auto found = detect_surface(desktop, menu, screen); found.kind != DrakeSurfaceKind::UNKNOWN)
                return found;
        }
        const auto picker = find_existing_forms_picker(desktop, menu, title, true, true, children);
        if (picker && is_new(*picker)) {
            bool new_screen = false;
            for (const auto& tax_screen : connection::list_tax_windows(menu)) new_screen = new_screen || is_new(tax_screen);
            if (!new_screen) return picker_surface(*picker);
        }
    }
    auto found = detect_surface(desktop, menu, screen);
    if (found.kind == DrakeSurfaceKind::EXISTING_FORMS_PICKER && found.host && !is_new(*found.host)) {
        log.warning("wait_for_surface: only the Existing Forms picker that was up before the press shows "
                    "\u2014 no landing");
        return unknown(menu);
    }
    if (found.kind != DrakeSurfaceKind::UNKNOWN) return found;
    return unknown(menu);
}

std::optional<std::pair<int, int>> read_instance_counter(const MaybeElement& tax_screen) {
    static const std::regex pattern(R"(record\s+(\d+)\s+of\s+(\d+))", std::regex::icase);
    const auto counter = find_aid(tax_screen, INSTANCE_COUNTER_AID, INSTANCE_COUNTER_DEPTH);
    if (!counter) return std::nullopt;
    const auto text = window_text(counter);
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) {
        if (!text.empty()) log.debug("read_instance_counter: unparseable text (len={})", text.size());
        return std::nullopt;
    }
    try {
        return std::pair{std::stoi(match[1].str()), std::stoi(match[2].str())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace lumenook_desktop::automation::drake::surface
