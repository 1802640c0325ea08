#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"

#include "lumenook_desktop/automation/drake/uia_find/native.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

namespace uia = platform::uia;

namespace {

const logging::Logger by_auto_id_log{"lumenook_desktop.automation.drake.uia_find.by_auto_id"};

// The tier-3 walk: raw children level by level, uncounted; a failing level just ends.
MaybeElement walk_by_auto_id(const Element& node, const std::string& auto_id, int depth, int max_depth) {
    if (depth > max_depth) return std::nullopt;
    std::vector<uia::ElementPtr> kids;
    try {
        kids = raw_children(node);
    } catch (const uia::ComError& e) {
        by_auto_id_log.debug("_walk_by_auto_id: child traversal failed for auto_id={} error={}", auto_id, e.what());
        return std::nullopt;
    }
    for (const auto& raw : kids) {
        const Element child{node.client, raw};
        try {
            if (searched_automation_id(*raw) == auto_id) return child;
        } catch (const uia::ComError& e) {
            by_auto_id_log.debug("_walk_by_auto_id: child traversal failed for auto_id={} error={}", auto_id, e.what());
            return std::nullopt;
        }
        if (auto hit = walk_by_auto_id(child, auto_id, depth + 1, max_depth)) return hit;
    }
    return std::nullopt;
}

// The ids come back with the enumeration: one cross-process call, not one more per element.
const uia::CacheRequest& scan_cache() {
    static const uia::CacheRequest cache{.properties = {uia::UIA_AutomationIdPropertyId}};
    return cache;
}

}  // namespace

MaybeElement find_by_auto_id(const MaybeElement& root, const std::string& auto_id) {
    if (!can_search(root)) return std::nullopt;
    uia::ConditionPtr condition;
    try {
        condition = root->client->automation->CreatePropertyCondition(uia::UIA_AutomationIdPropertyId, auto_id);
    } catch (const uia::ComError& e) {
        by_auto_id_log.debug("uia_find: could not build auto_id condition ({}): {}", auto_id, e.what());
        return std::nullopt;
    }
    return _find_first(*root, condition, "auto_id=" + auto_id);
}

MaybeElement find_by_auto_id_or_walk(const MaybeElement& root, const std::string& auto_id, int max_depth,
                                     bool fallback_walk) {
    if (auto hit = find_by_auto_id(root, auto_id)) return hit;
    if (!fallback_walk) return std::nullopt;
    return find_by_auto_id_fallbacks(root, auto_id, max_depth);
}

MaybeElement find_by_auto_id_fallbacks(const MaybeElement& root, const std::string& auto_id, int max_depth) {
    if (!can_search(root)) return std::nullopt;
    if (auto hit = scan_by_auto_id(root, auto_id)) {
        by_auto_id_log.warning("find_by_auto_id_or_walk: found auto_id={} only by scanning descendants \u2014 FindFirst's "
                               "property condition missed it",
                               auto_id);
        return hit;
    }
    if (auto hit = walk_by_auto_id(*root, auto_id, 0, max_depth)) {
        by_auto_id_log.warning("find_by_auto_id_or_walk: found auto_id={} only by walking the tree \u2014 FindFirst missed it",
                               auto_id);
        return hit;
    }
    return std::nullopt;
}

MaybeElement scan_by_auto_id(const MaybeElement& root, const std::string& auto_id) {
    if (!can_search(root) || !_raw_element(*root)) return std::nullopt;
    const auto start = root->client->clock->now();
    const auto all = _find_all(*root, "scan auto_id=" + auto_id, nullptr, &scan_cache());
    if (!all) return std::nullopt;
    for (int i = 0; i < all->length; ++i) {
        uia::ElementPtr element;
        try {
            element = all->items->GetElement(i);
            if (!element || searched_automation_id(*element) != auto_id) continue;
        } catch (const uia::ComError&) {
            continue;
        }
        by_auto_id_log.debug("uia_find: found auto_id={} by scanning {} descendants in {:.1f}s", auto_id, all->length,
                             seconds_since(*root->client, start));
        return _wrap(root->client, element, "auto_id=" + auto_id);
    }
    return std::nullopt;
}

std::optional<std::map<std::string, Element>> index_descendants_by_auto_id(const MaybeElement& root) {
    if (!can_search(root) || !_raw_element(*root)) return std::nullopt;
    // The ids come back with the search, and so do the patterns the field writers use: one
    // cross-process call for the whole index instead of one more per element.
    static const uia::CacheRequest cache{
        .properties = {uia::UIA_AutomationIdPropertyId},
        .patterns = {uia::UIA_ValuePatternId, uia::UIA_LegacyIAccessiblePatternId, uia::UIA_TogglePatternId,
                     uia::UIA_SelectionItemPatternId}};
    const auto all = _find_all(*root, "index_descendants_by_auto_id", nullptr, &cache);
    if (!all) return std::nullopt;
    std::map<std::string, Element> index;
    for (int i = 0; i < all->length; ++i) {
        uia::ElementPtr element;
        std::string aid;
        try {
            element = all->items->GetElement(i);
            if (!element) continue;
            aid = searched_automation_id(*element);
        } catch (const uia::ComError&) {
            continue;
        }
        if (aid.empty() || index.contains(aid)) continue;
        // A failed wrap leaves the id free for a later duplicate.
        if (auto wrapped = _wrap(root->client, element, "index_descendants_by_auto_id")) index.emplace(aid, *wrapped);
    }
    return index;
}

}  // namespace lumenook_desktop::automation::drake::uia_find
