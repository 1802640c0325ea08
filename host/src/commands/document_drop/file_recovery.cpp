// One file of a batch under review: taking it out of the batch for good, staging again a file that
// needs attention, and giving the password of an encrypted PDF.
//
// The staging retry waits for the source to settle and copies it outside the database lock, on the
// runtime's blocking pool: the file is first marked stabilizing (one locked step), then checked and
// copied, then its outcome is written (a second locked step that checks the file is still where the
// first left it). A password is kept in memory only, and only for a file found in the named batch of
// this tenant; removing the file or cancelling its batch forgets it.
#include <common/assign_or_return.hpp>

#include "commands/document_drop/batch_commands.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/ingest/staging.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/wake.hpp"
#include "document_drop/storage/staging_paths.hpp"
#include "document_drop/sync/sync_issues.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"
#include "document_drop/workflow/cancellation.hpp"
#include "document_drop/workflow/file_withdrawal.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

namespace dd = lumenook_desktop_lib::document_drop;
using dd::persistence::AttentionReason;
using dd::persistence::BatchLifecycleState;
using dd::persistence::BatchSnapshot;
using dd::persistence::FileState;
using dd::persistence::LocalFileRecord;

namespace {

// The batch, the revision the page saw and one of its files.
struct FileRequest {
    Uuid local_batch_id;
    std::uint64_t expected_revision = 0;
    Uuid logical_document_id;
};

tl::expected<FileRequest, std::string> read_file_request(const std::vector<const Json*>& at) {
    auto batch = read_required_field(at[0], "localBatchId", read_uuid);
    if (!batch) return tl::unexpected(batch.error());
    auto revision = read_required_field(at[1], "expectedRevision", read_revision);
    if (!revision) return tl::unexpected(revision.error());
    auto file = read_required_field(at[2], "logicalDocumentId", read_uuid);
    if (!file) return tl::unexpected(file.error());
    return FileRequest{*batch, *revision, *file};
}

constexpr std::array<RecordField, 3> kFileRequestFields{{{"localBatchId"}, {"expectedRevision"}, {"logicalDocumentId"}}};

template <const std::string_view* Name>
struct NamedFileRequest : FileRequest {
    static tl::expected<NamedFileRequest, std::string> decode_arg(const Json& value) {
        auto at = request_fields(value, *Name, kFileRequestFields);
        if (!at) return tl::unexpected(at.error());
        auto read = read_file_request(*at);
        if (!read) return tl::unexpected(read.error());
        return NamedFileRequest{*read};
    }
};

constexpr std::string_view kRemoveFileFromBatchRequest = "struct RemoveFileFromBatchRequest";
constexpr std::string_view kRetryFileStagingRequest = "struct RetryFileStagingRequest";
using RemoveFileFromBatchRequest = NamedFileRequest<&kRemoveFileFromBatchRequest>;
using RetryFileStagingRequest = NamedFileRequest<&kRetryFileStagingRequest>;

struct RecoverEncryptedPdfPasswordRequest : FileRequest {
    std::string password;

    static tl::expected<RecoverEncryptedPdfPasswordRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<RecordField, 4> kFields{
            {{"localBatchId"}, {"expectedRevision"}, {"logicalDocumentId"}, {"password"}}};
        auto at = request_fields(value, "struct RecoverEncryptedPdfPasswordRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto file = read_file_request(*at);
        if (!file) return tl::unexpected(file.error());
        auto password = read_required_field((*at)[3], "password", read_text);
        if (!password) return tl::unexpected(password.error());
        return RecoverEncryptedPdfPasswordRequest{{*file}, std::move(*password)};
    }
};

// The batch at the page's revision and the named file of it.
struct OpenedFile {
    BatchSnapshot batch;
    LocalFileRecord file;
};

StoreResult<LocalFileRecord> load_batch_file(db::Connection& c, const TenantScope& tenant, const Uuid& batch,
                                             const Uuid& file) {
    LUMENOOK_ASSIGN_OR_RETURN(auto record, dd::repositories::load_local_file(c, tenant, file));
    if (!record) return tl::unexpected(LifecycleError::invalid_enum("file not found"));
    if (record->local_batch_id != batch)
        return tl::unexpected(LifecycleError::invalid_enum("file does not belong to this batch"));
    return std::move(*record);
}

StoreResult<OpenedFile> open_file(db::Connection& c, const TenantScope& tenant, const FileRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(auto batch, dd::repositories::load_batch_snapshot(c, tenant, request.local_batch_id));
    if (auto fresh = dd::workflow::require_revision(batch.revision, request.expected_revision); !fresh)
        return tl::unexpected(fresh.error());
    LUMENOOK_ASSIGN_OR_RETURN(auto file, load_batch_file(c, tenant, request.local_batch_id, request.logical_document_id));
    return OpenedFile{std::move(batch), std::move(file)};
}

// Re-staging and passwords change what a batch sends: before confirmation, or while it waits on the
// user with a sync issue.
StoreResult<void> require_recoverable_batch(const BatchSnapshot& batch) {
    if (batch.lifecycle_state == BatchLifecycleState::NeedsAttention) return {};
    return dd::workflow::require_editable_batch(batch.lifecycle_state);
}

// Uploading and everything after it: the back end may hold the file.
bool blocks_removal(FileState state) {
    constexpr unsigned kBlocking = (1u << 6) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12);
    return (kBlocking >> static_cast<unsigned>(state)) & 1u;
}

using dd::runtime::runtime_state;

void forget_password(AppHandle& app, const Uuid& file) {
    if (auto passwords = runtime_state(app).encrypted_pdf_passwords->lock()) (*passwords)->erase(file);
}

std::filesystem::path staging_folder(AppHandle&) {
    const auto layout = dd::runtime::resolve_managed_drop_folder();
    return layout ? layout->paths.staging_folder : std::filesystem::path();
}

// ---- removal ------------------------------------------------------------------------------------

struct Removal {
    BatchMutationResponse reply;
    std::optional<std::string> staging_path;
};

StoreResult<Removal> remove_file(db::Connection& c, const TenantScope& tenant, const FileRequest& request) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto opened, open_file(c, tenant, request));
    if (blocks_removal(opened.file.file_state))
        return tl::unexpected(LifecycleError::invalid_enum("file cannot be removed after upload acknowledgement"));
    LUMENOOK_ASSIGN_OR_RETURN(const auto withdrawal,
                              dd::workflow::withdraw_file_from_batch(c, tenant, request.logical_document_id,
                                                                     request.local_batch_id,
                                                                     /*allow_queued_or_failed=*/true));
    // A queued batch left with nothing to send and nothing in flight is withdrawn as a whole.
    if (!withdrawal.batch_cancelled && opened.batch.lifecycle_state == BatchLifecycleState::Queued) {
        LUMENOOK_ASSIGN_OR_RETURN(const auto left, dd::repositories::count_batch_files(c, tenant, request.local_batch_id));
        LUMENOOK_ASSIGN_OR_RETURN(const bool in_flight,
                                  dd::repositories::count_in_flight_operations(c, tenant, request.local_batch_id));
        if (left == 0 && !in_flight) {
            if (auto done = dd::workflow::cancel_batch_operations(c, tenant, request.local_batch_id); !done)
                return tl::unexpected(done.error());
            LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                                      dd::workflow::transition_batch_lifecycle(
                                          c, tenant, request.local_batch_id,
                                          static_cast<std::uint64_t>(withdrawal.revision), BatchLifecycleState::Cancelled));
        }
    }
    LUMENOOK_ASSIGN_OR_RETURN(auto reply, reload_reply(c, tenant, request.local_batch_id));
    return Removal{std::move(reply), withdrawal.staging_path};
}

CommandResult remove_command(CommandContext& ctx, RemoveFileFromBatchRequest request) {
    auto scope = open_mutation_scope(ctx.app);
    if (!scope) return fail(scope.error());
    auto removal = run_locked_mutation(*scope, [&](db::Connection& c, const TenantScope& t) {
        return remove_file(c, t, request);
    });
    if (!removal) return fail(removal.error());
    forget_password(ctx.app, request.logical_document_id);
    if (removal->staging_path)
        dd::storage::remove_contained_staged_copy(*runtime_state(ctx.app).file_system,
                                                  staging_folder(ctx.app), *removal->staging_path);
    announce_mutation(ctx.app, ctx.command, removal->reply);
    return reply_json(removal->reply);
}

// ---- staging retry ---------------------------------------------------------------------------------

// Back to needs_attention from stabilizing with `reason`, the size and type replaced when given.
StoreResult<void> return_file_to_attention(db::Connection& c, const TenantScope& tenant, const LocalFileRecord& file,
                                           AttentionReason reason, std::optional<std::int64_t> size,
                                           std::optional<std::string> mime_type) {
    if (auto moved = dd::repositories::update_file_state(c, tenant, file.logical_document_id, file.local_batch_id,
                                                         FileState::Stabilizing, FileState::NeedsAttention, reason);
        !moved)
        return tl::unexpected(moved.error());
    auto record = file;
    record.file_state = FileState::NeedsAttention;
    record.attention_reason = reason;
    if (size) record.size_bytes = size;
    if (mime_type) record.mime_type = std::move(mime_type);
    return dd::repositories::insert_local_file(c, record);
}

StoreResult<void> write_staging_outcome(db::Connection& c, const TenantScope& tenant, const LocalFileRecord& file,
                                        const std::optional<AttentionReason>& old_reason,
                                        const dd::ingest::StagingOutcome& outcome) {
    using Outcome = dd::ingest::StagingOutcome;
    if (const auto* staged = std::get_if<Outcome::Staged>(&outcome.value)) {
        if (auto moved = dd::repositories::update_file_state(c, tenant, file.logical_document_id, file.local_batch_id,
                                                             FileState::Stabilizing, FileState::Staged, std::nullopt);
            !moved)
            return tl::unexpected(moved.error());
        auto record = file;
        record.file_state = FileState::Staged;
        record.attention_reason.reset();
        record.staging_path = platform::path_text(staged->copy.staged_path);
        record.checksum_sha256 = staged->copy.checksum_sha256;
        record.size_bytes = static_cast<std::int64_t>(staged->copy.size_bytes);
        if (staged->copy.mime_type) record.mime_type = staged->copy.mime_type;
        record.source_file_identity = dd::runtime::file_identity_text(staged->copy.source_identity);
        return dd::repositories::insert_local_file(c, record);
    }
    if (const auto* rejected = std::get_if<Outcome::Rejected>(&outcome.value)) {
        const auto size = rejected->size_bytes ? std::optional(static_cast<std::int64_t>(*rejected->size_bytes))
                                               : std::nullopt;
        return return_file_to_attention(c, tenant, file, rejected->reason, size, rejected->mime_type);
    }
    if (outcome.is<Outcome::Locked>())
        return return_file_to_attention(c, tenant, file, AttentionReason::SourceLocked, std::nullopt, std::nullopt);
    // Never settled (still being written, or gone), or no room for its copy: it still needs the user.
    return return_file_to_attention(c, tenant, file, old_reason.value_or(AttentionReason::SourceMissing), std::nullopt,
                                    std::nullopt);
}

CommandResult retry_staging_command(CommandContext& ctx, RetryFileStagingRequest request) {
    const auto layout = dd::runtime::resolve_managed_drop_folder();
    if (!layout) return fail(AppError::internal("Document Drop layout unavailable"));
    auto scope = open_mutation_scope(ctx.app);
    if (!scope) return fail(scope.error());

    // Step one: the file is taken out of needs_attention while it is looked at.
    auto marked = run_locked_mutation(*scope, [&](db::Connection& c, const TenantScope& t) -> StoreResult<OpenedFile> {
        LUMENOOK_ASSIGN_OR_RETURN(auto opened, open_file(c, t, request));
        if (opened.file.file_state != FileState::NeedsAttention)
            return tl::unexpected(
                LifecycleError::invalid_enum("retry staging is only for files that need attention"));
        if (auto open = require_recoverable_batch(opened.batch); !open) return tl::unexpected(open.error());
        if (auto moved = dd::repositories::update_file_state(c, t, request.logical_document_id, request.local_batch_id,
                                                             FileState::NeedsAttention, FileState::Stabilizing,
                                                             std::nullopt);
            !moved)
            return tl::unexpected(moved.error());
        return opened;
    });
    if (!marked) return fail(marked.error());

    // Step two, without the lock: wait for the source to settle, check it and copy it.
    auto& files = *runtime_state(ctx.app).file_system;
    const auto source = platform::path_from_text(marked->file.source_path);
    auto outcome = ctx.app.runtime()
                       .run_blocking([&] {
                           // The preparer asks for the file now at the path: whichever it is, it is
                           // read from inside the drop folder, and its identity recorded.
                           return dd::ingest::validate_file_for_staging({files, ctx.app.clock(), layout->managed_folder}, source,
                                                                        layout->paths.staging_folder,
                                                                        dd::runtime::StagingTiming{});
                       })
                       .get();
    const auto* staged = std::get_if<dd::ingest::StagingOutcome::Staged>(&outcome.value);

    // Step three: the outcome, for the file as it stands now.
    auto reply = run_locked_mutation(*scope, [&](db::Connection& c, const TenantScope& t) {
        return load_batch_file(c, t, request.local_batch_id, request.logical_document_id)
            .and_then([&](const LocalFileRecord& file) {
                return write_staging_outcome(c, t, file, marked->file.attention_reason, outcome);
            })
            .and_then([&] { return reload_reply(c, t, request.local_batch_id); });
    });
    if (staged) {
        const auto copy = platform::path_text(staged->copy.staged_path);
        const auto& old_copy = marked->file.staging_path;
        if (!reply)  // its row was never written
            dd::storage::remove_contained_staged_copy(files, layout->paths.staging_folder, copy);
        else if (old_copy && *old_copy != copy)  // replaced by the new one
            dd::storage::remove_contained_staged_copy(files, layout->paths.staging_folder, *old_copy);
    }
    if (reply) announce_mutation(ctx.app, ctx.command, *reply);
    return reply_json(reply);
}

// ---- encrypted-PDF password --------------------------------------------------------------------------

// Queued again after the user gave the password: the file, then its failed operations, which keep
// their attempt counts and back-off.
StoreResult<void> requeue_file_after_password(db::Connection& c, const TenantScope& tenant, const Uuid& batch_id,
                                              const Uuid& file_id) {
    LUMENOOK_ASSIGN_OR_RETURN(auto file, dd::repositories::load_local_file(c, tenant, file_id));
    if (!file) return tl::unexpected(LifecycleError::invalid_enum("file not found"));
    if (auto moved = dd::repositories::update_file_state(c, tenant, file_id, batch_id, file->file_state,
                                                         FileState::Queued, std::nullopt);
        !moved)
        return tl::unexpected(moved.error());
    file->file_state = FileState::Queued;
    file->attention_reason.reset();
    if (auto written = dd::repositories::insert_local_file(c, *file); !written) return written;
    static const std::string kReplan =
        "UPDATE operations SET operation_state = 'planned', last_error = NULL, claim_token = NULL, claimed_at = NULL, "
        "claim_expires_at = NULL, updated_at = ?1 WHERE local_batch_id = ?2 AND logical_document_id = ?3 AND "
        "operation_state = 'failed' AND " + persistence::tenant_predicate("", 4);
    auto statement = c.prepare(kReplan);
    if (statement) {
        statement->bind_all(persistence::now_millis_text(), batch_id.to_string(), file_id.to_string());
        persistence::bind_tenant(*statement, tenant, 4);
    }
    if (auto done = persistence::run_changes(statement); !done) return tl::unexpected(done.error());
    return {};
}

StoreResult<BatchMutationResponse> accept_password(db::Connection& c, const TenantScope& tenant,
                                                   const RecoverEncryptedPdfPasswordRequest& request,
                                                   dd::runtime::DocumentDropRuntimeState& state) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto opened, open_file(c, tenant, request));
    if (auto open = require_recoverable_batch(opened.batch); !open) return tl::unexpected(open.error());
    if (opened.file.file_state == FileState::NeedsAttention) {
        if (auto moved = dd::repositories::update_file_state(c, tenant, request.logical_document_id,
                                                             request.local_batch_id, FileState::NeedsAttention,
                                                             FileState::Staged, std::nullopt);
            !moved)
            return tl::unexpected(moved.error());
        auto record = opened.file;
        record.file_state = FileState::Staged;
        record.attention_reason.reset();
        if (auto written = dd::repositories::insert_local_file(c, record); !written)
            return tl::unexpected(written.error());
    } else if (opened.file.file_state == FileState::Failed) {
        if (auto requeued =
                requeue_file_after_password(c, tenant, request.local_batch_id, request.logical_document_id);
            !requeued)
            return tl::unexpected(requeued.error());
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, dd::repositories::load_batch_snapshot(c, tenant, request.local_batch_id));
    if (batch.lifecycle_state == BatchLifecycleState::NeedsAttention) {
        if (auto cleared = dd::sync::clear_batch_sync_issue(c, tenant, request.local_batch_id); !cleared)
            return tl::unexpected(cleared.error());
        LUMENOOK_ASSIGN_OR_RETURN([[maybe_unused]] const auto revision,
                                  dd::workflow::transition_batch_lifecycle(c, tenant, request.local_batch_id,
                                                                           batch.revision, BatchLifecycleState::Queued));
    }
    LUMENOOK_ASSIGN_OR_RETURN(auto reply, reload_reply(c, tenant, request.local_batch_id));
    // Stored last, while the database is still locked: the worker, which needs that lock to claim the
    // file, cannot reach the file before its password. The password lock is only ever taken inside the
    // database lock, never the other way round.
    if (auto passwords = state.encrypted_pdf_passwords->lock())
        (**passwords)[request.logical_document_id] = request.password;
    return reply;
}

CommandResult password_command(CommandContext& ctx, RecoverEncryptedPdfPasswordRequest request) {
    auto& state = runtime_state(ctx.app);
    auto reply = perform_batch_mutation(ctx.app, ctx.command, [&](db::Connection& c, const TenantScope& t) {
        return accept_password(c, t, request, state);
    });
    if (reply) dd::runtime::wake_document_drop_workers(*state.sync_worker_slot, *state.maintenance_worker_slot);
    return reply_json(reply);
}

}  // namespace

void register_file_recovery_commands(CommandTable& table) {
    table.add("remove_document_drop_file_from_batch", Execution::Async, remove_command,
              required<RemoveFileFromBatchRequest>("request"));
    table.add("retry_document_drop_file_staging", Execution::Async, retry_staging_command,
              required<RetryFileStagingRequest>("request"));
    table.add("set_document_drop_encrypted_pdf_password", Execution::Async, password_command,
              required<RecoverEncryptedPdfPasswordRequest>("request"));
}

}  // namespace lumenook_desktop_lib::commands::document_drop
