#pragma once
// Giving back what a tenant holds in the Document Drop database when it stops being the active one on
// this device (sign-out, or a refresh that names another account or business): the upload operations
// the sync worker claimed but never attempted go back to planned, and the tenant's active claims on
// drop-folder files are released, so that the next sign-in of that tenant picks both up again.
//
//     if (auto done = replan_unattempted_in_flight_operations(app, tenant); !done) return done;
//     return release_active_inbox_source_claims(app, tenant);   // only after the first succeeded
//
// Threading: each routine takes the database mutex for its one statement and gives it back before
// returning; the two are separate transactions.
#include "app.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

using persistence::TenantScope;

// Every operation of the tenant in 'in_flight' without a recorded attempt becomes 'planned' with its
// claim cleared. Errors (Internal): "Document Drop persistence state missing", "Document Drop
// persistence unavailable", the store error's text.
AppResult<void> replan_unattempted_in_flight_operations(AppHandle& app, const TenantScope& tenant);
// Every 'active' inbox source claim of the tenant becomes 'released' at the current time. The same
// errors.
AppResult<void> release_active_inbox_source_claims(AppHandle& app, const TenantScope& tenant);

// Both, in that order; the first error ends the pair and is the result.
AppResult<void> release_outgoing_tenant(AppHandle& app, const TenantScope& tenant);

}  // namespace lumenook_desktop_lib::document_drop::sync
