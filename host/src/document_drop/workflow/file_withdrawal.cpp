#include "document_drop/workflow/file_withdrawal.hpp"

#include <fmt/format.h>

#include <common/assign_or_return.hpp>

#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

using namespace persistence;

namespace {

bool may_withdraw(FileState state, bool allow_queued_or_failed) {
    switch (state) {
        case FileState::Detected:
        case FileState::Stabilizing:
        case FileState::Staged:
        case FileState::DuplicateWarning:
        case FileState::NeedsAttention: return true;
        case FileState::Queued:
        case FileState::Failed: return allow_queued_or_failed;
        default: return false;
    }
}

// Runs one tenant-scoped write: ?1..?3 the tenant, then `extra` from ?4 on. The number of rows changed.
template <class... Extra>
StoreResult<std::int64_t> write(db::Connection& connection, const TenantScope& scope, const std::string& sql,
                                const Extra&... extra) {
    auto statement = connection.prepare(sql);
    if (statement) {
        bind_tenant(*statement, scope, 1);
        int index = 4;
        (statement->bind(index++, extra), ...);
    }
    return run_changes(statement);
}

StoreResult<std::int64_t> count_acknowledgements(db::Connection& connection, const TenantScope& scope,
                                                 const Uuid& file_id) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM document_acknowledgements WHERE logical_document_id = ?4 "
                                        "AND " + tenant_predicate("", 1));
    if (statement) {
        bind_tenant(*statement, scope, 1);
        statement->bind(4, file_id.to_string());
    }
    return query_single_integer(statement);
}

}  // namespace

StoreResult<FileWithdrawal> withdraw_file_from_batch(db::Connection& connection, const TenantScope& scope,
                                                     const Uuid& logical_document_id, const Uuid& batch_id,
                                                     bool allow_queued_or_failed) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto file, repositories::load_local_file(connection, scope, logical_document_id));
    if (!file) return tl::unexpected(LifecycleError::batch_not_found());
    if (file->local_batch_id != batch_id)
        return tl::unexpected(LifecycleError::invalid_enum("file does not belong to this batch"));
    if (!may_withdraw(file->file_state, allow_queued_or_failed))
        return tl::unexpected(LifecycleError::invalid_enum("file is not eligible for withdrawal"));
    LUMENOOK_ASSIGN_OR_RETURN(const auto acknowledged, count_acknowledgements(connection, scope, logical_document_id));
    if (acknowledged > 0)
        return tl::unexpected(LifecycleError::invalid_enum("file cannot be withdrawn after upload acknowledgement"));
    const auto staging_path = file->staging_path;
    const auto source_path = file->source_path;
    LUMENOOK_ASSIGN_OR_RETURN(const auto batch, repositories::load_batch_snapshot(connection, scope, batch_id));

    // A savepoint, not a transaction: it nests inside a command's own, which rolls both back together.
    LUMENOOK_ASSIGN_OR_RETURN(auto tx, db::Savepoint::begin(connection, "withdraw_file_from_batch"), sql_error);
    const std::string now = now_millis_text();
    const std::string batch_text = batch_id.to_string();
    const std::string file_text = logical_document_id.to_string();
    const std::string tenant = tenant_predicate("", 1);

    // Cancel the file's unfinished operations, then let go of the file in every cancelled one.
    if (auto r = write(connection, scope,
                       "UPDATE operations SET operation_state = 'cancelled', updated_at = ?4 WHERE local_batch_id = ?5 "
                       "AND logical_document_id = ?6 AND operation_state NOT IN ('succeeded', 'cancelled') AND " + tenant,
                       now, batch_text, file_text);
        !r)
        return tl::unexpected(r.error());
    if (auto r = write(connection, scope,
                       "UPDATE operations SET logical_document_id = NULL, updated_at = ?4 WHERE local_batch_id = ?5 AND "
                       "logical_document_id = ?6 AND operation_state = 'cancelled' AND " + tenant,
                       now, batch_text, file_text);
        !r)
        return tl::unexpected(r.error());
    LUMENOOK_ASSIGN_OR_RETURN(
        const auto deleted,
        write(connection, scope, "DELETE FROM local_files WHERE logical_document_id = ?4 AND " + tenant, file_text));
    if (deleted == 0) return tl::unexpected(LifecycleError::batch_not_found());
    LUMENOOK_ASSIGN_OR_RETURN(const auto revision, repositories::bump_batch_revision(connection, scope, batch_id));
    // Only this tenant's own claim on the path is released.
    if (auto r = write(connection, scope,
                       "UPDATE inbox_source_claims SET claim_state = 'released', released_at = ?4 WHERE "
                       "normalized_source_path = ?5 AND claim_state = 'active' AND " + tenant,
                       now, source_path);
        !r)
        return tl::unexpected(r.error());

    FileWithdrawal result{staging_path, batch_id, revision, false};
    LUMENOOK_ASSIGN_OR_RETURN(const auto remaining, repositories::count_batch_files(connection, scope, batch_id));
    if (remaining == 0 && is_editable_batch_state(batch.lifecycle_state)) {
        LUMENOOK_ASSIGN_OR_RETURN(const auto cancelled,
                                  write(connection, scope,
                                        "UPDATE local_batches SET lifecycle_state = 'cancelled', revision = ?4 + 1, "
                                        "updated_at = ?5 WHERE local_batch_id = ?6 AND revision = ?4 AND " + tenant,
                                        revision, now, batch_text));
        if (cancelled == 0) {
            auto current = connection.prepare("SELECT revision FROM local_batches WHERE local_batch_id = ?4 AND " +
                                              tenant);
            if (current) {
                bind_tenant(*current, scope, 1);
                current->bind(4, batch_text);
            }
            LUMENOOK_ASSIGN_OR_RETURN(const auto found, query_single_integer(current));
            return tl::unexpected(LifecycleError{LifecycleError::RevisionConflict{
                static_cast<std::uint64_t>(revision), static_cast<std::uint64_t>(found)}});
        }
        result.revision = revision + 1;
        result.batch_cancelled = true;
    }
    if (auto committed = tx.release(); !committed) return tl::unexpected(sql_error(committed.error()));
    return result;
}

}  // namespace lumenook_desktop_lib::document_drop::workflow
