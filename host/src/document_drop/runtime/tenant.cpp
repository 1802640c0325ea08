#include "document_drop/runtime/tenant.hpp"

#include <common/assign_or_return.hpp>

#include "auth_storage.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

AppResult<persistence::DocumentDropTenantContext> load_tenant_scope_from_credentials(AppHandle& app) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto store, auth_storage::open_auth_store(app));
    LUMENOOK_ASSIGN_OR_RETURN(const auto storage, auth_storage::credential_storage(app));
    LUMENOOK_ASSIGN_OR_RETURN(const auto record, auth_storage::load_stored_credentials(*storage),
                              [](const auth_storage::AuthStorageError& e) {
                                  return AppError::store(auth_storage::describe_auth_storage_error(e));
                              });
    if (!record || !record->email) return tl::unexpected(AppError::auth("Not authenticated"));

    persistence::DocumentDropTenantContext context;
    context.user_email = *record->email;
    context.account_id = record->user_id.value_or(context.user_email);
    context.business_slug = record->business_slug.value_or("");
    context.business_id = record->business_id.value_or(context.business_slug);
    context.business_name = record->business_name.value_or(context.business_slug);
    if (context.business_id.empty()) return tl::unexpected(AppError::auth("Business scope missing — log in again"));

    const auto device_id = auth_storage::stored_device_id(*store);
    if (!device_id) return tl::unexpected(AppError::device("Device not initialized"));
    LUMENOOK_ASSIGN_OR_RETURN(context.device_id, auth_storage::device_id_parse_error(*device_id));
    return context;
}

AppResult<persistence::TenantScope> resolve_tenant_scope(AppHandle& app) {
    return load_tenant_scope_from_credentials(app).map([](const auto& context) { return context.scope(); });
}

}  // namespace lumenook_desktop_lib::document_drop::runtime
