#pragma once
// The store side of the sync worker: taking the next runnable operation out of the outbox under a
// lease, writing back what became of it (attempt counter, retry schedule, final state), the log row
// of every request attempt with its sanitised error code, the staged file as it is uploaded, and the
// readers of the back end's replies that the store keeps.
//
//     release_claims_made_before(c, tenant, worker_started_ms);     // once, when the worker starts
//     release_expired_claims(c, tenant, now);                      // every cycle
//     auto claimed = claim_next_operation(c, tenant, now);          // one transaction
//     mark_attempt_started(c, tenant, claimed->operation_id, now);
//     /* the request, without the database mutex */
//     record_request_attempt(c, {..., AttemptOutcome::Retryable, 503, "http_503"});
//     reschedule_operation(c, tenant, id, now + retry_delay_millis(count));
//
// Threading: every routine taking a `db::Connection&` runs on a connection whose mutex the caller
// holds; `lookup_encrypted_pdf_password` takes the password map's own mutex for one lookup.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <common/clock.hpp>

#include "document_drop/db.hpp"
#include "document_drop/json_record.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/task.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using persistence::DocumentAcknowledgement;
using persistence::OperationKind;
using persistence::OperationState;
using persistence::StoreResult;
using persistence::TenantScope;

// A claim's lease: the operation is the claimer's for this long, then anybody's again.
inline constexpr std::int64_t kClaimLeaseMillis = 60'000;
// The newest attempt rows kept per operation; the purge deletes older ones.
inline constexpr std::int64_t kKeptAttemptsPerOperation = 100;

enum class AttemptOutcome { Succeeded, Failed, Ambiguous, Retryable, NeedsAttention };
inline constexpr std::array<std::string_view, 5> kAttemptOutcomeWords{"succeeded", "failed", "ambiguous", "retryable",
                                                                      "needs_attention"};
std::string_view attempt_outcome_as_str(AttemptOutcome outcome);

struct RequestAttempt {
    std::string account_id;
    std::string business_id;
    Uuid device_id;
    Uuid operation_id;
    Uuid local_batch_id;
    AttemptOutcome outcome = AttemptOutcome::Failed;
    std::optional<std::uint16_t> http_status;
    std::optional<std::string> error_code;
};

struct ClaimedOperation {
    Uuid operation_id;
    OperationKind kind = OperationKind::CreateSession;
    OperationState state = OperationState::InFlight;
    std::string idempotency_key;
    std::optional<Uuid> logical_document_id;
    Uuid local_batch_id;
    Uuid claim_token;
};

// Room for the request body's other members (names, metadata, a password) beside an upload's data.
inline constexpr std::size_t kUploadBodyRoom = 16'384;

struct StagedUpload {
    std::string file_name;
    std::optional<std::string> mime_type;
    // The bytes in standard base64 with padding, with kUploadBodyRoom spare capacity past its end:
    // the request body is then built around this text in place, never in a second buffer.
    std::string file_data;
    std::optional<std::string> checksum;
    std::uint64_t file_size = 0;
};

// Milliseconds since 1970-01-01 UTC of the clock's wall time; 0 before 1970.
std::int64_t now_millis(const lumenook::common::Clock& clock);

// When a retryable outcome after the n-th attempt may be tried again: 2, 4, 8, 16 s after attempts 1
// to 4 (0 counts as 1). The worker gives up after the fifth.
std::int64_t retry_delay_millis(std::int64_t attempt_count);
// The same spacing for an ambiguous outcome, then 60 s for every later one; ambiguous outcomes have
// no cap (the request is repeated under its idempotency key until it reads).
std::int64_t ambiguous_delay_millis(std::int64_t attempt_count);

// Every in-flight operation whose lease ended before `now_ms` becomes planned again.
StoreResult<void> release_expired_claims(db::Connection& connection, const TenantScope& tenant, std::int64_t now_ms);
// Every in-flight operation claimed before `started_ms` (the running worker's start) becomes planned
// again at once: only one worker claims, so such a claim is a stopped worker's leftover, and its
// request, cut off mid-way, is repeated now under its key rather than after the lease.
StoreResult<void> release_claims_made_before(db::Connection& connection, const TenantScope& tenant,
                                             std::int64_t started_ms);

// The next runnable operation, claimed under a fresh token for kClaimLeaseMillis; none when nothing
// is runnable. Runnable: planned or ambiguous, due, not under a live lease, every earlier operation of
// its batch succeeded or cancelled, and its batch queued or syncing without a cancel request (a
// cancelled batch is never sent to again). One transaction; a stored batch id that does not read
// fails the claim and leaves the operation as it was.
StoreResult<std::optional<ClaimedOperation>> claim_next_operation(db::Connection& connection,
                                                                  const TenantScope& tenant, std::int64_t now_ms);

// attempt_count + 1 and last_attempt_at of an in-flight operation; any other state is left alone.
StoreResult<void> mark_attempt_started(db::Connection& connection, const TenantScope& tenant,
                                       const Uuid& operation_id, std::int64_t now_ms);
// The operation's attempt count; an unknown operation is the store's no-row error.
StoreResult<std::int64_t> operation_attempt_count(db::Connection& connection, const TenantScope& tenant,
                                                  const Uuid& operation_id);
// Planned again, not before `next_attempt_ms`, claim cleared; the attempt columns stay.
StoreResult<void> reschedule_operation(db::Connection& connection, const TenantScope& tenant,
                                       const Uuid& operation_id, std::int64_t next_attempt_ms);
// The final (or ambiguous) state with its reason; the claim is cleared.
StoreResult<void> finish_operation(db::Connection& connection, const TenantScope& tenant, const Uuid& operation_id,
                                   OperationState state, const std::optional<std::string>& last_error);
// Ambiguous with "ambiguous_response", runnable again from `next_attempt_ms`.
StoreResult<void> finish_ambiguous_operation(db::Connection& connection, const TenantScope& tenant,
                                             const Uuid& operation_id, std::int64_t next_attempt_ms);

// The error code as it may be stored: backslashes as slashes, at most 120 bytes (never cutting a
// character), anything naming an address or a path as "request_error", anything that may quote a
// secret as "auth_or_secret_error", empty as none.
std::optional<std::string> sanitize_attempt_error_code(const std::optional<std::string>& code);
// One attempt row with a fresh id and the current time.
StoreResult<void> record_request_attempt(db::Connection& connection, const RequestAttempt& attempt);

// The name a staged file is uploaded under: the last component of its source path (or "document"),
// given an extension from its MIME type when it has none.
std::string staged_upload_file_name(std::string_view source_path, const std::optional<std::string>& mime_type);
// The upload of a file row whose staged copy holds `bytes`.
StagedUpload build_staged_upload(const persistence::LocalFileRecord& file, std::string_view bytes);
// The upload of a file row from its staged copy (`canonical`, resolved through the containment check),
// read in pieces straight into the Base64 text: the copy's bytes are never held whole beside it.
tl::expected<StagedUpload, std::string> read_staged_upload(platform::FileSystem& files,
                                                           const std::filesystem::path& staging_folder,
                                                           const std::filesystem::path& canonical,
                                                           const persistence::LocalFileRecord& file);

// queued → uploading for the file, under the database mutex taken here; only a poisoned mutex fails,
// every other outcome of the move is dropped.
db::DbResult<void> begin_file_upload(const db::DocumentDropConnection& database, const TenantScope& tenant,
                                     const Uuid& batch_id, const Uuid& logical_document_id);

// The upload of the file's staged copy. The row is read under the database mutex taken here, the copy
// without it, and only through the staging folder's containment check: a stored path that leads
// outside the folder is refused and never opened. Errors: "ingest row missing", "staging path
// missing", "database I/O error: ..." for the store, the containment or read failure's text.
tl::expected<StagedUpload, std::string> load_staged_upload(const db::DocumentDropConnection& database,
                                                           platform::FileSystem& files,
                                                           const std::filesystem::path& staging_folder,
                                                           const TenantScope& tenant, const Uuid& logical_document_id);

// A queued batch becomes syncing at its revision; any other state is left alone.
StoreResult<void> begin_batch_sync(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id);
// Settles the batch's cancellation when the user asked for one meanwhile.
StoreResult<void> finish_cancellation_if_requested(db::Connection& connection, const TenantScope& tenant,
                                                   const Uuid& batch_id);

using PasswordMap = runtime::Guarded<std::map<Uuid, std::string>>;
// A copy of the password stored for the file; none when there is none or the map is poisoned.
std::optional<std::string> lookup_encrypted_pdf_password(PasswordMap& passwords, const Uuid& logical_document_id);
// Forgets the file's password once the back end has acknowledged the file: nothing needs it again.
void erase_encrypted_pdf_password(PasswordMap& passwords, const Uuid& logical_document_id);

// Reply readers: the error type (content.errorType, else the top-level errorType; text only) and the
// upload acknowledgement (content.uploadAcknowledgement).
std::optional<std::string> reply_error_type(const Json& body);
std::optional<DocumentAcknowledgement> reply_upload_acknowledgement(const Json& body);

}  // namespace lumenook_desktop_lib::document_drop::repositories
