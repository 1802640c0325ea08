#pragma once
// Creating batches and changing batch and file rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/rows.hpp"
#include "document_drop/persistence/tenant.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using persistence::AttentionReason;
using persistence::FileState;
using persistence::LocalFileRecord;
using persistence::StoreResult;
using persistence::TenantScope;

StoreResult<Uuid> create_local_batch(db::Connection& connection, const TenantScope& scope,
                                     const Uuid& candidate_group_id);
StoreResult<std::optional<Uuid>> find_collecting_batch_for_group(db::Connection& connection, const TenantScope& scope,
                                                                 const Uuid& candidate_group_id);
StoreResult<bool> has_sendable_files(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id);
StoreResult<std::uint32_t> count_batch_files(db::Connection& connection, const TenantScope& scope,
                                             const Uuid& batch_id);
StoreResult<std::optional<LocalFileRecord>> load_local_file(db::Connection& connection, const TenantScope& scope,
                                                            const Uuid& logical_document_id);
// Inserts the file, or rewrites the row of the same id when that row belongs to the record's tenant
// (a row of another tenant is refused with TenantMismatch).
StoreResult<void> insert_local_file(db::Connection& connection, const LocalFileRecord& record);
// Moves one file between states and raises its batch's revision, both or neither.
StoreResult<std::int64_t> update_file_state(db::Connection& connection, const TenantScope& scope,
                                            const Uuid& logical_document_id, const Uuid& batch_id, FileState expected,
                                            FileState next, std::optional<AttentionReason> reason);
StoreResult<std::int64_t> bump_batch_revision(db::Connection& connection, const TenantScope& scope,
                                              const Uuid& batch_id);
StoreResult<void> upsert_inbox_source_claim(db::Connection& connection, std::string_view normalized_source_path,
                                            const TenantScope& scope, const std::optional<Uuid>& logical_document_id);

// Sets the batch's clean-up back-off (`cleanup_not_before`, `cleanup_last_error`; none writes NULL); a
// batch that does not exist changes nothing and is no error.
StoreResult<void> defer_batch_cleanup(db::Connection& connection, const TenantScope& scope, const Uuid& batch_id,
                                      const std::optional<std::string>& not_before,
                                      const std::optional<std::string>& last_error);

// Whether `update_file_state` may move a file from `from` to `to`.
bool is_allowed_file_transition(FileState from, FileState to);

}  // namespace lumenook_desktop_lib::document_drop::repositories
