#pragma once
// Reading whole batches: the one way to turn a batch's rows into its snapshot, the tenant's listing of
// active batches, the retention preference, and the signed-in tenant's context for the companion window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document_drop/db/sqlite.hpp"
#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "state/document_drop_tray.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using persistence::BatchSnapshot;
using persistence::StoreResult;
using persistence::TenantScope;

StoreResult<BatchSnapshot> load_batch_snapshot(db::Connection& connection, const TenantScope& scope,
                                               const Uuid& batch_id);
// The tenant's visible batches that are neither handed off nor cancelled, most recently changed first.
// A batch whose stored rows cannot be read is logged and left out instead of failing the listing.
StoreResult<std::vector<BatchSnapshot>> list_batch_snapshots(db::Connection& connection, const TenantScope& scope,
                                                             bool include_saved_for_later);
StoreResult<std::optional<persistence::RetentionPolicy>> read_retention_preference(db::Connection& connection,
                                                                                   const TenantScope& scope);

struct ResolvedTenant {
    std::string account_id;
    std::string business_id;
    std::string business_name;
    std::string user_email;
    Uuid device_id;
};

// The tray snapshot's tenant record.
using DocumentDropActiveTenantContext = state::DocumentDropActiveTenantContext;

std::optional<DocumentDropActiveTenantContext> load_active_tenant_context(db::Connection& connection,
                                                                          const std::optional<ResolvedTenant>& tenant,
                                                                          bool parked,
                                                                          std::uint32_t pending_review_count);

}  // namespace lumenook_desktop_lib::document_drop::repositories
