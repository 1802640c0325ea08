#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"

#include "lumenook_desktop/automation/drake/uia_find/native.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

namespace {
const logging::Logger by_control_type_log{"lumenook_desktop.automation.drake.uia_find.by_control_type"};

void walk_descendants(const Element& node, uia::ControlTypeId wanted, std::vector<Element>& out) {
    for (const auto& raw : raw_children(node)) {
        const Element child{node.client, raw};
        if (searched_control_type(*raw) == wanted) out.push_back(child);
        walk_descendants(child, wanted, out);
    }
}
}  // namespace

std::optional<std::vector<Element>> find_all_by_control_type(const MaybeElement& root, const std::string& control_type) {
    if (!can_search(root)) return std::nullopt;
    const auto condition = _control_type_condition(*root->client, control_type);
    if (!condition) {
        by_control_type_log.debug("uia_find: unknown control type '{}': {}", control_type, condition.error());
        return std::nullopt;
    }
    if (!_raw_element(*root)) return std::nullopt;
    // The ids come back with the search, for the callers that tell the windows apart by them.
    static const uia::CacheRequest ids{.properties = {uia::UIA_AutomationIdPropertyId, uia::UIA_ControlTypePropertyId}};
    const auto all = _find_all(*root, "find_all_by_control_type(" + control_type + ")", *condition, &ids);
    if (!all) return std::nullopt;
    std::vector<Element> out;
    for (int i = 0; i < all->length; ++i) {
        uia::ElementPtr raw;
        try {
            raw = all->items->GetElement(i);
        } catch (const uia::ComError&) {
            continue;
        }
        if (auto wrapped = _wrap(root->client, raw, "control_type=" + control_type)) out.push_back(*wrapped);
    }
    return out;
}

std::vector<Element> iter_descendants_by_control_type(const MaybeElement& root, const std::string& control_type) {
    std::vector<Element> out;
    if (!root || !root->raw || !root->client || !root->client->automation) return out;
    const auto& table = uia::known_control_types();
    const auto it = table.find(control_type);
    try {
        if (it == table.end()) throw uia::ComError(uia::E_INVALIDARG, "unknown control type");
        walk_descendants(*root, it->second, out);
    } catch (const uia::ComError& e) {
        by_control_type_log.debug("uia_find: descendants({}) failed: {}", control_type, e.what());
        return {};
    }
    return out;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
