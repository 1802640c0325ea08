#pragma once
// Taking one file out of its batch: its open operations cancelled and detached, its row deleted, its
// source claim released, and an emptied batch that was never sent cancelled, all in one savepoint
// (which nests inside a caller's own transaction).
#include <cstdint>
#include <optional>
#include <string>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/tenant.hpp"

namespace lumenook_desktop_lib::document_drop::workflow {

struct FileWithdrawal {
    std::optional<std::string> staging_path;  // the staged copy, for the caller to delete
    Uuid local_batch_id;
    std::int64_t revision = 0;
    bool batch_cancelled = false;
};

persistence::StoreResult<FileWithdrawal> withdraw_file_from_batch(db::Connection& connection,
                                                                  const persistence::TenantScope& scope,
                                                                  const Uuid& logical_document_id,
                                                                  const Uuid& batch_id, bool allow_queued_or_failed);

}  // namespace lumenook_desktop_lib::document_drop::workflow
