#pragma once
// Which tenant Document Drop works for: the account and business of the signed-in user on this device,
// read from the stored sign-in record and the device id in "auth.dat". Nearly every Document Drop
// operation starts here; a failure says why nobody usable is signed in, and callers decide what that
// means (for background work: do nothing).
//
// Threading: both operations only read (the settings store and the cached sign-in record) and may run
// from any task at any time.
#include "app.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

// Errors: Store with the store's text ("auth.dat" cannot be opened, the credential storage fails);
// Auth "Not authenticated" (no record, or no e-mail in it); Auth "Business scope missing — log in
// again" (neither business id nor slug); Device "Device not initialized" (no device id text); Device
// "Invalid device id: {}".
AppResult<persistence::DocumentDropTenantContext> load_tenant_scope_from_credentials(AppHandle& app);
// The context's scope, or the same errors unchanged.
AppResult<persistence::TenantScope> resolve_tenant_scope(AppHandle& app);

}  // namespace lumenook_desktop_lib::document_drop::runtime
