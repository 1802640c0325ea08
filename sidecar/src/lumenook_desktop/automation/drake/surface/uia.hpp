#pragma once
// The small lookups the surface package is built on: an element's identity for "was it open before",
// its window text as the package reports it, the root of picker searches, and AutomationId lookups
// that skip the slow walk when asked to be fast. None raises.
#include <cstdint>
#include <string>
#include <string_view>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::surface {

// The element's native window handle; an element without one gets a fresh negative serial, unique
// per call, so it never equals a real handle nor one seen before.
std::int64_t element_identity(const Element& element);
// The window text cut to its first WINDOW_TEXT_LIMIT characters; empty when unreadable.
std::string window_text(const MaybeElement& element);
bool contains_ignoring_case(std::string_view haystack, std::string_view needle);
// The Drake top-level window holding the menu; the menu itself when it has none.
Element search_root(const DrakeDesktop& desktop, const Element& menu);
// find_by_auto_id_or_walk, without the walk when `fast`.
MaybeElement find_aid(const MaybeElement& root, const std::string& auto_id, int depth, bool fast = false);

}  // namespace lumenook_desktop::automation::drake::surface
