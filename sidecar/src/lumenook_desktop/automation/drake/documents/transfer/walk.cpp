#include "lumenook_desktop/automation/drake/documents/transfer/walk.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/documents/transfer/copying.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/navigate.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/to_copy.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/contracts/issues.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace {
const logging::Logger walk_log{"lumenook_desktop.automation.drake.documents.transfer.walk"};

struct Walk {
    const DrakeDesktop& desktop;
    platform::fs::Api* fs;
    const Element& window;
    const WalkRequest& request;
    Element grid;
    Segments root{};
    std::optional<std::string> destination{};
    std::set<std::string> taken{};
    std::set<std::string> landed{};
    std::vector<FolderRecord> records{};
    std::set<std::string> collisions{};
    std::vector<Labels> copied_whole{};
    int copied = 0;
    int skipped = 0;
    int remaining = 0;
    int budget = FILES_PER_CLIENT;
    int opened = 0;
    std::string error{};
    bool lost = false;

    void set_error(const std::string& text) {
        if (error.empty()) error = text;
    }
    void record(Labels path, FolderReason reason, std::string failure = {}) {
        records.push_back({.path = std::move(path), .reason = reason, .error = std::move(failure)});
    }
    bool folder_cap_reached() const { return opened >= FOLDERS_PER_CLIENT; }
    void take(Move move) {
        if (move.grid) grid = *move.grid;
    }
    std::string go_to(const Segments& target) {
        auto move = return_to(desktop, window, target, grid);
        take(move);
        return move.failure;
    }
    Segments level_of(const Labels& labels) const {
        auto target = root;
        target.insert(target.end(), labels.begin(), labels.end());
        return target;
    }
    std::string descend(int position, const std::string& label) {
        ++opened;
        auto move = descend_into_row(desktop, window, grid, position, label);
        take(move);
        return move.failure;
    }

    // Reloading the pane takes the portal panel to the client's root: the walk retraces its labels.
    std::string reload_and_restore(const Labels& labels) {
        if (!request.reselect) return "the Client Files pane could not be reloaded";
        if (auto failure = request.reselect(); !failure.empty()) return failure;
        std::string reason = open_documents_to_preparer(desktop, window);
        if (reason.empty()) {
            if (auto again = find_live_by_aid(window, FILE_GRID_AID)) {
                grid = *again;
            } else {
                reason = "the client's folder list did not come back";
            }
        }
        for (std::size_t i = 0; reason.empty() && i < labels.size(); ++i) {
            const auto rows = read_source_rows(grid);
            const auto it = std::find_if(rows.begin(), rows.end(),
                                         [&](const SourceRow& row) { return row.folder() && row.label == labels[i]; });
            if (it == rows.end()) {
                reason = fmt::format("the folder {} was no longer listed", contracts::quote_value(labels[i]));
                break;
            }
            auto move = descend_into_row(desktop, window, grid, static_cast<int>(it - rows.begin()), labels[i]);
            take(move);
            reason = move.failure;
        }
        if (!reason.empty()) {
            lost = true;
            set_error(fmt::format(
                "The sync lost this client's folder list while it was reading it, so it stopped \u2014 {}. Try importing this "
                "client again.",
                reason));
        }
        return reason;
    }

    std::set<std::string> destination_entries() const {
        std::set<std::string> out;
        if (!destination || !fs) return out;
        if (const auto entries = fs->list(*destination))
            for (const auto& entry : *entries)
                if (!entry.directory) out.insert(platform::fs::join(*destination, entry.name));
        return out;
    }

    void copy_here(const Labels& path, const Labels& labels, FolderReason reason, const std::vector<SourceRow>& rows) {
        const bool known_before = destination.has_value();
        const auto before = destination_entries();
        CopyRequest pass_request{.snapshot = request.snapshot, .taken_names = taken, .budget = budget, .rows = rows,
                                 .destination = destination};
        if (request.reselect) pass_request.reselect = [this, labels] { return reload_and_restore(labels); };
        const auto pass = copy_pending_files(desktop, fs, window, pass_request);
        if (!destination) destination = destination_folder(pass.landed_paths);
        landed.insert(pass.landed_paths.begin(), pass.landed_paths.end());
        // Paths, not names: Drake's renamed duplicate would merge with the original by name. Only a
        // folder known before the pass can tell what is new in it.
        if (known_before)
            for (const auto& entry : destination_entries())
                if (!before.contains(entry)) landed.insert(entry);
        for (const auto& row : rows)
            if (row.file()) taken.insert(row.name);
        collisions.insert(pass.collisions.begin(), pass.collisions.end());
        copied += pass.copied;
        skipped += pass.skipped_already_present;
        remaining += pass.remaining;
        budget = std::max(budget - pass.copied, 0);
        records.push_back({.path = path, .reason = reason, .copied = pass.copied,
                           .skipped_already_present = pass.skipped_already_present, .error = pass.error});
        if (!pass.error.empty()) walk_log.warning("walk: a folder at depth {} failed its copy", path.size());
        // Files left waiting for the budget fail the sync, so that the preparer runs it again.
        if (pass.budget_spent) set_error(pass.error);
        if (auto again = find_live_by_aid(window, FILE_GRID_AID)) grid = *again;
    }

    void copy_tree(const Labels& path, const Labels& labels, FolderReason reason, int depth) {
        const auto rows = read_source_rows(grid);
        copied_whole.push_back(labels);
        copy_here(path, labels, reason, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].folder()) continue;
            if (lost) return;
            auto child_path = path;
            child_path.push_back(rows[i].label);
            auto child_labels = labels;
            child_labels.push_back(rows[i].label);
            if (depth + 1 > DEEPEST_LEVEL) {
                record(std::move(child_path), FolderReason::depth_cap);
                set_error(MSG_DEPTH_CAP);
                return;
            }
            if (folder_cap_reached()) {
                record(std::move(child_path), FolderReason::folder_cap);
                set_error(MSG_FOLDER_CAP);
                return;
            }
            if (auto failure = descend(static_cast<int>(i), rows[i].label); !failure.empty()) {
                record(std::move(child_path), FolderReason::unreadable, std::move(failure));
                go_to(level_of(labels));
                continue;
            }
            copy_tree(child_path, child_labels, FolderReason::descendant, depth + 1);
            if (lost) return;
            auto up = ascend(desktop, window, grid);
            take(up);
            if (!up.failure.empty()) {
                set_error(up.failure);
                return;
            }
        }
    }

    // Goes down to the folder `segments` lead to from where the walk stands, then copies it whole.
    void down_to_and_copy(const Labels& reported, const Labels& segments, FolderReason reason) {
        const auto now = read_breadcrumb_segments(window).value_or(root);
        Labels labels;
        if (now.size() > root.size() && std::equal(root.begin(), root.end(), now.begin()))
            labels.assign(now.begin() + static_cast<long>(root.size()), now.end());
        for (std::size_t i = labels.size(); i < segments.size(); ++i) {
            if (lost) return;
            const auto rows = read_source_rows(grid);
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const SourceRow& row) {
                return row.folder() && segment_matches(segments[i], row.label, request.tax_year);
            });
            if (it == rows.end()) return;  // the firm's path is not on this client: no record
            if (folder_cap_reached()) {
                record(reported, FolderReason::folder_cap);
                set_error(MSG_FOLDER_CAP);
                return;
            }
            if (auto failure = descend(static_cast<int>(it - rows.begin()), it->label); !failure.empty()) {
                record(reported, FolderReason::unreadable, std::move(failure));
                return;
            }
            labels.push_back(it->label);
        }
        copy_tree(reported, labels, reason, static_cast<int>(segments.size()));
    }

    void visit_base(int position, const std::string& label) {
        const bool saved_through = !saved_paths_under(request.saved_paths, label, request.tax_year).empty();
        const auto year = parse_folder_year(label, request.tax_year);
        // Declined on its name, unopened; a saved path through it overrides the name.
        if (year && year != request.tax_year && !saved_through) {
            record({label}, FolderReason::other_year_folder);
            return;
        }
        if (auto failure = descend(position, label); !failure.empty()) {
            record({label}, FolderReason::unreadable, std::move(failure));
            go_to(root);
            return;
        }
        Labels children;
        for (const auto& row : read_source_rows(grid))
            if (row.folder()) children.push_back(row.label);
        const auto chosen = classify_base_folder(label, children, request.tax_year);
        switch (chosen.rule) {
            case BaseRule::none:
                if (!saved_through) record({label}, FolderReason::no_rule_matched);
                break;
            case BaseRule::year_folder: copy_tree({label}, {label}, FolderReason::year_folder, 1); break;
            case BaseRule::nested_year_folder: down_to_and_copy(chosen.path, chosen.path, FolderReason::nested_year_folder); break;
        }
        go_to(root);
    }

    WalkOutcome outcome() const {
        std::vector<std::string> paths(landed.begin(), landed.end());
        return {.copied = copied, .skipped_already_present = skipped, .remaining = remaining, .error = error,
                .landed_paths = std::move(paths), .folders = records,
                .collisions = std::vector<std::string>(collisions.begin(), collisions.end())};
    }
};
}  // namespace

WalkOutcome walk_and_copy(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                          const WalkRequest& request) {
    auto grid = find_live_by_aid(window, FILE_GRID_AID);
    if (!grid) return {.error = "DataGridView1 not found."};
    auto root = read_breadcrumb_segments(window);
    if (!root) return {.error = "the folder path was not on screen, so the sync could not start."};
    Walk walk{.desktop = desktop, .fs = fs, .window = window, .request = request, .grid = *grid, .root = *root};
    walk.destination = destination_folder({request.snapshot.begin(), request.snapshot.end()});

    const auto rows = read_source_rows(walk.grid);
    walk.copy_here({}, {}, FolderReason::documents_to_preparer, rows);
    if (request.tax_year || !request.saved_paths.empty()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].folder()) continue;
            if (walk.lost) break;
            if (walk.folder_cap_reached()) {
                walk.record({rows[i].label}, FolderReason::folder_cap);
                walk.set_error(MSG_FOLDER_CAP);
                break;
            }
            walk.visit_base(static_cast<int>(i), rows[i].label);
        }
    }
    for (const auto& saved : request.saved_paths) {
        if (walk.lost) break;
        // A folder already copied whole would offer its files twice, reported as collisions that never happened.
        if (saved.empty() || already_covered(saved, walk.copied_whole, request.tax_year)) continue;
        walk.down_to_and_copy(saved, saved, FolderReason::saved_path);
        if (auto failure = walk.go_to(walk.root); !failure.empty()) {
            walk.set_error(failure);
            break;
        }
    }
    walk_log.info("walk: {} copied, {} already present, {} remaining, {} folder(s) opened, {} record(s)", walk.copied,
                  walk.skipped, walk.remaining, walk.opened, walk.records.size());
    return walk.outcome();
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
