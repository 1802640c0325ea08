#include "lumenook_desktop/automation/drake/documents/transfer/navigate.hpp"

#include <exception>
#include <functional>

#include <fmt/format.h>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/keys.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/contracts/issues.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace w = platform::win32;

namespace {
const logging::Logger navigate_log{"lumenook_desktop.automation.drake.documents.transfer.navigate"};

std::optional<std::string> breadcrumb_text(const Element& window) {
    const auto crumbs = find_by_aid(window, BREADCRUMB_AID, false);
    if (!crumbs) return std::nullopt;
    try {
        return crumbs->raw->CurrentName();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The segments once `accepted` takes them, or nothing at the deadline.
std::optional<Segments> wait_for_segments(const DrakeDesktop& desktop, const Element& window,
                                          const std::function<bool(const Segments&)>& accepted) {
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(BREADCRUMB_WAIT_SECONDS);
    for (;;) {
        if (auto segments = read_breadcrumb_segments(window); segments && accepted(*segments)) return segments;
        if (clock.now() >= deadline) return std::nullopt;
        clock.sleep_for(timed_call::seconds(BREADCRUMB_POLL_SECONDS));
    }
}

Move fresh_grid(const Element& window, const Element& held, std::string failure = {}) {
    auto grid = find_live_by_aid(window, FILE_GRID_AID);
    return {grid ? std::move(grid) : MaybeElement(held), std::move(failure)};
}
}  // namespace

std::optional<Segments> read_breadcrumb_segments(const Element& window) {
    const auto text = breadcrumb_text(window);
    if (!text) return std::nullopt;
    Segments segments;
    std::size_t at = 0;
    while (at <= text->size()) {
        const auto end = std::min(text->find('\\', at), text->size());
        const auto part = lumenook::common::text::trim_white_space(std::string_view(*text).substr(at, end - at));
        if (!part.empty()) segments.emplace_back(part);
        at = end + 1;
    }
    return segments;
}

std::string open_documents_to_preparer(const DrakeDesktop& desktop, const Element& window) {
    const auto contains_folder = [](const std::optional<std::string>& text) {
        return text && text->find(DOCUMENTS_TO_PREPARER) != std::string::npos;
    };
    // A previous session may have left the panel drilled in: the walk starts from there.
    if (contains_folder(breadcrumb_text(window))) return {};
    const auto grid = find_live_by_aid(window, FILE_GRID_AID);
    if (!grid) {
        navigate_log.warning("open_documents_to_preparer: the folder list is not on screen");
        return "the client's folder list (DataGridView1) was not on screen, so there was nothing to open";
    }
    MaybeElement cell;
    for (const auto& row : grid_rows(*grid)) {
        if (!read_grid_cell_value(row).starts_with(DOCUMENTS_TO_PREPARER)) continue;
        cell = name_cell(row);
        break;
    }
    if (!cell) {
        navigate_log.warning("open_documents_to_preparer: no such folder row");
        return "this client's folder list has no 'Documents to Preparer' folder";
    }
    try {
        auto invoke = platform::uia::pattern_as<platform::uia::InvokePattern>(*cell->raw);
        if (!invoke) throw std::runtime_error("no Invoke pattern");
        invoke->Invoke();
    } catch (const std::exception& e) {
        navigate_log.warning("open_documents_to_preparer: invoking the folder raised \u2014 {}", e.what());
        return "the 'Documents to Preparer' folder could not be opened";
    }
    auto& clock = *desktop.clock();
    const auto deadline = clock.now() + timed_call::seconds(BREADCRUMB_WAIT_SECONDS);
    for (;;) {
        if (contains_folder(breadcrumb_text(window))) {
            navigate_log.info("open_documents_to_preparer: opened");
            return {};
        }
        if (clock.now() >= deadline) break;
        clock.sleep_for(timed_call::seconds(BREADCRUMB_POLL_SECONDS));
    }
    navigate_log.warning("open_documents_to_preparer: the breadcrumb never confirmed the folder");
    return "the 'Documents to Preparer' folder was clicked but the breadcrumb never confirmed it opened";
}

Move descend_into_row(const DrakeDesktop& desktop, const Element& window, const Element& grid, int position,
                      const std::string& label) {
    const auto quoted = contracts::quote_value(label);
    const auto before = read_breadcrumb_segments(window);
    if (!before) return {grid, fmt::format("the folder path was not on screen, so {} could not be opened", quoted)};
    if (auto failure = select_row_run(desktop, window, grid, {position}, FILE_GRID_SUBJECT); !failure.empty())
        return {grid, std::move(failure)};
    if (auto failure = verify_selection(grid, {position}, FILE_GRID_SUBJECT); !failure.empty()) return {grid, std::move(failure)};
    // Space on a file row does nothing, so a misread row costs one gesture and never acts on a document.
    if (!focus_for_keys(desktop, window, grid) || !press_chord(desktop, {w::VK_SPACE})) {
        navigate_log.warning("descend_into_row: Space could not be pressed on the grid");
        return {grid, fmt::format("the folder {} could not be opened", quoted)};
    }
    auto expected = *before;
    expected.push_back(std::string(lumenook::common::text::trim_white_space(label)));
    // Whole segments, never a substring: two levels can hold folders of one name.
    if (!wait_for_segments(desktop, window, [&](const Segments& now) { return now == expected; })) {
        navigate_log.warning("descend_into_row: the breadcrumb never confirmed the folder at depth {}", expected.size());
        return {grid, fmt::format("the folder {} was opened but the folder path never confirmed it", quoted)};
    }
    navigate_log.debug("descend_into_row: now at depth {}", expected.size());
    return fresh_grid(window, grid);
}

Move ascend(const DrakeDesktop& desktop, const Element& window, const Element& grid) {
    const auto before = read_breadcrumb_segments(window);
    if (!before) return {grid, "the folder path was not on screen, so the walk could not go back up"};
    if (!focus_for_keys(desktop, window, grid) || !press_chord(desktop, {VK_ALT, w::VK_LEFT})) {
        navigate_log.warning("ascend: Alt+Left could not be pressed on the grid");
        return {grid, "the walk could not go back up to the parent folder"};
    }
    // Going up from the client's root is free and harmless.
    if (before->size() <= 1) return {grid, {}};
    if (!wait_for_segments(desktop, window, [&](const Segments& now) { return now.size() < before->size(); })) {
        navigate_log.warning("ascend: the breadcrumb never confirmed the move up");
        return {grid, "the walk pressed back but the folder path never confirmed it moved"};
    }
    return fresh_grid(window, grid);
}

Move return_to(const DrakeDesktop& desktop, const Element& window, const Segments& target, const Element& grid) {
    Element held = grid;
    for (int press = 0; press < RETURN_PRESSES; ++press) {
        const auto now = read_breadcrumb_segments(window);
        if (!now) return {held, "the folder path was not on screen, so the walk lost its place"};
        if (*now == target) return fresh_grid(window, held);
        auto up = ascend(desktop, window, held);
        if (!up.failure.empty()) return up;
        if (up.grid) held = *up.grid;
    }
    if (const auto now = read_breadcrumb_segments(window); now && *now == target) return fresh_grid(window, held);
    navigate_log.warning("return_to: {} presses did not reach the level", RETURN_PRESSES);
    return {held, "the walk could not get back to the client's folder list"};
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
