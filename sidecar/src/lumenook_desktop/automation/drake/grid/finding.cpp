#include "lumenook_desktop/automation/drake/grid/finding.hpp"

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/grid/log.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::grid {

Element active_form(const Element& window, const MaybeElement& menu) {
    if (menu)
        if (auto form = connection::get_active_form(menu)) return *form;
    return window;
}

bool has_datagrid(const Element& window, const std::optional<std::string>& grid_aid) {
    return record_list::find_datagrid_control(window, grid_aid).has_value();
}

GridSighting _wait_for_grid(const DrakeDesktop& desktop, const Element& window, const std::optional<std::string>& grid_aid,
                            const MaybeElement& menu, bool present, double timeout) {
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(timeout);
    GridSighting seen{.form = window};
    for (;;) {
        seen.form = active_form(window, menu);
        // The native lookup alone: a detail page has no grid, and the walk that would confirm a miss
        // reads a drop-down's items, which wait as long as a Drake modal is up (the required-fields
        // prompt a save raises).
        seen.grid = record_list::_find_grid(seen.form, grid_aid, record_list::GRID_SEARCH_DEPTH, /*fallback_walk=*/false);
        if (seen.grid.has_value() == present) return seen;
        if (clock.now() >= deadline) break;
        clock.sleep_for(timed_call::seconds(REFRESH_POLL_S));
    }
    log.warning("_wait_for_grid: timed out waiting for grid present={}", present ? "True" : "False");
    return seen;
}

GridSighting wait_for_datagrid(const DrakeDesktop& desktop, const Element& window,
                               const std::optional<std::string>& grid_aid, const MaybeElement& menu, double timeout) {
    return _wait_for_grid(desktop, window, grid_aid, menu, /*present=*/true, timeout);
}

}  // namespace lumenook_desktop::automation::drake::grid
