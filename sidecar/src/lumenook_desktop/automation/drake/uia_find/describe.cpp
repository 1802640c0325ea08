#include "lumenook_desktop/automation/drake/uia_find/describe.hpp"

#include "lumenook_desktop/automation/drake/uia_find/native.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

std::optional<std::vector<DescribedElement>> describe_all_descendants(const MaybeElement& root) {
    if (!can_search(root) || !_raw_element(*root)) return std::nullopt;
    // What each row shows comes back with the enumeration: one cross-process call for the whole list.
    static const uia::CacheRequest described{.properties = {uia::UIA_AutomationIdPropertyId,
                                                            uia::UIA_ControlTypePropertyId,
                                                            uia::UIA_NamePropertyId}};
    const auto all = _find_all(*root, "describe_all_descendants", nullptr, &described);
    if (!all) return std::nullopt;
    const auto& names = _control_type_names();
    std::vector<DescribedElement> rows;
    for (int i = 0; i < all->length; ++i) {
        try {
            const auto element = all->items->GetElement(i);
            if (!element) continue;
            DescribedElement row{.auto_id = searched_automation_id(*element), .control_type = {}, .name = {}};
            const auto it = names.find(searched_control_type(*element));
            if (it != names.end()) row.control_type = it->second;
            const auto name = searched_property(*element, uia::UIA_NamePropertyId);
            row.name = name ? _as_text(*name) : element->CurrentName();
            rows.push_back(std::move(row));
        } catch (const uia::ComError&) {
            continue;
        }
    }
    return rows;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
