#pragma once
// The tenant scope that every Document Drop row belongs to, the SQL text that restricts a query to
// it, the store's time text, and the per-scope preference row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document_drop/db.hpp"
#include "document_drop/persistence/vocabulary.hpp"

namespace lumenook_desktop_lib::document_drop::persistence {

struct TenantScope {
    std::string account_id;
    std::string business_id;
    Uuid device_id;
    bool operator==(const TenantScope&) const = default;
};

// The signed-in tenant as Document Drop sees it, built from the stored sign-in record and the device
// id by the tenant resolution. Its account id, business id and device id form its `TenantScope`;
// earlier versions of the program stored this sign-in's rows under the e-mail and the business slug.
struct DocumentDropTenantContext {
    std::string account_id;     // the user id, or the e-mail without one
    std::string business_id;    // the business id, or the slug without one; never empty
    std::string business_slug;  // empty when the record has none: the legacy business id
    std::string business_name;  // the display name, or the slug without one
    std::string user_email;     // the legacy account id
    Uuid device_id;

    TenantScope scope() const { return {account_id, business_id, device_id}; }
    bool operator==(const DocumentDropTenantContext&) const = default;
};

// "<p>account_id = ?n AND <p>business_id = ?n+1 AND <p>device_id = ?n+2"
std::string tenant_predicate(std::string_view prefix, int n);

// Binds the scope's three texts to parameters n, n+1, n+2.
void bind_tenant(db::Statement& statement, const TenantScope& scope, int n);

// Milliseconds since 1970 UTC as decimal text ("0" before 1970).
std::string now_millis_text();

// Operations on a connection the caller has locked.
StoreResult<void> upsert_monitoring_enabled(db::Connection& connection, const TenantScope& scope, bool enabled);
StoreResult<void> upsert_monitoring_paused(db::Connection& connection, const TenantScope& scope, bool paused);
StoreResult<bool> count_monitoring_enabled_scopes(db::Connection& connection, std::string_view device_id);

struct FileTenant {
    std::string account_id;
    std::string business_id;
    std::string device_id;
};
// The one file lookup that spans every tenant: who owns a source path (exact text match).
StoreResult<std::optional<FileTenant>> find_file_tenant_by_source_path(db::Connection& connection,
                                                                       std::string_view source_path);
// Whether any tenant holds an active inbox claim on a normalized source path (exact text match).
StoreResult<bool> has_active_inbox_claim(db::Connection& connection, std::string_view normalized_source_path);

// Operations that take the shared connection's mutex themselves.
db::DbResult<std::optional<bool>> read_monitoring_enabled(const db::DocumentDropConnection& handle,
                                                          const TenantScope& scope);
db::DbResult<std::optional<bool>> read_monitoring_paused(const db::DocumentDropConnection& handle,
                                                         const TenantScope& scope);
// Stores monitoring as off.
db::DbResult<void> persist_monitoring_enabled(const db::DocumentDropConnection& handle, const TenantScope& scope);
db::DbResult<void> upsert_retention_preference(const db::DocumentDropConnection& handle, const TenantScope& scope,
                                               RetentionPolicy policy);
db::DbResult<void> rekey_legacy_tenant_scope(const db::DocumentDropConnection& handle,
                                             const DocumentDropTenantContext& context, const TenantScope& scope);

}  // namespace lumenook_desktop_lib::document_drop::persistence
