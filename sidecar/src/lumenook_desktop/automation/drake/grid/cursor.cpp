#include "lumenook_desktop/automation/drake/grid/cursor.hpp"

#include <mutex>
#include <regex>
#include <set>
#include <vector>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/grid/log.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::grid {

namespace uia = platform::uia;

namespace {

std::optional<std::pair<int, int>> parse_indicator(const Element& anchor) {
    static const std::regex cursor_re(R"(Row:\s*(\d+)\s*of\s*(\d+))", std::regex::icase);
    const auto text = read_cursor_indicator(anchor);
    if (!text) return std::nullopt;
    std::smatch match;
    if (!std::regex_search(*text, match, cursor_re)) {
        log.debug("grid_cursor: unparsable cursor indicator (len={})", text->size());
        return std::nullopt;
    }
    try {
        return std::pair{std::stoi(match[1].str()), std::stoi(match[2].str())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

namespace {
// The AutomationIds of the grid kinds whose every search found no indicator.
struct KindsWithoutIndicator {
    std::mutex mu;
    std::set<std::string> aids;  // under mu
};
KindsWithoutIndicator& kinds_without_indicator() {
    static KindsWithoutIndicator kinds;
    return kinds;
}

std::optional<std::string> indicator_text(const MaybeElement& indicator) {
    if (!indicator) return std::nullopt;
    std::string text{lumenook::common::text::trim_white_space(connection::_safe_window_title(indicator))};
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}
}  // namespace

std::optional<std::string> read_cursor_indicator(const Element& anchor) {
    // Every level is asked by FindFirst before any is searched the slow ways: most screens have no
    // indicator at all, and a FindFirst that misses one is the rare case the fallbacks are for.
    std::vector<Element> levels{anchor};
    for (;;) {
        const auto& level = levels.back();
        if (auto text = indicator_text(uia_find::find_by_auto_id(level, CURSOR_INDICATOR_AID))) return text;
        if (static_cast<int>(levels.size()) >= INDICATOR_ANCESTORS) break;
        try {
            const auto walker = level.client->automation->RawViewWalker();
            auto parent = walker ? walker->GetParentElement(level.raw) : nullptr;
            if (!parent) break;
            levels.push_back(Element{level.client, std::move(parent)});
        } catch (const uia::ComError&) {
            break;
        }
    }
    // A kind whose every search found none this run is asked by FindFirst alone: an indicator that
    // shows up later is still found and checked, only the slow searches are not paid again.
    const std::string kind = uia_find::automation_id(anchor);
    auto& known = kinds_without_indicator();
    if (!kind.empty()) {
        std::lock_guard lock(known.mu);
        if (known.aids.contains(kind)) return std::nullopt;
    }
    for (const auto& level : levels)
        if (auto text = indicator_text(uia_find::find_by_auto_id_fallbacks(level, CURSOR_INDICATOR_AID, INDICATOR_DEPTH)))
            return text;
    if (!kind.empty()) {
        std::lock_guard lock(known.mu);
        known.aids.insert(kind);
    }
    return std::nullopt;
}

void forget_cursor_indicators() {
    auto& known = kinds_without_indicator();
    std::lock_guard lock(known.mu);
    known.aids.clear();
}

std::optional<int> read_current_row_index(const Element& anchor) {
    const auto parsed = parse_indicator(anchor);
    return parsed ? std::optional<int>(parsed->first - 1) : std::nullopt;
}

std::optional<int> reported_row_total(const Element& anchor) {
    const auto parsed = parse_indicator(anchor);
    return parsed ? std::optional<int>(parsed->second) : std::nullopt;
}

MaybeElement first_data_cell(const Element& row) {
    const auto cells = uia_find::children(row, "grid row cells").items;
    if (cells.empty()) return std::nullopt;
    return cells.size() > 1 ? cells[1] : cells[0];
}

bool move_cursor_to_row(const Element& row) {
    const auto first = first_data_cell(row);
    if (!first) return false;
    const auto& cell = *first;
    try {
        auto legacy = uia::pattern_as<uia::LegacyIAccessiblePattern>(*cell.raw);
        if (!legacy) {
            log.debug("grid_cursor: no LegacyIAccessible pattern \u2014 {}", "not supported");
            return false;
        }
        legacy->Select(SELFLAG_TAKEFOCUS);
        return true;
    } catch (const uia::ComError& e) {
        log.debug("grid_cursor: Legacy.Select failed \u2014 {}", e.what());
        return false;
    }
}

std::optional<bool> row_cursor_landed(const Element& anchor, int expected_row) {
    const auto current = read_current_row_index(anchor);
    if (!current) return std::nullopt;
    return *current == expected_row;
}

std::optional<bool> select_row_verified(const DrakeDesktop& desktop, const Element& row, int expected_row,
                                        const MaybeElement& anchor) {
    const Element& target = anchor ? *anchor : row;
    if (!move_cursor_to_row(row)) {
        log.debug("grid_cursor: no legacy pattern on row {} first data cell", expected_row);
        return read_cursor_indicator(target) ? std::optional<bool>(false) : std::nullopt;
    }
    desktop.clock()->sleep_for(timed_call::seconds(CURSOR_SETTLE_S));
    const auto current = read_current_row_index(target);
    if (!current) return std::nullopt;
    if (*current != expected_row) {
        log.warning("grid_cursor: cursor did not land on row {} (indicator reads '{}')", expected_row,
                    read_cursor_indicator(target).value_or(""));
        return false;
    }
    return true;
}

}  // namespace lumenook_desktop::automation::drake::grid
