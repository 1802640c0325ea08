#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/documents/transfer/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/control_types.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace {
const logging::Logger paths_log{"lumenook_desktop.automation.drake.documents.transfer.paths"};
constexpr std::size_t FULL_PATH_COLUMN = 5;

void gather(const Element& at, int depth, std::vector<std::string>& out) {
    if (depth > WALK_DEPTH) return;
    for (auto& raw : uia_find::raw_children(at)) {
        Element child{at.client, raw};
        if (uia_find::searched_control_type(*raw) != kListItem) {
            gather(child, depth + 1, out);
            continue;
        }
        // A row's cells with their texts: one call for the row.
        std::vector<std::string> texts;
        for (auto& cell : uia_find::raw_children(child, uia_find::name_request()))
            if (uia_find::searched_control_type(*cell) == kText) texts.push_back(uia_find::searched_name(*cell));
        if (texts.size() > FULL_PATH_COLUMN && !texts[FULL_PATH_COLUMN].empty()) out.push_back(texts[FULL_PATH_COLUMN]);
    }
}
}  // namespace

std::vector<std::string> read_pane_paths(const Element& window) {
    std::vector<std::string> out;
    const auto pane = find_by_aid(window, CLIENT_FILES_PANE_AID);
    if (!pane) {
        paths_log.info("read_pane_paths: the Client Files pane is not on screen");
        return out;
    }
    try {
        gather(*pane, 0, out);
    } catch (const std::exception& e) {
        paths_log.warning("read_pane_paths: reading the pane stopped after {} path(s) \u2014 {}", out.size(), e.what());
    }
    return out;
}

std::set<std::string> read_all_file_paths(const Element& window) {
    const auto paths = read_pane_paths(window);
    return {paths.begin(), paths.end()};
}

std::vector<std::string> read_new_file_paths(const Element& window, const std::set<std::string>& seen) {
    std::vector<std::string> out;
    for (auto& path : read_pane_paths(window))
        if (!seen.contains(path)) out.push_back(std::move(path));
    paths_log.info("read_new_file_paths: {} new path(s) in the pane", out.size());
    return out;
}

std::optional<std::string> destination_folder(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (const auto cut = path.find_last_of('\\'); cut != std::string::npos) return path.substr(0, cut);
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
