#pragma once
// Which window shows a record list, and its grid. Navigating to a screen that holds records makes
// Drake show its Existing Forms picker, whose grid has other columns and no row-number gutter, so the
// pickers are closed before a `grid_detail` list is read; every miss on a list host is followed by one
// diagnosis line naming where Drake really was (window titles masked, as every logged title is).
// Reading a grid into rows is `snapshot` (included here for callers of this module).
// Threading: the run's automation thread. None raises.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/record_list/snapshot.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::record_list {

// The title text the list's picker is found by: the configured one, else Drake's usual.
std::string picker_title(const contracts::DesktopRecordListConfig& record_list);

// The configured grid under the host; for `grid_detail` also inside the first of
// GRID_DETAIL_CONTAINER_AIDS that holds it. Nothing for a grid locator of another type.
MaybeElement find_record_list_grid(const MaybeElement& host, const contracts::DesktopRecordListConfig& record_list);

struct GridListHost {
    MaybeElement host{};
    MaybeElement grid{};  // nothing when not found
};
// Before every `grid_detail` record: pickers closed, the list surface restored, its grid found.
GridListHost resolve_grid_list_host(const DrakeDesktop& desktop, const MaybeElement& menu,
                                    const contracts::DesktopRecordListConfig& record_list,
                                    const MaybeElement& list_window);

// The WARNING line "record_list[{tag}]: grid aid=… NOT found — active=… host=… tax_windows=[…]".
void _log_surface_diag(const std::string& tag, const MaybeElement& menu, const MaybeElement& host,
                       const contracts::DesktopRecordListConfig& record_list);

}  // namespace lumenook_desktop::automation::drake::record_list
