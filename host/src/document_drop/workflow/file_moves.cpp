#include "document_drop/workflow/file_moves.hpp"

#include <common/assign_or_return.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

using namespace persistence;

StoreResult<MovedRevisions> move_files_to_batch(db::Connection& connection, const TenantScope& tenant,
                                                const Uuid& from, const Uuid& to, const std::vector<Uuid>& files,
                                                bool allow_empty) {
    if (files.empty()) return tl::unexpected(LifecycleError::invalid_enum("no files selected"));
    LUMENOOK_ASSIGN_OR_RETURN(const auto held, repositories::count_batch_files(connection, tenant, from));
    if (!allow_empty && held <= files.size())
        return tl::unexpected(LifecycleError::invalid_enum("source batch would become empty"));

    static const std::string kMove =
        "UPDATE local_files SET local_batch_id = ?1, updated_at = ?2 WHERE logical_document_id = ?3 AND "
        "local_batch_id = ?4 AND " + tenant_predicate("", 5);
    const std::string now = now_millis_text();
    const std::string from_text = from.to_string();
    const std::string to_text = to.to_string();
    for (const auto& file : files) {
        auto statement = connection.prepare(kMove);
        if (statement) {
            statement->bind_all(to_text, now, file.to_string(), from_text);
            bind_tenant(*statement, tenant, 5);
        }
        LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
        if (changed == 0) return tl::unexpected(LifecycleError::batch_not_found());
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto from_revision, repositories::bump_batch_revision(connection, tenant, from));
    LUMENOOK_ASSIGN_OR_RETURN(const auto to_revision, repositories::bump_batch_revision(connection, tenant, to));
    return MovedRevisions{static_cast<std::uint64_t>(from_revision), static_cast<std::uint64_t>(to_revision)};
}

StoreResult<MovedRevisions> move_files_between_batches(db::Connection& connection, const TenantScope& tenant,
                                                       const Uuid& from, const Uuid& to,
                                                       const std::vector<Uuid>& files) {
    LUMENOOK_ASSIGN_OR_RETURN(auto revisions, move_files_to_batch(connection, tenant, from, to, files, true));
    LUMENOOK_ASSIGN_OR_RETURN(const auto left, repositories::count_batch_files(connection, tenant, from));
    if (left == 0) {
        LUMENOOK_ASSIGN_OR_RETURN(revisions.from, transition_batch_lifecycle(connection, tenant, from, revisions.from,
                                                                             BatchLifecycleState::Cancelled));
    }
    return revisions;
}

StoreResult<std::vector<Uuid>> list_batch_file_ids(db::Connection& connection, const TenantScope& tenant,
                                                   const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(auto statement,
                              connection.prepare("SELECT logical_document_id FROM local_files WHERE local_batch_id = ?4 "
                                                 "AND " + tenant_predicate("", 1)),
                              sql_error);
    bind_tenant(statement, tenant, 1);
    statement.bind(4, batch_id.to_string());
    std::vector<Uuid> ids;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool row, statement.step(), sql_error);
        if (!row) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.text_view(0), sql_error);
        LUMENOOK_ASSIGN_OR_RETURN(auto id, parse_stored_id(text));
        ids.push_back(id);
    }
    return ids;
}

}  // namespace lumenook_desktop_lib::document_drop::workflow
