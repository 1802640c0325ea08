#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"

#include <cstdint>
#include <variant>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_control_type.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents {

namespace uia = platform::uia;

namespace {
const logging::Logger uia_helpers_log{"lumenook_desktop.automation.drake.documents.uia_helpers"};

void collect(const Element& at, const std::string& auto_id, int depth, std::optional<std::size_t> limit,
             std::vector<Element>& out) {
    if (depth > WALK_DEPTH || (limit && out.size() >= *limit)) return;
    std::vector<uia::ElementPtr> children;
    try {
        children = uia_find::raw_children(at);
    } catch (const uia::ComError&) {
        return;
    }
    for (auto& raw : children) {
        if (limit && out.size() >= *limit) return;
        Element child{at.client, raw};
        std::string aid;
        try {
            aid = uia_find::searched_automation_id(*raw);
        } catch (const uia::ComError&) {
            continue;
        }
        if (aid == auto_id) {
            out.push_back(std::move(child));
        } else {
            collect(child, auto_id, depth + 1, limit, out);
        }
    }
}
}  // namespace

MaybeElement find_by_aid(const MaybeElement& root, const std::string& auto_id, bool slow_tiers) {
    return uia_find::find_by_auto_id_or_walk(root, auto_id, WALK_DEPTH, slow_tiers);
}

std::vector<Element> find_all_by_aid(const MaybeElement& root, const std::string& auto_id,
                                     std::optional<std::size_t> limit) {
    std::vector<Element> out;
    if (root && root->raw) collect(*root, auto_id, 0, limit, out);
    return out;
}

bool has_clickable_point(const Element& element) {
    if (!element.raw) return false;
    try {
        return element.raw->GetClickablePoint().has_value();
    } catch (const uia::ComError&) {
        return false;
    }
}

MaybeElement find_live_by_aid(const MaybeElement& root, const std::string& auto_id) {
    const auto copies = find_all_by_aid(root, auto_id);
    if (copies.empty()) return std::nullopt;
    for (const auto& copy : copies)
        if (has_clickable_point(copy)) return copy;
    uia_helpers_log.debug("find_live_by_aid: none of {} copies of {} reports a clickable point \u2014 answering the first",
                          copies.size(), auto_id);
    return copies.front();
}

std::vector<Element> find_buttons_by_text(const MaybeElement& root, const std::string& text) {
    std::vector<Element> out;
    for (auto& button : uia_find::iter_descendants_by_control_type(root, "Button"))
        if (trimmed_name(button) == text) out.push_back(std::move(button));
    return out;
}

std::string read_grid_cell_value(const Element& element) {
    if (!element.raw) return {};
    try {
        if (auto fetched = uia_find::searched_text(*element.raw, uia::UIA_LegacyIAccessibleValuePropertyId))
            return std::move(*fetched);
        auto legacy = uia::pattern_as<uia::LegacyIAccessiblePattern>(*element.raw);
        return legacy ? legacy->CurrentValue() : std::string{};
    } catch (const uia::ComError&) {
        return {};
    }
}

std::optional<int> legacy_state(const Element& element) {
    if (!element.raw) return std::nullopt;
    try {
        // Fetched by the listing that found the element: no call of its own; fetched empty, the
        // element has no LegacyIAccessible pattern.
        const auto fetched = element.raw->GetCachedPropertyValue(uia::UIA_LegacyIAccessibleStatePropertyId);
        if (const auto* state = std::get_if<std::int64_t>(&fetched)) return static_cast<int>(*state);
        return std::nullopt;
    } catch (const uia::ComError& e) {
        if (e.hresult() != uia::E_INVALIDARG) return std::nullopt;
    }
    try {
        auto legacy = uia::pattern_as<uia::LegacyIAccessiblePattern>(*element.raw);
        if (!legacy) return std::nullopt;
        return legacy->CurrentState();
    } catch (const uia::ComError&) {
        return std::nullopt;
    }
}

std::string trimmed_name(const Element& element) {
    if (!element.raw) return {};
    try {
        return std::string(lumenook::common::text::trim_white_space(uia_find::searched_name(*element.raw)));
    } catch (const uia::ComError&) {
        return {};
    }
}

}  // namespace lumenook_desktop::automation::drake::documents
