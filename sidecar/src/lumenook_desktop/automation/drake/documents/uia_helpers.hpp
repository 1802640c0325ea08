#pragma once
// The lookups every Drake Documents gesture is written in. Drake Documents leaves stale copies of
// its panels in the UI Automation tree (one more with almost every client selection), each with a
// valid, visible window handle; only a button's clickable point tells the rendered copy apart. Its
// grids answer placeholder names: cell and row text is read only as the legacy accessible Value.
// Lookups answer nothing rather than raise; readers answer empty text or nothing.
// Threading: the calling thread (the one Drake operation's worker).
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents {

inline constexpr int WALK_DEPTH = 25;

// The first descendant with the AutomationId: a native search, then (with `slow_tiers`) one
// enumeration compared one by one and a walk of the children; a slow-tier hit is logged as a warning.
MaybeElement find_by_aid(const MaybeElement& root, const std::string& auto_id, bool slow_tiers = true);
// Every descendant with the AutomationId in document order, by a walk: a match is collected and not
// searched inside; the walk stops at `limit`. A read error ends that branch quietly.
std::vector<Element> find_all_by_aid(const MaybeElement& root, const std::string& auto_id,
                                     std::optional<std::size_t> limit = std::nullopt);
// Whether UI Automation reports a clickable point (false when the call fails). Buttons only.
bool has_clickable_point(const Element& element);
// The rendered copy: the first that reports a clickable point, else the first copy, else nothing.
MaybeElement find_live_by_aid(const MaybeElement& root, const std::string& auto_id);
// Every Button descendant whose trimmed text equals `text`, in document order.
std::vector<Element> find_buttons_by_text(const MaybeElement& root, const std::string& text);
// The legacy accessible Value (as the listing that found the element fetched it, else read live), or
// empty text.
std::string read_grid_cell_value(const Element& element);
// The legacy accessible State (as the listing that found the element fetched it, else read live), or
// nothing.
std::optional<int> legacy_state(const Element& element);
// The element's name, trimmed (as the listing that found the element fetched it, else read live);
// empty when it cannot be read.
std::string trimmed_name(const Element& element);

}  // namespace lumenook_desktop::automation::drake::documents
