#pragma once
// Where the grid is now. A row's detail page and the grid share AutomationIds, so the grid's presence
// in the active form is how the two are told apart: it vanishes when a detail page opens and comes
// back when the page is saved. Drake needs seconds to switch between them, so each change is awaited
// (REFRESH_TIMEOUT_S, polling every REFRESH_POLL_S) rather than checked once.
// Threading: the run's automation thread; waits on the desktop's Clock. None raises.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/grid/aids.hpp"

namespace lumenook_desktop::automation::drake::grid {

// The active form and the grid seen in it (nothing when absent).
struct GridSighting {
    Element form;
    MaybeElement grid{};
};

// The form Drake shows now: the last visible tax screen under the menu, else `window`.
Element active_form(const Element& window, const MaybeElement& menu);
// Whether the grid (that AutomationId, else Drake's usual grid ids) is in `window` now.
bool has_datagrid(const Element& window, const std::optional<std::string>& grid_aid = std::nullopt);
// Until the grid's presence in the active form is `present`, or the timeout; at the timeout what was
// last seen, with a warning.
GridSighting _wait_for_grid(const DrakeDesktop& desktop, const Element& window, const std::optional<std::string>& grid_aid,
                            const MaybeElement& menu, bool present, double timeout = REFRESH_TIMEOUT_S);
GridSighting wait_for_datagrid(const DrakeDesktop& desktop, const Element& window,
                               const std::optional<std::string>& grid_aid = std::nullopt,
                               const MaybeElement& menu = std::nullopt, double timeout = REFRESH_TIMEOUT_S);

}  // namespace lumenook_desktop::automation::drake::grid
