#pragma once
// Every descendant as a row of raw properties; nothing is wrapped.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

struct DescribedElement {
    std::string auto_id;
    std::string control_type;  // empty for an id UI Automation does not name
    std::string name;
    friend bool operator==(const DescribedElement&, const DescribedElement&) = default;
};

// In document order; nothing when the enumeration is unavailable.
std::optional<std::vector<DescribedElement>> describe_all_descendants(const MaybeElement& root);

}  // namespace lumenook_desktop::automation::drake::uia_find
