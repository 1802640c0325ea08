#include "lumenook_desktop/automation/drake/uia_find/describe.hpp"

#include "lumenook_desktop/automation/drake/uia_find/native.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

std::optional<std::vector<DescribedElement>> describe_all_descendants(const MaybeElement& root) {
    if (!can_search(root) || !_raw_element(*root)) return std::nullopt;
    const auto all = _find_all(*root, "describe_all_descendants");
    if (!all) return std::nullopt;
    const auto& names = _control_type_names();
    std::vector<DescribedElement> rows;
    for (int i = 0; i < all->length; ++i) {
        try {
            const auto element = all->items->GetElement(i);
            if (!element) continue;
            DescribedElement row{.auto_id = element->CurrentAutomationId(), .control_type = {}, .name = {}};
            const auto it = names.find(element->CurrentControlType());
            if (it != names.end()) row.control_type = it->second;
            row.name = element->CurrentName();
            rows.push_back(std::move(row));
        } catch (const uia::ComError&) {
            continue;
        }
    }
    return rows;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
