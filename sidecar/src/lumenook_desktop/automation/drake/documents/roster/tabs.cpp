#include "lumenook_desktop/automation/drake/documents/roster/tabs.hpp"

#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/cabinet.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::roster {

namespace uia = platform::uia;

namespace {
const logging::Logger tabs_log{"lumenook_desktop.automation.drake.documents.roster.tabs"};

// Strip width in pixels -> the fraction that last brought the Working Cabinet back.
std::mutex offsets_mu;
std::map<int, double> learned_offsets;  // under offsets_mu

bool has_tree_item(const Element& pane) {
    return !uia_find::descendants(pane, "tree items", /*verify_empty=*/false, std::string("TreeItem")).items.empty();
}

std::optional<uia::Rect> rect_of(const Element& element) {
    try {
        return element.raw->CurrentBoundingRectangle();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Each pane before its descendants, down to PANE_WALK_DEPTH levels.
MaybeElement find_strip(const Element& at, const uia::Rect& column, int depth) {
    if (depth > PANE_WALK_DEPTH) return std::nullopt;
    std::vector<uia::ElementPtr> children;
    try {
        children = uia_find::raw_children(at);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (auto& raw : children) {
        Element child{at.client, raw};
        if (uia_find::control_type(child) == "Pane") {
            if (const auto r = rect_of(child)) {
                const int height = r->bottom - r->top;
                if (height > 0 && height < 30 && std::abs(r->top - column.bottom) <= 3 &&
                    std::abs(r->left - column.left) <= 6 && std::abs(r->right - column.right) <= 6)
                    return child;
            }
        }
        if (auto hit = find_strip(child, column, depth + 1)) return hit;
    }
    return std::nullopt;
}
}  // namespace

MaybeElement wait_for_tree(const DrakeDesktop& desktop, const Element& window) {
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(TREE_WAIT_SECONDS);
    for (int tick = 0;; ++tick) {
        const auto pane = find_by_aid(window, TREE_PANE_AID, /*slow_tiers=*/tick % 5 == 0);
        if (pane && has_tree_item(*pane)) return pane;
        if (clock.now() >= deadline) return std::nullopt;
        clock.sleep_for(timed_call::seconds(TREE_POLL_SECONDS));
    }
}

std::pair<MaybeElement, std::string> switch_to_working_cabinet_tab(const DrakeDesktop& desktop, const Element& window) {
    auto column = find_by_aid(window, SEARCH_PANE_AID);
    if (!column) column = find_by_aid(window, TREE_PANE_AID, /*slow_tiers=*/false);
    if (!column) return {std::nullopt, "neither cabinet pane was on screen, so there was no tab strip to find"};
    const auto column_rect = rect_of(*column);
    const auto strip = column_rect ? find_strip(window, *column_rect, 0) : std::nullopt;
    if (!strip) return {std::nullopt, "the cabinet tab strip could not be located beneath the tree pane"};
    const auto strip_rect = rect_of(*strip);
    std::int64_t handle = 0;
    try {
        handle = strip->raw->CurrentNativeWindowHandle();
    } catch (const std::exception&) {
        return {std::nullopt, "the cabinet tab strip could not be read"};
    }
    if (!strip_rect) return {std::nullopt, "the cabinet tab strip could not be read"};
    if (handle == 0) return {std::nullopt, "the cabinet tab strip has no window handle to post a click to"};
    const int width = strip_rect->right - strip_rect->left;
    const int height = strip_rect->bottom - strip_rect->top;

    std::vector<double> offsets;
    if (const auto learned = learned_tab_offset(width)) offsets.push_back(*learned);
    for (const double fraction : TAB_OFFSETS)
        if (offsets.empty() || fraction != offsets.front()) offsets.push_back(fraction);
    for (const double fraction : offsets) {
        const int x = static_cast<int>(std::floor(width * fraction));
        if (!focus_free::post_click(desktop, *strip, x, height / 2)) return {std::nullopt, "the cabinet tab strip could not be clicked"};
        desktop.clock()->sleep_for(timed_call::seconds(PAUSE_AFTER_TAB_CLICK));
        if (auto tree = wait_for_tree(desktop, window)) {
            {
                std::lock_guard lock(offsets_mu);
                learned_offsets[width] = fraction;
            }
            tabs_log.info("switch_to_working_cabinet_tab: the Working Cabinet came back at {:.0f}% of the tab strip", fraction * 100);
            return {std::move(tree), ""};
        }
        tabs_log.info("switch_to_working_cabinet_tab: no tree after a click at {:.0f}% of the tab strip", fraction * 100);
    }
    return {std::nullopt, "the Working Cabinet tab did not respond to a click anywhere along the tab strip"};
}

std::optional<double> learned_tab_offset(int strip_width) {
    std::lock_guard lock(offsets_mu);
    const auto at = learned_offsets.find(strip_width);
    return at == learned_offsets.end() ? std::nullopt : std::optional<double>(at->second);
}

void forget_learned_tab_offsets() {
    std::lock_guard lock(offsets_mu);
    learned_offsets.clear();
}

}  // namespace lumenook_desktop::automation::drake::documents::roster
