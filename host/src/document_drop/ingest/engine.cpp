#include "document_drop/ingest/engine.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "document_drop/ingest/shared_steps.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/storage/receipts.hpp"
#include "document_drop/storage/staging_paths.hpp"
#include "document_drop/workflow/file_withdrawal.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::ingest {

namespace fs = std::filesystem;
using persistence::LifecycleError;
using persistence::TenantScope;
using platform::Links;
using runtime::BatchChangeNotice;
using runtime::IngestError;
using runtime::SkippedEntries;
using runtime::SkipReason;

namespace {

using detail::ascii_lower;
using detail::ingest_store_failure;
using detail::lock_database;

const logging::Logger engine_log{"lumenook_desktop_lib::document_drop::ingest::engine"};

constexpr std::array<std::string_view, 6> kTemporarySuffixes{".crdownload", ".download", ".partial",
                                                             ".tmp",        ".temp",     ".part"};

bool ordinary_name(const fs::path& component) {
    return !component.empty() && component != "." && component != ".." && !component.has_root_path();
}

// Strictly below the drop folder, component by component.
bool lies_inside(const fs::path& drop_folder, const fs::path& path) {
    return platform::path_starts_with(path, drop_folder);
}

// The first component of `path` below the drop folder, when there is one.
std::optional<fs::path> first_component_below(const fs::path& drop_folder, const fs::path& path) {
    if (!lies_inside(drop_folder, path)) return std::nullopt;
    auto component = path.begin();
    for (auto d = drop_folder.begin(); d != drop_folder.end(); ++d) {
        if (d->empty() && std::next(d) == drop_folder.end()) break;  // a trailing separator
        ++component;
    }
    if (component == path.end()) return std::nullopt;
    return *component;
}

bool exists_here(platform::FileSystem& fs, const fs::path& path) {
    return fs.metadata(path, Links::DoNotFollow).has_value();
}

// The self-generated test with its log line: true when the event is the host's own and is dropped.
bool suppressed(SupervisorContext& context, const fs::path& path, const std::string& text) {
    const auto reason = match_self_generated_event(context, path, text);
    if (!reason) return false;
    engine_log.debug({{"reason", self_generated_event_reason_name(*reason)}, {"path", text}},
                     "suppressed self-generated path event");
    return true;
}

// The entry's path below the drop folder, as the window shows it ("/" between components).
std::string shown_path(const fs::path& drop_folder, const fs::path& path) {
    std::string out;
    for (const auto& component : platform::components_below(drop_folder, path).value_or(std::vector<fs::path>{path})) {
        if (!out.empty()) out += '/';
        out += platform::path_text(component);
    }
    return out;
}

// A name the preparer would take for a document but the rules hide: it begins with "." and is not one
// of the host's own files (a manifest, in a folder the host manages).
bool is_hidden_document(platform::FileSystem& fs, const fs::path& drop_folder, const fs::path& path,
                        const std::string& name) {
    return name.starts_with('.') && !name.starts_with(".lumenook-") &&
           !is_inside_managed_folder(fs, drop_folder, path);
}

platform::FsResult<void> walk(platform::FileSystem& fs, platform::FoldersBeneath& below, const fs::path& drop_folder,
                              const fs::path& folder, std::vector<fs::path>& out, SkippedEntries* skipped, int depth) {
    auto listing = fs.list_folder(folder);
    if (!listing) {
        if (depth == 0) return tl::unexpected(listing.error());
        engine_log.warn({{"err", listing.error().description}}, "skipped unreadable drop-folder entry");
        return {};
    }
    auto leave_out = [&](const fs::path& path, SkipReason reason) {
        if (skipped) skipped->add({shown_path(drop_folder, path), reason});
    };
    while (auto entry = (*listing)->next()) {
        if (!*entry) {
            engine_log.warn({{"err", entry->error().description}}, "skipped unreadable drop-folder entry");
            continue;
        }
        const fs::path path = folder / (*entry)->name;
        const auto name = platform::unicode_text((*entry)->name);
        switch ((*entry)->kind) {
            case platform::EntryKind::Folder:
                // A folder whose name cannot be stored as text could not be found again by its row.
                if (!name) leave_out(path, SkipReason::InvalidName);
                else if (depth < platform::kMaxWatchDepth) (void)walk(fs, below, drop_folder, path, out, skipped, depth + 1);
                else leave_out(path, SkipReason::TooDeep);
                break;
            case platform::EntryKind::File:
                if (is_ingest_candidate(fs, drop_folder, path, &below)) out.push_back(path);
                else if (!name) leave_out(path, SkipReason::InvalidName);
                else if (is_hidden_document(fs, drop_folder, path, *name)) leave_out(path, SkipReason::HiddenName);
                break;
            default:  // links and the rest: below the drop folder nothing is followed
                break;
        }
    }
    return {};
}

// The overwrite check of a staged file whose path reported a change.
IngestStatus check_overwritten(SupervisorContext& context, const fs::path& path, const LocalFileRecord& row,
                               Notices& notices) {
    auto& fs = *context.fs;
    const auto stored = row.source_file_identity ? runtime::parse_file_identity_text(*row.source_file_identity)
                                                 : std::nullopt;
    std::optional<platform::FileIdentity> current;
    if (stored) {
        if (auto read = fs.identity_beneath(context.drop_folder(), path)) current = *read;
    }
    std::optional<std::uint64_t> current_size;
    if (auto metadata = fs.metadata_beneath(context.drop_folder(), path)) current_size = metadata->size;
    bool overwritten = false;
    if (stored && current) {
        overwritten = *stored != *current;
    } else if (row.size_bytes && current_size) {
        overwritten = static_cast<std::uint64_t>(*row.size_bytes) != *current_size;
    } else {
        overwritten = row.size_bytes.has_value() != current_size.has_value();
    }
    if (!overwritten) return {};
    auto marked = mark_file_needs_attention(context.database, context.tenant, row.logical_document_id,
                                            FileState::Staged, AttentionReason::SourceOverwritten, current_size,
                                            row.mime_type);
    if (!marked) return tl::unexpected(IngestError::database(marked.error()));
    if (*marked) append_attention_notices(notices, **marked);
    return {};
}

}  // namespace

// ---- path rules ----------------------------------------------------------------------------------

bool is_ingest_candidate(platform::FileSystem& fs, const fs::path& drop_folder, const fs::path& path,
                         platform::FoldersBeneath* below) {
    if (!lies_inside(drop_folder, path)) return false;
    // Reached from the drop folder: a file behind a folder that was made a link is no candidate.
    auto metadata = below ? below->metadata(path) : fs.metadata_beneath(drop_folder, path);
    if (!metadata || metadata->kind != platform::FileKind::File) return false;
    const auto name = platform::unicode_text(path.filename());
    if (!name || name->empty()) return false;
    if (name->front() == '.' || name->front() == '~') return false;
    const std::string lower = ascii_lower(*name);
    if (lower.ends_with(storage::kReceiptSuffix)) return false;
    for (auto suffix : kTemporarySuffixes)
        if (lower.ends_with(suffix)) return false;
    return !is_inside_managed_folder(fs, drop_folder, path);
}

bool is_inside_managed_folder(platform::FileSystem& fs, const fs::path& drop_folder, const fs::path& path) {
    const auto first = first_component_below(drop_folder, path);
    if (!first || !ordinary_name(*first)) return false;
    if (ascii_lower(platform::path_text(*first)) == "pending") return true;
    if (exists_here(fs, drop_folder / *first / ".lumenook-tenant.json")) return true;
    for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
        if (folder == drop_folder || !lies_inside(drop_folder, folder)) return false;
        if (exists_here(fs, folder / ".lumenook-batch.json") || exists_here(fs, folder / ".lumenook-client.json"))
            return true;
        if (folder == folder.parent_path()) return false;
    }
}

platform::FsResult<void> walk_folder(platform::FileSystem& fs, const fs::path& drop_folder, const fs::path& folder,
                                     std::vector<fs::path>& out, SkippedEntries* skipped) {
    const auto below = fs.hold_folders_beneath(drop_folder);
    return walk(fs, *below, drop_folder, folder, out, skipped, 0);
}

platform::FsResult<std::vector<fs::path>> collect_candidate_files(platform::FileSystem& fs, const fs::path& drop_folder,
                                                                  const fs::path& path, SkippedEntries* skipped) {
    std::vector<fs::path> out;
    auto metadata = fs.metadata(path, Links::DoNotFollow);
    if (!metadata) return out;
    if (metadata->kind == platform::FileKind::Folder) {
        if (auto walked = walk_folder(fs, drop_folder, path, out, skipped); !walked) return tl::unexpected(walked.error());
        std::sort(out.begin(), out.end(), platform::path_components_less);
    } else if (is_ingest_candidate(fs, drop_folder, path)) {
        out.push_back(path);
    }
    return out;
}

platform::FsResult<std::vector<fs::path>> scan_drop_folder(SupervisorContext& context) {
    SkippedEntries skipped;
    auto found = collect_candidate_files(*context.fs, context.drop_folder(), context.drop_folder(), &skipped);
    if (found) {
        if (auto recorded = context.skipped.lock()) **recorded = std::move(skipped);
    }
    return found;
}

// ---- the host's own moves ------------------------------------------------------------------------

std::string_view self_generated_event_reason_name(SelfGeneratedEventReason reason) {
    static constexpr std::array<std::string_view, 5> kNames{"AbsentSource", "IdentityEchoFrom", "IdentityEchoTo",
                                                            "PathFallbackFrom", "PathFallbackTo"};
    return kNames[static_cast<std::size_t>(reason)];
}

std::optional<SelfGeneratedEventReason> match_self_generated_event(SupervisorContext& context, const fs::path& path,
                                                                   std::string_view normalized_text) {
    const std::uint64_t now = runtime::now_millis(*context.clock);
    auto registry = context.self_generated_moves.lock();
    if (!registry) return std::nullopt;
    auto fresh = [now](const runtime::SelfGeneratedPathRecord& record) {
        return (now > record.recorded_at ? now - record.recorded_at : 0) <= runtime::kSelfGeneratedRecordLifetimeMs;
    };
    using R = SelfGeneratedEventReason;
    // Nothing moved lately: nothing to match, and no look at the path.
    if (std::none_of((*registry)->begin(), (*registry)->end(), fresh)) return std::nullopt;
    if (!exists_here(*context.fs, path)) {
        for (const auto& record : **registry)
            if (fresh(record) && record.source_text == normalized_text) return R::AbsentSource;
        return std::nullopt;
    }
    const auto current = runtime::read_file_identity(*context.fs, path);
    if (!current) return std::nullopt;
    for (const auto& record : **registry) {
        if (!fresh(record)) continue;
        if (record.source_text == normalized_text) {
            if (!record.identity) return R::PathFallbackFrom;
            if (*record.identity == *current) return R::IdentityEchoFrom;
        } else if (record.destination_text == normalized_text) {
            if (!record.identity) return R::PathFallbackTo;
            if (*record.identity == *current) return R::IdentityEchoTo;
        }
    }
    return std::nullopt;
}

// ---- the passes ----------------------------------------------------------------------------------

IngestStatus register_arrivals(SupervisorContext& context, const std::vector<fs::path>& paths, Notices& notices) {
    auto& fs = *context.fs;
    const auto below = fs.hold_folders_beneath(context.drop_folder());
    std::vector<fs::path> arriving;
    for (const auto& path : paths) {
        if (context.cancelled()) return {};
        if (!lies_inside(context.drop_folder(), path)) continue;
        const std::string text = runtime::normalize_path_separators(path);
        if (suppressed(context, path, text)) continue;
        if (!exists_here(fs, path) || !is_ingest_candidate(fs, context.drop_folder(), path, below.get())) continue;
        arriving.push_back(path);
    }
    std::vector<StagingRequest> registered;
    return register_new_files(context, arriving, notices, registered);
}

IngestStatus expand_and_register_paths(SupervisorContext& context, const std::vector<fs::path>& paths,
                                       PathIntake& intake) {
    auto& fs = *context.fs;
    std::set<std::string> seen;
    for (const auto& path : paths) {
        if (!lies_inside(context.drop_folder(), path)) continue;
        if (!exists_here(fs, path)) {
            std::string text = runtime::normalize_path_separators(path);
            if (seen.insert(text).second) intake.removed.push_back(std::move(text));
            continue;
        }
        SkippedEntries skipped;
        auto collected = collect_candidate_files(fs, context.drop_folder(), path, &skipped);
        if (!collected) return tl::unexpected(IngestError::io(collected.error().description));
        // What a reported folder held that cannot be taken in is told as soon as it arrives.
        if (auto recorded = context.skipped.lock(); recorded && !skipped.entries.empty()) {
            for (auto& entry : skipped.entries) {
                const auto& known = (*recorded)->entries;
                if (std::find(known.begin(), known.end(), entry) == known.end()) (*recorded)->add(std::move(entry));
            }
        }
        for (auto& file : *collected)
            if (seen.insert(runtime::normalize_path_separators(file)).second) intake.candidates.push_back(std::move(file));
    }
    return register_arrivals(context, intake.candidates, intake.notices);
}

IngestStatus process_expanded_paths(SupervisorContext& context, const std::vector<fs::path>& candidates,
                                    const std::vector<std::string>& removed, Notices& notices) {
    if (auto handled = handle_path_events(context, candidates, notices); !handled) return handled;
    for (const auto& text : removed) {
        if (context.cancelled()) return {};
        if (auto withdrawn = handle_removed_source(context, text, notices); !withdrawn) return withdrawn;
    }
    return {};
}

IngestStatus handle_path_events(SupervisorContext& context, const std::vector<fs::path>& paths, Notices& notices) {
    auto& fs = *context.fs;
    const auto below = fs.hold_folders_beneath(context.drop_folder());
    // Decide each path first; the files to stage then share one stability wait.
    std::vector<fs::path> present;
    for (const auto& path : paths) {
        if (context.cancelled()) return {};
        if (!lies_inside(context.drop_folder(), path)) continue;
        const std::string text = runtime::normalize_path_separators(path);
        if (suppressed(context, path, text)) continue;
        if (!exists_here(fs, path)) {
            if (auto withdrawn = handle_removed_source(context, text, notices); !withdrawn) return withdrawn;
            continue;
        }
        if (is_ingest_candidate(fs, context.drop_folder(), path, below.get())) present.push_back(path);
    }
    // Their rows under one lock; a staged file's overwrite check and the new files' registration after.
    std::vector<StagingRequest> to_stage;
    std::vector<std::pair<const fs::path*, LocalFileRecord>> staged;
    std::vector<fs::path> arriving;
    {
        LUMENOOK_ASSIGN_OR_RETURN(auto guard, lock_database(context.database));
        for (const auto& path : present) {
            auto row = find_local_file_by_source_path(*guard, context.tenant, runtime::normalize_path_separators(path));
            if (!row) return tl::unexpected(IngestError::database(row.error()));
            if (!*row) arriving.push_back(path);
            else if ((*row)->file_state == FileState::Staged) staged.emplace_back(&path, std::move(**row));
            else to_stage.push_back({path, (*row)->local_batch_id, (*row)->logical_document_id});
        }
    }
    for (const auto& [path, row] : staged) {
        if (context.cancelled()) return {};
        if (auto checked = check_overwritten(context, *path, row, notices); !checked) return checked;
    }
    if (auto registered = register_new_files(context, arriving, notices, to_stage); !registered) return registered;
    return stage_detected_files(context, std::move(to_stage), notices);
}

IngestStatus handle_removed_source(SupervisorContext& context, std::string_view normalized_text, Notices& notices) {
    auto row = find_local_file_by_source_path(context.database, context.tenant, normalized_text);
    if (!row) return tl::unexpected(IngestError::database(row.error()));
    // A queued or later file is sent from its staged copy; its source may go.
    if (!*row || (*row)->file_state >= FileState::Queued) return {};
    // With the drop folder itself gone (moved away, or a link in its place) every file in it looks
    // gone: the rows are kept for its return, not withdrawn.
    if (runtime::drop_folder_state(*context.fs, context.drop_folder()) != runtime::DropFolderState::Available)
        return tl::unexpected(IngestError::folder_unavailable());
    workflow::FileWithdrawal withdrawal;
    {
        LUMENOOK_ASSIGN_OR_RETURN(auto guard, lock_database(context.database));
        auto withdrawn = workflow::withdraw_file_from_batch(*guard, context.tenant, (*row)->logical_document_id,
                                                            (*row)->local_batch_id, /*allow_queued_or_failed=*/false);
        if (!withdrawn) return tl::unexpected(ingest_store_failure(withdrawn.error()));
        withdrawal = std::move(*withdrawn);
    }
    if (withdrawal.staging_path)
        storage::remove_contained_staged_copy(*context.fs, context.staging_folder(), *withdrawal.staging_path);
    notices.push_back(
        BatchChangeNotice::updated(BatchUpdateReason::FileRemoved, withdrawal.local_batch_id, withdrawal.revision));
    return {};
}

persistence::StoreResult<std::vector<LocalFileRecord>> list_local_files_in_states(db::Connection& connection,
                                                                                   const TenantScope& tenant,
                                                                                   const std::vector<FileState>& states) {
    std::string placeholders;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (i) placeholders += ", ";
        placeholders += fmt::format("?{}", i + 4);
    }
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(fmt::format("SELECT {} FROM local_files WHERE {} AND file_state IN ({}) ORDER BY created_at ASC",
                                       persistence::kLocalFileColumns, persistence::tenant_predicate("", 1),
                                       placeholders)),
        persistence::sql_error);
    persistence::bind_tenant(statement, tenant, 1);
    for (std::size_t i = 0; i < states.size(); ++i)
        statement.bind(static_cast<int>(i + 4), persistence::file_state_as_str(states[i]));
    std::vector<LocalFileRecord> out;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool row, statement.step(), persistence::sql_error);
        if (!row) break;
        LUMENOOK_ASSIGN_OR_RETURN(auto mapped, persistence::map_local_file_row(statement), persistence::sql_error);
        out.push_back(persistence::build_local_file_record(std::move(mapped), tenant));
    }
    return out;
}

IngestStatus reconcile_drop_folder(SupervisorContext& context, Notices& notices) {
    auto& fs = *context.fs;
    if (runtime::drop_folder_state(fs, context.drop_folder()) != runtime::DropFolderState::Available)
        return tl::unexpected(IngestError::folder_unavailable());
    auto listed = [&](std::vector<FileState> states) -> IngestResult<std::vector<LocalFileRecord>> {
        LUMENOOK_ASSIGN_OR_RETURN(auto guard, lock_database(context.database));
        auto files = list_local_files_in_states(*guard, context.tenant, states);
        if (!files) return tl::unexpected(ingest_store_failure(files.error()));
        return std::move(*files);
    };

    // Files a previous run left before their check are checked again (their missing sources below).
    LUMENOOK_ASSIGN_OR_RETURN(const auto unchecked, listed({FileState::Detected, FileState::Stabilizing}));
    std::vector<StagingRequest> to_stage;
    for (const auto& file : unchecked) {
        const fs::path source = platform::path_from_text(file.source_path);
        if (exists_here(fs, source)) to_stage.push_back({source, file.local_batch_id, file.logical_document_id});
    }
    if (auto staged = stage_detected_files(context, std::move(to_stage), notices); !staged) return staged;

    LUMENOOK_ASSIGN_OR_RETURN(const auto local,
                              listed({FileState::Detected, FileState::Stabilizing, FileState::Staged,
                                      FileState::DuplicateWarning, FileState::NeedsAttention}));
    for (const auto& file : local) {
        if (context.cancelled()) return {};
        if (exists_here(fs, platform::path_from_text(file.source_path))) continue;
        if (auto withdrawn = handle_removed_source(context, file.source_path, notices); !withdrawn) return withdrawn;
    }

    auto scanned = scan_drop_folder(context);
    if (!scanned) return tl::unexpected(IngestError::io(scanned.error().description));
    if (auto registered = register_arrivals(context, *scanned, notices); !registered) return registered;
    return handle_path_events(context, *scanned, notices);
}

}  // namespace lumenook_desktop_lib::document_drop::ingest
