#pragma once
// Folder maintenance: each maintenance round gives every confirmed batch (queued, syncing, needing
// attention, handed off) a visible home below the managed drop folder and then applies the retention
// clean-up:
//
//     Lumenook Drop/<business> [T-<8 hex>]/<client> [C-<6 HEX>]/Batch <date> <seq> [B-<short id>]/<files>
//                                         /Pending/Batch ...      (while the client is not known)
//
// with a hidden manifest in each (folders/manifests.hpp). A batch folder the user moved to the first
// or second level below the drop folder is found again by its manifest and left where it is
// (`user_renamed`).
//
// What a round keeps safe:
// - a file is moved only while it is the file its row describes (same file identity, or same size and
//   SHA-256); another file at its path stays where it is and fails the batch's organisation;
// - the destination is written to the file row (`desired_visible_path`) before the move, so a kill
//   between the move and the row update is adopted by the next round; a copy left by an interrupted
//   or failed copy-and-delete move is recognised and removed instead of piling up as " (2)";
// - while a supervisor runs, each move is first recorded in its registry of self-generated moves;
// - a round that changes nothing writes nothing: no revision bump, no manifest rewrite (a manifest
//   that differs only in `createdAt` is kept);
// - each batch whose revision the round changed is announced once with "local_maintenance_changed".
//
// Failures of a batch's organisation leave what was done, mark the batch `rename_needs_retry` and are
// tried again next round; nothing is logged per batch except rows that cannot be read.
//
// Threading: a round runs on one blocking-pool thread, one round at a time (the maintenance loop waits
// for it). The database lock is taken per statement group and never held across file work.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"
#include "document_drop/runtime/state.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::folders {

using persistence::DestinationMode;
using persistence::FolderState;
using persistence::StoreResult;
using persistence::TenantScope;

inline constexpr std::string_view kPendingFolderName = "Pending";
inline constexpr std::size_t kMaxVisiblePathChars = 240;

// What one round works with.
struct MaintenanceScope {
    TenantScope tenant;
    std::filesystem::path managed_folder;
    db::DocumentDropConnection database;
    std::shared_ptr<platform::FileSystem> fs;
    std::shared_ptr<lumenook::common::Clock> clock;
    // The running supervisor's context, asked before each batch; null while none runs.
    std::function<std::shared_ptr<runtime::SupervisorContext>()> supervisor;
};

struct ChangedBatch {
    Uuid local_batch_id;
    std::int64_t revision = 0;  // after the round
    friend bool operator==(const ChangedBatch&, const ChangedBatch&) = default;
};

// One round without the announcement: the organisation of every confirmed batch, then the retention
// clean-up; answers the batches whose revision the round changed.
std::vector<ChangedBatch> run_folder_maintenance_pass(const MaintenanceScope& scope);

// The maintenance loop's blocking job: the round on the application's files, clock and running
// supervisor, then one "document-drop://batch-updated" {local_maintenance_changed} per changed batch.
void run_folder_maintenance(AppHandle& app, const TenantScope& tenant, const runtime::DocumentDropLayout& layout,
                            const db::DocumentDropConnection& database);

// One batch's organisation; the failure text otherwise (see the file comment).
tl::expected<void, std::string> organize_batch_folders(const MaintenanceScope& scope, const Uuid& local_batch_id,
                                                       const std::shared_ptr<runtime::SupervisorContext>& supervisor);

// ---- the batch row ---------------------------------------------------------------------------------

struct BatchFolderRow {
    Uuid local_batch_id;
    std::string short_batch_id;  // empty when NULL
    DestinationMode destination_mode = DestinationMode::Unassigned;
    std::optional<std::string> client_id;  // new client's, else existing client's, else the destination's
    std::optional<std::string> client_display_name;
    std::optional<std::string> folder_date;
    std::optional<std::int64_t> folder_sequence;
    std::optional<std::string> visible_folder_path;
    std::optional<std::string> desired_folder_path;
    std::optional<FolderState> folder_state;
    std::int64_t revision = 0;
};

StoreResult<BatchFolderRow> load_batch_folder_row(db::Connection& connection, const TenantScope& tenant,
                                                  const Uuid& local_batch_id);
// Sets the folder paths (the visible one kept when none is given) and state, raising the revision by
// one; a row that already holds these values is left as it is. Answers whether it wrote.
StoreResult<bool> set_batch_folder_state(db::Connection& connection, const TenantScope& tenant,
                                         const Uuid& local_batch_id, const std::optional<std::string>& visible_path,
                                         std::string_view desired_path, FolderState state);

// ---- names and paths -------------------------------------------------------------------------------

// "<business> [T-<first 4 bytes of SHA-256(business id), hex>]", made safe the same way as client names.
std::string tenant_folder_name(std::string_view business_name, std::string_view business_id);
// "<client> [C-<first 6 hex digits of SHA-256(client id), upper case>]", made safe.
std::string client_folder_name(std::string_view client_display_name, std::string_view client_id);
// "Batch <date> <seq, 3 digits at least> [B-<short id>]"; none when the short id is not six of A-Z, 0-9.
std::optional<std::string> batch_folder_name(std::string_view folder_date, std::uint32_t sequence,
                                             std::string_view short_batch_id);
// A name Windows can hold: the nine reserved characters and the control characters become "_", white
// space trimmed and trailing dots and spaces removed ("Client" when nothing is left), a reserved device
// name ("CON", "PRN", "AUX", "NUL", "COM1"-"COM9", "LPT1"-"LPT9" before the first dot, any case) gets
// a leading "_", and at most 72 characters are kept.
std::string sanitize_client_folder_name(std::string_view name);
bool is_valid_short_batch_id(std::string_view short_batch_id);

// The file's place in the batch folder: the folder joined with the name, its stem shortened (extension
// kept) when the whole path would exceed 240 characters.
std::filesystem::path plan_file_destination(const std::filesystem::path& folder, const std::filesystem::path& file_name);
// The path itself when nothing is there, else "<stem> (n).<ext>" for the first free n of 2..999; none
// when all are taken.
std::optional<std::filesystem::path> unique_destination_path(platform::FileSystem& fs, const std::filesystem::path& path);
// Renames the file (never over another), reached from the drop folder without following a link and
// only while it is the file `expected` names; when the rename fails for another reason, copies that
// file and deletes the source, and when the source cannot be deleted removes the copy again. The
// system's text on failure; the source is then where it was.
tl::expected<void, std::string> move_file_into_batch_folder(platform::FileSystem& fs,
                                                            const std::filesystem::path& drop_folder,
                                                            const std::filesystem::path& source,
                                                            const std::filesystem::path& destination,
                                                            const platform::FileIdentity& expected);

// Adds the move to the supervisor's registry (entries older than 120 s dropped first); a poisoned lock
// records nothing.
void record_self_generated_move(runtime::SupervisorContext& context, const std::filesystem::path& source,
                                const std::filesystem::path& destination);

}  // namespace lumenook_desktop_lib::document_drop::folders
