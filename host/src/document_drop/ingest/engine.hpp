#pragma once
// The drop folder's event intake: which paths are documents to ingest (the path rules), the walk of a
// folder tree, recognising the host's own moves, the two passes over the paths a watcher reported
// (first expand and register every new file, then stage, re-check or withdraw), a source that
// disappeared, and the full reconciliation that brings database and folder back in line after the
// host was not watching.
//
// Below the drop folder no link is followed: a link is never a candidate, the walk does not descend
// through one, and it goes at most platform::kMaxWatchDepth folders deep. An entry that cannot be read
// is skipped with a warning. What the preparer would take for a document but the rules leave out is
// noted for the window: a file or folder whose name is not valid Unicode, a folder deeper than the
// limit, a file whose name begins with "." (the host's own files aside). A drop folder that is gone or
// replaced ends a pass (FolderUnavailable) before anything in it is taken as removed. Every pass appends its batch-change notices to the caller's list as rows
// are committed, so that the notices gathered before an error are still announced; the first error
// ends the pass.
//
// Threading: every operation blocks its thread and runs one at a time per supervisor (its blocking
// jobs, or the start's first scan). The database lock is taken per step; the registry of self-generated
// moves is locked for a whole search and never together with the database.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_drop/ingest/staging.hpp"
#include "document_drop/runtime/state.hpp"

namespace lumenook_desktop_lib::document_drop::ingest {

// ---- path rules --------------------------------------------------------------------------------

// Yes for a regular file (not a link) inside the drop folder whose name is valid UTF-8, does not begin
// with "." or "~", ends with neither ".lumenook-receipt" nor a temporary-download suffix (ASCII case
// ignored), and that lies in no managed folder. The file is reached through `below` (a pass's held
// folders of the drop folder) when given.
bool is_ingest_candidate(platform::FileSystem& fs, const std::filesystem::path& drop_folder,
                         const std::filesystem::path& path, platform::FoldersBeneath* below = nullptr);
// Yes inside "Pending" directly in the drop folder (any letter case), inside a top-level folder that
// holds ".lumenook-tenant.json", or inside any folder below the drop folder that holds
// ".lumenook-batch.json" or ".lumenook-client.json".
bool is_inside_managed_folder(platform::FileSystem& fs, const std::filesystem::path& drop_folder,
                              const std::filesystem::path& path);
// Appends every candidate file below `folder`, in the system's order, and to `skipped` (when given) what
// was left out that the preparer should hear of. Only `folder` itself failing to list is an error; a
// deeper folder or an entry that cannot be read is skipped with a warning.
platform::FsResult<void> walk_folder(platform::FileSystem& fs, const std::filesystem::path& drop_folder,
                                     const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                                     runtime::SkippedEntries* skipped = nullptr);
// The candidates at or below `path`, sorted by path component by component in byte order; empty when
// the path's metadata cannot be read.
platform::FsResult<std::vector<std::filesystem::path>> collect_candidate_files(
    platform::FileSystem& fs, const std::filesystem::path& drop_folder, const std::filesystem::path& path,
    runtime::SkippedEntries* skipped = nullptr);
// The drop folder's candidates; what it left out replaces the context's `skipped`.
platform::FsResult<std::vector<std::filesystem::path>> scan_drop_folder(SupervisorContext& context);

// ---- the host's own moves ------------------------------------------------------------------------

enum class SelfGeneratedEventReason { AbsentSource, IdentityEchoFrom, IdentityEchoTo, PathFallbackFrom, PathFallbackTo };
std::string_view self_generated_event_reason_name(SelfGeneratedEventReason reason);

// Whether an event for `path` (with its normalized text) was caused by a move the host recorded in the
// last 120 s; none when the registry's lock is poisoned.
std::optional<SelfGeneratedEventReason> match_self_generated_event(SupervisorContext& context,
                                                                   const std::filesystem::path& path,
                                                                   std::string_view normalized_text);

// ---- the passes ----------------------------------------------------------------------------------

struct PathIntake {
    Notices notices;                                  // of the registrations
    std::vector<std::filesystem::path> candidates;    // in the order found
    std::vector<std::string> removed;                 // normalized texts of paths that no longer exist
};

// The first pass: expands reported folders, registers every new candidate (no waiting), collects the
// vanished paths. `intake` is filled as far as the pass got.
IngestStatus expand_and_register_paths(SupervisorContext& context, const std::vector<std::filesystem::path>& paths,
                                       PathIntake& intake);
// The second pass: stages or re-checks the candidates, then withdraws the removed ones.
IngestStatus process_expanded_paths(SupervisorContext& context, const std::vector<std::filesystem::path>& candidates,
                                    const std::vector<std::string>& removed, Notices& notices);
// Each path: a vanished one is withdrawn, a staged one checked for being overwritten, a known one
// staged, a new one registered and staged; the staging of all of them is one pass.
IngestStatus handle_path_events(SupervisorContext& context, const std::vector<std::filesystem::path>& paths,
                                Notices& notices);
// A source that disappeared: its file, when not yet queued, is withdrawn from its batch and the staged
// copy deleted ("file_removed").
IngestStatus handle_removed_source(SupervisorContext& context, std::string_view normalized_text, Notices& notices);
// Registration without staging.
IngestStatus register_arrivals(SupervisorContext& context, const std::vector<std::filesystem::path>& paths,
                               Notices& notices);

persistence::StoreResult<std::vector<LocalFileRecord>> list_local_files_in_states(db::Connection& connection,
                                                                                   const persistence::TenantScope& tenant,
                                                                                   const std::vector<FileState>& states);

// The full reconciliation: re-checks files left detected or stabilizing, withdraws rows whose source is
// gone, then registers and stages what the folder holds.
IngestStatus reconcile_drop_folder(SupervisorContext& context, Notices& notices);

}  // namespace lumenook_desktop_lib::document_drop::ingest
