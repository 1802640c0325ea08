#pragma once
// Turning a file that arrived in the drop folder into a staged document of a batch: choosing its
// candidate group and collecting batch, recording it "detected", waiting until it stops growing,
// checking it (readable, at most 30 MiB, an accepted type, not an encrypted PDF), copying it into the
// private staging folder while hashing it, and setting it "staged", "duplicate_warning" or
// "needs_attention" with a reason. Every database change ends in a batch-change notice.
//
// A pass stages its files together: one stability wait for all of them (each file needs the window
// unchanged within the window plus four polls), then the checks and copies in path order, then one
// flush of all copies, and only then the rows that say "staged". A copy whose row was never written is
// deleted again; a copy a crash left behind is removed by the next supervisor start once it is an
// hour old. The source is only ever read, and only from inside the drop folder: every folder on its
// way is opened from the drop folder without following a link, and what is copied is the file the
// row recorded at detection (same identity), read from the one handle that was checked. A file that a
// link, a folder or a path through a link replaces while it waits needs attention ("source_missing");
// another file at its path does too ("source_overwritten"). A row that is gone by the time its file is
// checked (withdrawn, or moved on by the folder organisation) is passed over, not an error. Staged
// copies and their folder are private to the user.
//
// Threading: everything here blocks its thread (the runtime's blocking pool). The database lock is
// taken per step of a pass (one transaction each) and never held while a file is read, waited on or
// copied; the root-group lock is never held together with it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/runtime/state.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::ingest {

using persistence::AttentionReason;
using persistence::FileState;
using persistence::LocalFileRecord;
using runtime::IngestResult;
using runtime::IngestStatus;
using runtime::Notices;
using runtime::StagingTiming;
using runtime::SupervisorContext;

// A staged file is at most this large (exactly this size passes).
inline constexpr std::uint64_t kMaxIngestBytes = 31'457'280;
// The namespace of the candidate-group ids of folders ("group:folder:<name>").
inline constexpr std::string_view kGroupNamespace = "6ba7b812-9dad-11d1-80b4-00c04fd430c8";

struct StagedCopy {
    std::filesystem::path staged_path;        // staging folder / <uuid>, no extension
    std::string checksum_sha256;              // 64 lower-case hex digits
    std::optional<std::string> mime_type;     // from the source's extension
    std::uint64_t size_bytes = 0;             // of the copy
    platform::FileIdentity source_identity;   // of the file that was read
};

// What checking one file found; never a failure of its own.
struct StagingOutcome {
    // The file did not keep one size for the window before the deadline, or its size could not be read.
    struct Unstable {};
    // The file could not be opened for reading, or copying it failed.
    struct Locked {};
    // Not accepted: "source_missing", "file_too_large", "unsupported_type" or "encrypted_pdf".
    struct Rejected {
        AttentionReason reason;
        std::optional<std::uint64_t> size_bytes;
        std::optional<std::string> mime_type;
    };
    struct Staged {
        StagedCopy copy;
    };
    // The copy could not be written for lack of space: the file is checked again once there is room.
    struct NoSpace {};
    std::variant<Unstable, Locked, Rejected, Staged, NoSpace> value;

    template <class V>
    bool is() const { return std::holds_alternative<V>(value); }
};

// The file system and clock the checks use, the drop folder every source is reached from, and the
// flag that ends a wait early; with `below`, the folders of the drop folder that a pass holds for its
// steps (else each step walks from the drop folder afresh).
struct StagingIo {
    platform::FileSystem& fs;
    lumenook::common::Clock& clock;
    const std::filesystem::path& drop_folder;
    std::stop_token cancel = {};
    platform::FoldersBeneath* below = nullptr;
};

// Waits, checks and copies one file, the copy flushed before it is answered. With `expected`, only the
// file of that identity is copied (another one at the path is "source_overwritten").
StagingOutcome validate_file_for_staging(const StagingIo& io, const std::filesystem::path& path,
                                         const std::filesystem::path& staging_folder, const StagingTiming& timing,
                                         const std::optional<platform::FileIdentity>& expected = std::nullopt);

// The steps of the check.
bool can_open_for_reading(const StagingIo& io, const std::filesystem::path& path);
std::optional<std::string> content_type_for_path(const std::filesystem::path& path);
bool is_accepted_content_type(std::string_view mime_type);
bool pdf_declares_encryption(const StagingIo& io, const std::filesystem::path& path);

struct CopyFailure {
    // Replaced: no regular file inside the drop folder at the path any more; Changed: another file than
    // the expected one there; NoSpace: the staging folder's disk is full.
    enum class Kind { Io, TooLarge, Replaced, Changed, NoSpace };
    Kind kind = Kind::Io;
    std::string message;         // Io: the system's text
    std::uint64_t size_bytes = 0;  // TooLarge: what the source has grown to
};
// Copies and hashes in one bounded pass (at most kMaxIngestBytes + 1 bytes are read) into a private
// ".part" file renamed to its final name; the ".part" file is deleted on any failure. The source is
// opened below the drop folder without following a link, and with `expected` only that file is
// copied. Not flushed: the caller flushes the copies of a pass together.
tl::expected<StagedCopy, CopyFailure> copy_to_staging_with_digest(const StagingIo& io,
                                                                  const std::filesystem::path& source,
                                                                  const std::filesystem::path& staging_folder,
                                                                  const std::optional<platform::FileIdentity>& expected);

// ---- the rows ----------------------------------------------------------------------------------

// The tenant's row of a source path (its normalized text), or none; the second form on a connection
// the caller holds.
db::DbResult<std::optional<LocalFileRecord>> find_local_file_by_source_path(const db::DocumentDropConnection& database,
                                                                            const persistence::TenantScope& tenant,
                                                                            std::string_view source_text);
db::DbResult<std::optional<LocalFileRecord>> find_local_file_by_source_path(db::Connection& connection,
                                                                            const persistence::TenantScope& tenant,
                                                                            std::string_view source_text);
// Yes when a row or an active claim of another tenant holds the path.
db::DbResult<bool> is_claimed_by_other_tenant(db::Connection& connection, const persistence::TenantScope& tenant,
                                              std::string_view source_text);

struct StagingRequest {
    std::filesystem::path path;
    Uuid local_batch_id;
    Uuid logical_document_id;
};
// Records newly detected files (candidates inside the drop folder), each in its group's collecting
// batch (a new batch once the collecting one holds a staged file) with its revision and its claim, all
// in one transaction: a pass writes once, and a crash keeps all of its rows or none (the next start's
// scan finds the files again). A path the tenant already has a row for, or another tenant holds, is
// passed over. The new rows are appended to `registered` in the order of `paths`.
IngestStatus register_new_files(SupervisorContext& context, const std::vector<std::filesystem::path>& paths,
                                Notices& notices, std::vector<StagingRequest>& registered);

// Moves registered files through "stabilizing" to their checked state, as one pass (see the file
// comment); files already "staged" or later are left alone. The moves to "stabilizing" are one
// transaction, the checked states another; when a step of it fails nothing of that transaction is
// written (nor its copies kept), and only the notices of what was written are appended. A file whose
// copy found no space stays "stabilizing", and the pass then ends with the NoSpace error once the
// others are done.
IngestStatus stage_detected_files(SupervisorContext& context, std::vector<StagingRequest> requests, Notices& notices);
IngestStatus stage_detected_file(SupervisorContext& context, const std::filesystem::path& path,
                                 const Uuid& local_batch_id, const Uuid& logical_document_id, Notices& notices);

struct AttentionMark {
    Uuid local_batch_id;
    std::int64_t revision = 0;
};
// Puts a file into "needs_attention" with a reason, from `from` (a file already there only raises its
// batch's revision); size and type replace the stored ones only when given. One savepoint. None when
// the row is gone (withdrawn meanwhile).
db::DbResult<std::optional<AttentionMark>> mark_file_needs_attention(const db::DocumentDropConnection& database,
                                                                     const persistence::TenantScope& tenant,
                                                                     const Uuid& logical_document_id, FileState from,
                                                                     AttentionReason reason,
                                                                     std::optional<std::uint64_t> size_bytes,
                                                                     std::optional<std::string> mime_type);
db::DbResult<std::optional<AttentionMark>> mark_file_needs_attention(db::Connection& connection,
                                                                     const persistence::TenantScope& tenant,
                                                                     const Uuid& logical_document_id, FileState from,
                                                                     AttentionReason reason,
                                                                     std::optional<std::uint64_t> size_bytes,
                                                                     std::optional<std::string> mime_type);
// The notices of a file put into "needs_attention": AttentionRequired, then Updated "attention_required".
void append_attention_notices(Notices& notices, const AttentionMark& mark);

// Deletes ".part" files and copies no row of any tenant names, once they are an hour old (on the
// context's clock): what a crash or a lost row left in the staging folder. Answers how many went.
std::size_t remove_abandoned_staging_files(SupervisorContext& context);

}  // namespace lumenook_desktop_lib::document_drop::ingest
