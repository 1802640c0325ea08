#pragma once
// The retention clean-up: once the back end has taken a batch over (`handed_off`) and the hand-off
// evidence is complete, each selected file's local copies are dealt with by the batch's policy:
// - `remove_after_handoff`: the original in the drop folder and the staging copy are deleted and a
//   receipt (storage/receipts.hpp) takes the original's place; the batch ends `receipts_only`;
// - `keep_local`: the originals stay; the staging copies go seven days after the first pass that sees
//   the back end's processing "completed"; the batch is `originals_present`.
//
// What a pass keeps safe:
// - an original is deleted only while it is the file its row describes (storage/originals.hpp: reached
//   from the drop folder without following a link, the recorded identity, size and SHA-256), and the
//   file deleted is the one checked; another file at its path stays, and the document waits with a
//   per-file error;
// - the steps run in a crash-safe order (temporary receipt recorded, then the copies deleted, then the
//   receipt renamed into place, then the row): a pass interrupted anywhere is finished by the next;
// - nothing is deleted on a doubt: an unreadable row, an incomplete hand-off or a failed check skips
//   the document or the batch, which the next pass looks at again (after a back-off for failures);
// - each batch the pass changes gets its revision raised by one.
//
// A row that cannot be read (a batch id that is no UUID, a policy word unknown) is logged and skipped;
// the other batches go on.
//
// Threading: runs on the maintenance job's blocking-pool thread, one pass at a time. The database lock
// is taken per statement or short group and never held while files are read, written or deleted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "document_drop/db.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::storage {

using persistence::FileState;
using persistence::StoreResult;
using persistence::TenantScope;

inline constexpr std::uint64_t kCleanupErrorBackoffMs = 5'000;
inline constexpr std::uint64_t kCleanupFileBackoffBaseMs = 5'000;
inline constexpr std::uint32_t kCleanupBackoffDoublingCap = 16;
inline constexpr std::uint64_t kCleanupBackoffCapMs = 300'000;
inline constexpr std::uint64_t kKeepLocalDelayMs = 604'800'000;  // seven days
inline constexpr std::uint16_t kMinimumEvidenceTaxYear = 2000;

// One selected file of a batch.
struct BatchFileRow {
    std::string source_path;  // empty when NULL
    std::optional<std::string> staging_path;
    std::optional<std::string> visible_path;
    std::optional<std::string> desired_visible_path;  // where folder organisation is moving it
    std::optional<std::string> receipt_path;
    Uuid logical_document_id;
    Uuid local_batch_id;
    FileState file_state = FileState::Detected;
    // What the row says the original is.
    std::optional<std::string> source_file_identity;
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> checksum_sha256;
};

// The batch's selected files, oldest first. A logical document id that is no UUID, or a file state
// word unknown, fails the call (InvalidEnum).
StoreResult<std::vector<BatchFileRow>> load_batch_file_rows(db::Connection& connection, const TenantScope& tenant,
                                                            const Uuid& local_batch_id);

// One pass over the tenant's handed-off batches; answers how many it changed, or the text of a failure
// to list them ("database I/O error: {}").
tl::expected<std::uint32_t, std::string> run_retention_cleanup(const db::DocumentDropConnection& database,
                                                               const TenantScope& tenant, platform::FileSystem& fs,
                                                               const std::filesystem::path& drop_folder,
                                                               const lumenook::common::Clock& clock);

// The wait after the document's n-th failed attempt: 5 s doubled n-1 times (n of 0 counts as 1), at
// most 300 s.
std::uint64_t cleanup_backoff_ms(std::int64_t failed_attempts);
// A stored millisecond time: an optional sign and decimal digits within 64 bits; none otherwise.
std::optional<std::int64_t> parse_stored_millis(const std::optional<std::string>& text);

}  // namespace lumenook_desktop_lib::document_drop::storage
