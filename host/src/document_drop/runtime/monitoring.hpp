#pragma once
// The monitoring preferences that outlive a command: pausing and resuming the watch of the drop folder
// (the settings command and the tray's entries), keeping the application's start at sign-in in line
// with the monitoring of every account on this device, and taking back a stored "monitoring on".
//
// Threading: each routine blocks its caller for one short database step at most; the paused flag and
// the database have locks of their own, taken one at a time.
#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

inline constexpr std::string_view kMonitoringLogTarget = "lumenook_desktop_lib::document_drop::runtime::monitoring";

// Stores the paused flag for the signed-in tenant, then sets it in memory and logs "Document Drop
// monitoring paused" / "... resumed"; a resume wakes a supervisor that waits for one. A pause that is
// not stored is no pause: the tenant's error (signed out: "Not authenticated"), "Document Drop
// persistence unavailable" and the store's errors are answered, and nothing changes, in memory or in
// the tray that follows the answer.
AppResult<void> pause_document_drop_monitoring(AppHandle& app);
AppResult<void> resume_document_drop_monitoring(AppHandle& app);

// Start at sign-in on when any account of this device (the "device_id" of "auth.dat") has monitoring
// on, else off; a failed count counts as none. The facility's failures are logged, not returned.
// Errors: Store when "auth.dat" cannot be opened, Internal "Document Drop persistence state missing" /
// "Document Drop persistence unavailable"; nothing changes then. No device id: nothing to do.
AppResult<void> sync_autostart_with_monitoring(AppHandle& app);

// Stores monitoring as off for the tenant; "database mutex poisoned" and store failures as Internal.
AppResult<void> revert_monitoring_enabled(const db::DocumentDropConnection& database,
                                          const persistence::TenantScope& tenant);

}  // namespace lumenook_desktop_lib::document_drop::runtime
