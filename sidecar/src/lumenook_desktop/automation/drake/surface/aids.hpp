#pragma once
// What Drake shows after a screen button is pressed, and the AutomationIds, titles and budgets the
// surface package works with. Plain data; no lookups.
#include <cstdint>
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::surface {

enum class DrakeSurfaceKind { EXISTING_FORMS_PICKER, GRID_LIST, DETAIL_FORM, UNKNOWN };
// "existing_forms_picker", "grid_list", "detail_form", "unknown".
const char* kind_value(DrakeSurfaceKind kind);

struct DrakeSurface {
    DrakeSurfaceKind kind = DrakeSurfaceKind::UNKNOWN;
    // The element to work in: the picker (or, as a last resort, its Open button), the tax screen, or
    // the menu for an unknown surface.
    MaybeElement host{};
    MaybeElement tax_screen{};  // set for a grid list or a detail form
    std::string title{};        // the host's window text, first 80 characters
};

inline constexpr const char* DEFAULT_PICKER_TITLE = "Existing Forms List";
// The record counter of a multi-record screen ("Record 2 of 3"); the same control tells the cursor
// position in a grid list.
inline constexpr const char* INSTANCE_COUNTER_AID = "txtInstance";
inline constexpr const char* MULTI_INSTANCE_OPEN_AID = "MultiInstanceSelectionWindow_ButtonOpen";
inline constexpr const char* MULTI_INSTANCE_GRID_AID = "MultiInstanceDataGrid";
inline constexpr double NAV_TIMEOUT = 8.0;
inline constexpr double POLL_INTERVAL = 0.1;
inline constexpr int GRID_SEARCH_DEPTH = 20;
inline constexpr double PICKER_CLOSE_SETTLE = 1.0;
inline constexpr int MAX_PICKERS_TO_CLOSE = 5;
inline constexpr double PICKER_SEARCH_SLOW_SECONDS = 0.5;
inline constexpr std::size_t WINDOW_TEXT_LIMIT = 80;
inline constexpr int INSTANCE_COUNTER_DEPTH = 6;
inline constexpr int PICKER_GRID_DEPTH = 8;
inline constexpr int OPEN_BUTTON_DEPTH = 25;
inline constexpr int OPEN_BUTTON_CLIMB = 8;

}  // namespace lumenook_desktop::automation::drake::surface
