#pragma once
// Drake's Existing Forms List: finding it and closing the ones that pile up. Every navigation to a
// screen that already holds records leaves a picker open, and an open picker absorbs the next
// navigation. Proving a picker absent is the expensive direction, so one-shot searches ask Win32
// first (`win32_gate`). Closing posts ESC (the picker's Cancel: nothing is selected or written, no
// foreground change), and WM_CLOSE once for a picker that survived it.
// Threading: the run's automation thread; closing waits on the desktop's Clock.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"

namespace lumenook_desktop::automation::drake::surface {

// The picker's host (its window, or its Open button when no window holds it), or nothing. `fast`
// skips the slow walks (for the poll loop); `children` is the menu's child list when already read.
MaybeElement find_existing_forms_picker(const DrakeDesktop& desktop, const Element& menu,
                                        const std::string& title = DEFAULT_PICKER_TITLE, bool fast = false,
                                        bool win32_gate = false,
                                        const std::optional<std::vector<Element>>& children = std::nullopt);
// Closes up to MAX_PICKERS_TO_CLOSE pickers by ESC; the number closed.
int close_existing_forms_pickers(const DrakeDesktop& desktop, const Element& menu,
                                 const std::string& title = DEFAULT_PICKER_TITLE);

}  // namespace lumenook_desktop::automation::drake::surface
