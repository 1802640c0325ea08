#pragma once
// Finding a list screen's grid, its rows and the buttons beside it, and pressing those buttons. The
// configured AutomationId of a screen's record list is the source of truth: Drake reuses control ids
// across screens, so a search falls back to the known grid ids only when a caller names none.
// Threading: the run's automation thread; presses wait SETTLE on the desktop's Clock. None raises.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::record_list {

inline constexpr std::array<const char*, 4> DATAGRID_AIDS = {"MacrosWindow_Macros", "MultiInstanceDataGrid", "DataGrid",
                                                             "dataGridView1"};
inline constexpr int GRID_SEARCH_DEPTH = 20;
inline constexpr std::array<const char*, 3> GRID_DETAIL_CONTAINER_AIDS = {"WindowTaxGrid", "ucTaxGrid1", "ucTaxForm"};
inline constexpr double SETTLE = 0.3;
inline constexpr double SAVE_SETTLE_TIMEOUT = 8.0;
inline constexpr double DETAIL_CLOSE_TIMEOUT = 2.0;
inline constexpr const char* DEFAULT_SAVE_AID = "ButtonSave";
inline constexpr int DEFAULT_AID_DEPTH = 10;

// What an operation on a list screen answers: success, or the error text that says why not.
struct ListAnswer {
    bool ok = false;
    std::optional<std::string> error{};
};

// The locator's AutomationId; nothing for a locator of another type, which no lookup here serves.
std::optional<std::string> locator_aid(const contracts::DesktopLocator& locator);

// The native-first lookup by AutomationId, with the tree walk as its fallback unless switched off
// (for callers to whom absence is the expected answer: a miss with the walk costs seconds).
MaybeElement _find_by_aid(const MaybeElement& root, const std::string& auto_id, int depth = DEFAULT_AID_DEPTH,
                          bool fallback_walk = true);
// The preferred grid id alone, else DATAGRID_AIDS in order.
MaybeElement _find_grid(const MaybeElement& element, const std::optional<std::string>& preferred,
                        int depth = GRID_SEARCH_DEPTH, bool fallback_walk = true);
MaybeElement find_datagrid_control(const MaybeElement& element, const std::optional<std::string>& preferred,
                                   int depth = GRID_SEARCH_DEPTH);
// The grid's DataItem children in order; a row's children (cell 0 is Drake's row-number gutter).
std::vector<Element> _get_grid_rows(const Element& grid);
std::vector<Element> _get_row_cells(const Element& row);

// Presses the control with that AutomationId under `host` (depth GRID_SEARCH_DEPTH): Invoke, else the
// mouse fallback (focus_free::press_at_centre), each followed by SETTLE. Errors: "Could not find
// control '{automation_id}'", "Could not activate control '{automation_id}': {reason}".
ListAnswer _invoke_locator(const DrakeDesktop& desktop, const MaybeElement& host, const std::string& automation_id);
// The same for a configured locator; one of another type is not found and nothing is pressed.
ListAnswer _invoke_locator(const DrakeDesktop& desktop, const MaybeElement& host, const contracts::DesktopLocator& locator);

}  // namespace lumenook_desktop::automation::drake::record_list
