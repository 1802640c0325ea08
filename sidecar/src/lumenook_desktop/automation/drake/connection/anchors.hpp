#pragma once
// Anchors: the search for one known element under a window (the Data Entry menu, the Open/Create
// button), and the small readiness predicates built on it that the return lifecycle polls. Every
// search goes through the native lookups of `uia_find`, so each is counted as found, absent or
// unreachable.
//
// Elements here are always resolved references: the UI Automation seam hands out live references to
// one element, never a stored search that is evaluated again on every read, so `_materialize` is the
// identity and `_is_materialized` always holds. A resolved reference stays a value in this process:
// `_element_exists` answers yes for one that has died, and only `element_alive` asks Drake.
// Threading: free functions on the calling thread; they block for at most their budgets.
#include <string>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::connection {

// The first descendant with the AutomationId, searched again every ANCHOR_RETRY_INTERVAL until the
// budget runs out (at least once); nothing when there is no root or it is never found.
MaybeElement _find_anchor_by_auto_id(const MaybeElement& root, const std::string& auto_id,
                                     double budget = ANCHOR_LOOKUP_TIMEOUT);
// One native first-descendant search by AutomationId, no waiting.
MaybeElement _find_descendant(const MaybeElement& root, const std::string& auto_id);
// In-process: nothing gives no, a resolved reference yes (also one that has died).
bool _element_exists(const MaybeElement& element);
// One cross-process read that a dead reference fails.
bool element_alive(const MaybeElement& element);
// The element's enabled state; no for nothing or a failed read.
bool _control_enabled(const MaybeElement& element);
// The element resolved once; the seam's elements already are, so this answers it unchanged.
MaybeElement _materialize(const MaybeElement& element, const std::string& label);
bool _is_materialized(const MaybeElement& element);

// Readiness predicates: at most one search per element, no waiting.
// Whether the Data Entry menu is there: a given menu that exists, else a search under the window.
bool menu_screen_exists(const MaybeElement& window, const MaybeElement& menu = std::nullopt);
// The main window with an enabled Open/Create button (no when the menu is present).
bool return_setup_available(const MaybeElement& window);
// The main window whose Open/Create button is found but disabled (no when the menu is present).
bool main_shell_controls_disabled(const MaybeElement& window);

}  // namespace lumenook_desktop::automation::drake::connection
