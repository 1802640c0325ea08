#pragma once
// The AutomationIds, budgets and bounds of the grid row flow. Plain data.
namespace lumenook_desktop::automation::drake::grid {

inline constexpr const char* ITEM_DETAIL_AID = "ButtonItemDetail";
inline constexpr int FIRST_DATA_CELL_INDEX = 1;  // cell 0 is the row-number gutter
inline constexpr int MAX_TAB_PRESSES = 4;        // Ctrl+Tab presses at most when activating a tab
inline constexpr double SETTLE = 0.2;            // after each gesture of the row flow
inline constexpr double REFRESH_TIMEOUT_S = 4.0; // the grid's appearance or disappearance
inline constexpr double REFRESH_POLL_S = 0.1;

}  // namespace lumenook_desktop::automation::drake::grid
