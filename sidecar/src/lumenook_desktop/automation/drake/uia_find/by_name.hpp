#pragma once
// Lookups by exact Name and by Name substring. Names repeat in Drake's tree, so callers that act on
// the match pass control types in order of preference.
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

// UI Automation's PropertyConditionFlags_MatchSubstring; case-sensitive.
inline constexpr int SUBSTRING_FLAG = 2;

// False only once a substring condition has failed to build in this process.
bool substring_matching_available();
MaybeElement find_by_name(const MaybeElement& root, const std::string& name,
                          const std::vector<std::string>& control_types = {});
MaybeElement find_by_name_substring(const MaybeElement& root, const std::string& substring,
                                    const std::vector<std::string>& control_types = {});

}  // namespace lumenook_desktop::automation::drake::uia_find
