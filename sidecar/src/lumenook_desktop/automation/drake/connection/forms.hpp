#pragma once
// The tax screens open under Drake's Data Entry menu: listing them, naming the active one, and closing
// them all so that every form starts from a clean menu (Drake saves a screen when it closes).
//
// A preparer closes a screen with ESC, which lets Drake take it down through its own dialog handling;
// a posted WM_CLOSE tears a modal screen down outside it, and Drake's interface thread hangs later, when
// the return is closed. So the close loop posts ESC on every pass (an owner ignores input until its
// modal child has gone) and falls back to WM_CLOSE only after WM_CLOSE_FALLBACK_FRACTION of its budget.
// While a Drake modal is up (the abort predicate) it posts nothing: ESC does nothing against the
// modal, and no WM_CLOSE may go beneath it. The loop checks its held handles with IsWindow every
// POLL_CLOSED_SECONDS instead of listing the menu's children again (about 0.6 s each).
//
// Raises: `close_all_forms` raises `StaleMenuError` on one path only: the menu lists no screens and is
// no longer alive (an empty answer from a dead reference looks like success). Nothing else raises.
// Threading: the run's automation thread; the close loop blocks it for up to its budget.
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::connection {

struct CloseFormsResult {
    bool closed = false;  // no tax screen remains apart from the excluded ones
    int remaining = 0;    // screens still open
    friend bool operator==(const CloseFormsResult&, const CloseFormsResult&) = default;
};

// The menu's direct children; empty when they cannot be read (the reader counts an empty answer from
// a dead menu as unreachable). About 0.6 s on Drake: a caller with several questions enumerates once
// and passes the list on.
std::vector<Element> menu_children(const MaybeElement& menu);
// The children whose AutomationId is TAX_SCREEN_AID, in order; `children` when given, else a fresh
// enumeration.
std::vector<Element> list_tax_windows(const MaybeElement& menu,
                                      const std::optional<std::vector<Element>>& children = std::nullopt);
// The last tax screen that reports visible (an unreadable visibility counts as visible), else the last
// one, else nothing; nothing without a menu.
MaybeElement get_active_form(const MaybeElement& menu, const std::optional<std::vector<Element>>& children = std::nullopt);

// Answers true while a Drake modal holds the screens open.
using AbortPredicate = std::function<bool()>;

// Closes Drake's Existing Forms pickers (a picker left up is modal: it swallows the next screen button
// and would be taken for that button's landing), then every tax screen under the menu except
// `leave_open` within `budget` seconds.
CloseFormsResult close_all_forms(const DrakeDesktop& desktop, const MaybeElement& menu,
                                 double budget = CLOSE_FORMS_TIMEOUT,
                                 const std::set<platform::win32::HWND>& leave_open = {},
                                 const AbortPredicate& abort = {});

}  // namespace lumenook_desktop::automation::drake::connection
