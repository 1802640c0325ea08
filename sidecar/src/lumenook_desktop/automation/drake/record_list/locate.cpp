#include "lumenook_desktop/automation/drake/record_list/locate.hpp"

#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"

#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace uia = platform::uia;

namespace {

void settle(const DrakeDesktop& desktop) { desktop.clock()->sleep_for(timed_call::seconds(SETTLE)); }

// Why Invoke did not press the control, nothing when it did.
std::optional<std::string> invoke(const Element& control) {
    try {
        auto pattern = uia::pattern_as<uia::InvokePattern>(*control.raw);
        if (!pattern) return std::string("Invoke pattern not supported");
        pattern->Invoke();
        return std::nullopt;
    } catch (const uia::ComError& e) {
        return std::string(e.what());
    }
}
}  // namespace

std::optional<std::string> locator_aid(const contracts::DesktopLocator& locator) {
    if (locator.type != contracts::LOCATOR_AUTOMATION_ID) return std::nullopt;
    return locator.value;
}

MaybeElement _find_by_aid(const MaybeElement& root, const std::string& auto_id, int depth, bool fallback_walk) {
    if (!root || auto_id.empty()) return std::nullopt;
    return uia_find::find_by_auto_id_or_walk(root, auto_id, depth, fallback_walk);
}

MaybeElement _find_grid(const MaybeElement& element, const std::optional<std::string>& preferred, int depth,
                        bool fallback_walk) {
    if (preferred) return _find_by_aid(element, *preferred, depth, fallback_walk);
    for (const char* aid : DATAGRID_AIDS)
        if (auto grid = _find_by_aid(element, aid, depth, fallback_walk)) return grid;
    return std::nullopt;
}

MaybeElement find_datagrid_control(const MaybeElement& element, const std::optional<std::string>& preferred, int depth) {
    return _find_grid(element, preferred, depth, /*fallback_walk=*/true);
}

std::vector<Element> _get_grid_rows(const Element& grid) {
    return uia_find::children_of_type(grid, "DataItem", "grid rows", uia_find::name_request()).items;
}

std::vector<Element> _get_row_cells(const Element& row) {
    return uia_find::children(row, "grid row cells", /*verify_empty=*/true, cell_text_request()).items;
}

ListAnswer _invoke_locator(const DrakeDesktop& desktop, const MaybeElement& host, const std::string& automation_id) {
    const auto control = _find_by_aid(host, automation_id, GRID_SEARCH_DEPTH);
    if (!control) return {false, "Could not find control '" + automation_id + "'"};
    const auto refused = invoke(*control);
    if (!refused) {
        settle(desktop);
        return {true, std::nullopt};
    }
    log.debug("_invoke_locator: Invoke on {} failed \u2014 {}; pressing it with the mouse", automation_id, *refused);
    const auto pressed = focus_free::press_at_centre(desktop, *control);
    if (!pressed) return {false, "Could not activate control '" + automation_id + "': " + pressed.error()};
    settle(desktop);
    return {true, std::nullopt};
}

ListAnswer _invoke_locator(const DrakeDesktop& desktop, const MaybeElement& host, const contracts::DesktopLocator& locator) {
    const auto aid = locator_aid(locator);
    if (!aid) return {false, "Could not find control '" + locator.value + "'"};
    return _invoke_locator(desktop, host, *aid);
}

}  // namespace lumenook_desktop::automation::drake::record_list
