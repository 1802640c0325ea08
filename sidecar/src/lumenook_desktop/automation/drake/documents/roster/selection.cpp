#include "lumenook_desktop/automation/drake/documents/roster/selection.hpp"

#include <exception>
#include <optional>

#include <fmt/format.h>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/documents/roster/tabs.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::roster {

namespace uia = platform::uia;
namespace text = lumenook::common::text;

namespace {
const logging::Logger selection_log{"lumenook_desktop.automation.drake.documents.roster.selection"};

std::string fold(std::string_view s) { return lumenook::common::case_fold(text::trim_white_space(s)); }

// The client items of the tree pane, or nothing when they could not be read.
std::optional<std::vector<Element>> tree_items(const Element& pane) {
    auto found = uia_find::descendants(pane, "Working Cabinet items", /*verify_empty=*/false, std::string("TreeItem"));
    if (found.unreachable()) return std::nullopt;
    return std::move(found.items);
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

std::vector<Element> direct_items(const Element& node) {
    std::vector<Element> items;
    try {
        for (auto& raw : uia_find::raw_children(node, uia_find::name_request())) {
            Element child{node.client, raw};
            if (uia_find::control_type(child) == "TreeItem") items.push_back(std::move(child));
        }
    } catch (const std::exception&) {
    }
    return items;
}

MaybeElement child_named(const Element& node, const std::string& segment) {
    const auto wanted = fold(segment);
    for (auto& item : direct_items(node))
        if (fold(trimmed_name(item)) == wanted) return item;
    return std::nullopt;
}

SyncSelection archive_selection(const DrakeDesktop& desktop, const Element& window, const std::vector<std::string>& path) {
    SyncSelection out{.cabinet = Cabinet::archive,
                      .refresh = [&desktop, window, path] { return refresh_archive_selection(desktop, window, path); }};
    out.failure = path.empty() ? "Drake Documents is showing the Archive Cabinet, but no archive folder was prepared for "
                                 "this client. Run the import again"
                               : select_archive_folder(desktop, window, path);
    return out;
}
}  // namespace

bool select_without_pointer(const Element& item) {
    try {
        auto pattern = uia::pattern_as<uia::SelectionItemPattern>(*item.raw);
        if (!pattern) throw uia::ComError(uia::E_NOTIMPL, "no SelectionItem pattern");
        pattern->Select();
        return true;
    } catch (const std::exception& e) {
        selection_log.debug("select_without_pointer: Select failed \u2014 {}; trying the legacy select", e.what());
    }
    if (focus_free::select_in_place(item)) return true;
    selection_log.info("select_without_pointer: neither select was delivered");
    return false;
}

std::string select_client(const DrakeDesktop& desktop, const Element& window, const std::string& match_key) {
    auto pane = find_by_aid(window, TREE_PANE_AID);
    if (!pane) {
        selection_log.info("select_client: the Working Cabinet tree is not on screen \u2014 repairing the tab");
        auto [tree, reason] = switch_to_working_cabinet_tab(desktop, window);
        if (!tree)
            return fmt::format("the Working Cabinet tree was not on screen and switching back to it did not work \u2014 {}", reason);
        pane = std::move(tree);
    }
    const auto items = tree_items(*pane);
    if (!items) return "the Working Cabinet tree could not be read";
    // Two items with the same text: selecting either could put another client's files in front.
    std::optional<Element> match;
    int matches = 0;
    for (const auto& item : *items)
        if (trimmed_name(item) == match_key && matches++ == 0) match = item;
    if (matches > 1) return fmt::format("{} appears more than once in the Working Cabinet tree", match_key);
    if (match) {
        if (!select_without_pointer(*match)) return fmt::format("{} was found in the Working Cabinet but could not be selected", match_key);
        selection_log.info("select_client: selected the client (key of {} characters)", match_key.size());
        return "";
    }
    selection_log.info("select_client: no match among {} items", items->size());
    if (items->empty()) return "the Working Cabinet tree listed no clients at all \u2014 the tree pane is probably on a different cabinet tab";
    return fmt::format("{} is not in the Working Cabinet tree. A client with no local Drake Tax return does not appear there "
                       "and cannot be synced",
                       match_key);
}

std::string refresh_client_selection(const DrakeDesktop& desktop, const Element& window, const std::string& match_key) {
    const auto pane = find_by_aid(window, TREE_PANE_AID);
    if (!pane) return "the Working Cabinet tree was not on screen to reselect the client";
    const auto items = tree_items(*pane);
    if (!items) return "the Working Cabinet tree could not be read";
    std::string other;
    for (const auto& item : *items) {
        const auto name = trimmed_name(item);
        if (!name.empty() && name != match_key) {
            other = name;
            break;
        }
    }
    if (other.empty()) return "the Working Cabinet lists no other client to select away to";
    if (const auto failed = select_client(desktop, window, other); !failed.empty())
        return fmt::format("could not select another client to refresh the pane \u2014 {}", failed);
    return select_client(desktop, window, match_key);
}

std::string select_archive_folder(const DrakeDesktop& desktop, const Element& window, const std::vector<std::string>& segments) {
    if (segments.empty()) return "no archive folder was named for this client";
    const auto tree = find_by_aid(window, ARCHIVE_TREE_AID);
    if (!tree) return "the Archive Cabinet tree was not on screen";
    auto& clock = *desktop.clock();
    Element node = *tree;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto child = child_named(node, segments[i]);
        if (!child) {
            try {
                if (auto expand = uia::pattern_as<uia::ExpandCollapsePattern>(*node.raw)) expand->Expand();
            } catch (const std::exception& e) {
                selection_log.info("select_archive_folder: expanding failed \u2014 {}", e.what());
            }
            const auto deadline = clock.now() + timed_call::seconds(ARCHIVE_EXPAND_WAIT_SECONDS);
            while (!child && clock.now() < deadline) {
                clock.sleep_for(timed_call::seconds(ARCHIVE_POLL_SECONDS));
                child = child_named(node, segments[i]);
            }
        }
        if (!child) {
            selection_log.info("select_archive_folder: segment {} of {} is missing", i + 1, segments.size());
            return fmt::format("the Archive Cabinet has no folder '{}' under {}. A folder made while Drake Documents was open "
                               "appears only after it restarts",
                               segments[i], i == 0 ? std::string("the tree root") : join(segments, i));
        }
        node = *child;
    }
    if (!select_without_pointer(node)) return "the Archive Cabinet folder was found but could not be selected";
    const auto expected = join(segments, segments.size());
    const auto deadline = clock.now() + timed_call::seconds(ARCHIVE_CONFIRM_WAIT_SECONDS);
    auto shown = selected_path(window);
    while (fold(shown) != fold(expected) && clock.now() < deadline) {
        clock.sleep_for(timed_call::seconds(ARCHIVE_POLL_SECONDS));
        shown = selected_path(window);
    }
    if (fold(shown) != fold(expected))
        return fmt::format("Drake Documents selected '{}' instead of '{}', so nothing was copied", shown.empty() ? "nothing" : shown,
                           expected);
    selection_log.info("select_archive_folder: selected a folder {} levels down", segments.size());
    return "";
}

std::string refresh_archive_selection(const DrakeDesktop& desktop, const Element& window, const std::vector<std::string>& segments) {
    const auto tree = find_by_aid(window, ARCHIVE_TREE_AID);
    const auto top = tree && !segments.empty() ? child_named(*tree, segments.front()) : std::nullopt;
    if (!top || !select_without_pointer(*top)) return "could not select away from the client to refresh the Client Files pane";
    return select_archive_folder(desktop, window, segments);
}

SyncSelection select_for_sync(const DrakeDesktop& desktop, const Element& window, const std::string& match_key,
                              const std::vector<std::string>& archive_path) {
    if (read_cabinet(window).cabinet == Cabinet::archive) return archive_selection(desktop, window, archive_path);
    auto refresh = [&desktop, window, match_key] { return refresh_client_selection(desktop, window, match_key); };
    const auto failed = select_client(desktop, window, match_key);
    if (failed.empty()) return {"", Cabinet::working, refresh};
    const auto now = read_cabinet(window).cabinet;
    if (now == Cabinet::archive) {
        selection_log.info("select_for_sync: the repair uncovered the Archive Cabinet \u2014 selecting the archive folder");
        return archive_selection(desktop, window, archive_path);
    }
    return {fmt::format("Drake Documents was showing {}: {}", cabinet_label(now), failed), now, refresh};
}

}  // namespace lumenook_desktop::automation::drake::documents::roster
