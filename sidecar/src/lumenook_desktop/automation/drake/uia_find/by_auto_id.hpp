#pragma once
// Lookups by AutomationId. Drake reuses AutomationIds, so every answer is the first match in document
// order (the depth-first pre-order of a walk).
#include <map>
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

inline constexpr int DEFAULT_WALK_DEPTH = 10;

// One FindFirst over the descendants.
MaybeElement find_by_auto_id(const MaybeElement& root, const std::string& auto_id);
// FindFirst, then a scan of one FindAll, then a walk of the tree (each fallback logs a WARNING);
// `fallback_walk` false stops after FindFirst.
MaybeElement find_by_auto_id_or_walk(const MaybeElement& root, const std::string& auto_id,
                                     int max_depth = DEFAULT_WALK_DEPTH, bool fallback_walk = true);
// The fallbacks of find_by_auto_id_or_walk alone (the scan, then the walk, each logging a WARNING),
// for a caller that has already asked FindFirst.
MaybeElement find_by_auto_id_fallbacks(const MaybeElement& root, const std::string& auto_id,
                                       int max_depth = DEFAULT_WALK_DEPTH);
// The first match of one unfiltered FindAll; absence and an unavailable enumeration answer the same.
MaybeElement scan_by_auto_id(const MaybeElement& root, const std::string& auto_id);
// AutomationId to element, first occurrence winning; nothing when the enumeration is unavailable.
std::optional<std::map<std::string, Element>> index_descendants_by_auto_id(const MaybeElement& root);

}  // namespace lumenook_desktop::automation::drake::uia_find
