#pragma once
// Every element of one control type under a root.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

// One FindAll: the elements in document order, an empty list when there are none, nothing when the
// enumeration is unavailable or the control type is unknown.
std::optional<std::vector<Element>> find_all_by_control_type(const MaybeElement& root, const std::string& control_type);
// The slow walk of every descendant; an empty list on failure, never nothing.
std::vector<Element> iter_descendants_by_control_type(const MaybeElement& root, const std::string& control_type);

}  // namespace lumenook_desktop::automation::drake::uia_find
