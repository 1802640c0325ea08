#include "lumenook_desktop/automation/drake/documents/transfer/to_copy.hpp"

#include <map>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/naming.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace {
const logging::Logger to_copy_log{"lumenook_desktop.automation.drake.documents.transfer.to_copy"};
}  // namespace

SourceRow parse_source_row(const std::string& value) {
    const auto first = value.find(';');
    const std::string_view field1 = std::string_view(value).substr(0, first);
    std::string_view field2;
    if (first != std::string::npos) {
        const auto second = value.find(';', first + 1);
        field2 = std::string_view(value).substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    return {.label = std::string(lumenook::common::text::trim_white_space(field1)),
            .name = fold_name(field1),
            .type_label = fold_name(field2)};
}

std::vector<SourceRow> read_source_rows(const Element& grid) {
    std::vector<SourceRow> rows;
    for (const auto& row : grid_rows(grid)) rows.push_back(parse_source_row(read_grid_cell_value(row)));
    return rows;
}

std::vector<std::string> reconcile_with_disk(const std::set<std::string>& snapshot, platform::fs::Api* fs) {
    std::vector<std::string> kept;
    std::map<std::string, bool> folder_exists;
    int trusted = 0;
    int missing = 0;
    for (const auto& path : snapshot) {
        const auto cut = path.find_last_of('\\');
        if (cut == std::string::npos || !fs) {
            kept.push_back(path);
            continue;
        }
        const auto folder = path.substr(0, cut);
        auto [it, fresh] = folder_exists.try_emplace(folder, false);
        if (fresh) {
            it->second = fs->list(folder).has_value();
            if (!it->second) ++trusted;
        }
        if (!it->second || fs->exists(path)) {
            kept.push_back(path);
        } else {
            ++missing;
        }
    }
    if (trusted > 0) to_copy_log.info("reconcile_with_disk: {} folder(s) could not be checked and are trusted as listed", trusted);
    if (missing > 0) to_copy_log.warning("reconcile_with_disk: {} listed file(s) are not on disk", missing);
    return kept;
}

Pending pending_rows(const std::vector<SourceRow>& rows, const std::vector<std::string>& kept_paths,
                     const std::set<std::string>& taken_names) {
    std::set<std::string> present;
    for (const auto& path : kept_paths) present.insert(fold_name(base_name(path)));
    Pending pending;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!row.file()) continue;
        // Two folders' files of one name are two documents: Drake renames the second arrival.
        if (taken_names.contains(row.name)) {
            to_copy_log.info("pending_rows: row {} has a name another folder already gave", i);
            pending.positions.push_back(static_cast<int>(i));
            pending.collisions.push_back(static_cast<int>(i));
        } else if (present.contains(row.name)) {
            ++pending.skipped_already_present;
        } else {
            pending.positions.push_back(static_cast<int>(i));
        }
    }
    if (pending.skipped_already_present > 0)
        to_copy_log.info("pending_rows: {} file(s) already in Client Files", pending.skipped_already_present);
    return pending;
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
