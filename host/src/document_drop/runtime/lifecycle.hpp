#pragma once
// Moving Document Drop from one tenant to the next: the sign-in lifecycle (after a sign-in, and when a
// refresh names another account or business), the sign-out lifecycle (before the sign-out clears the
// credentials, and when a refresh is rejected), and the restore of monitoring from the tenant's stored
// preference (sign-in, start-up, the front end's restore command).
//
//     document_drop_lifecycle_login(app);   // stops the watcher and the old supervisor, re-keys, restores
//     document_drop_lifecycle_logout(app);  // stops the supervisor, releases the tenant, starts the watcher
//
// Ordering: lifecycles, restores and the commands' supervisor starts and stops run one at a time, in
// the order they arrive (`take_lifecycle_turn`). A lifecycle that finds a newer one queued behind it
// still does its stops and releases but starts nothing (no supervisor, no presence watcher): the
// newer one decides what runs, so two tenants never have a supervisor at once.
//
// Threading: each operation blocks its caller (a task of the runtime) until it is done, at most the
// supervisor's 5 s stop time-out per stop; no lock is held across a wait but the turn itself.
#include <string_view>

#include "app.hpp"
#include "document_drop/runtime/state.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

inline constexpr std::string_view kLifecycleLogTarget =
    "lumenook_desktop_lib::document_drop::runtime::lifecycle";

// Waits for the turn of every earlier lifecycle, restore or supervisor command to end.
TurnQueue::Turn take_lifecycle_turn(AppHandle& app);

// Errors: the tenant resolution's (nobody signed in, business scope missing, device), a stop's, the
// restore's. A re-keying failure is logged and the restore still runs; so is a tray failure.
AppResult<void> document_drop_lifecycle_login(AppHandle& app);
// Empties the PDF passwords and clears the paused flag whatever fails. With the database unavailable
// the tenant release is skipped (logged) and the presence watcher still starts. Errors: the
// supervisor stop's, the release's (the presence watcher is then not started), the watcher start's.
AppResult<void> document_drop_lifecycle_logout(AppHandle& app);
// Starts the supervisor for a signed-in tenant whose stored preference has monitoring on, the
// presence watcher when nobody is signed in. Errors: a store error's text, Internal "Document Drop
// layout unavailable", the supervisor start's, the tray refresh's.
AppResult<void> restore_monitoring_from_preference(AppHandle& app);
// The same inside a turn the caller already holds.
AppResult<void> restore_monitoring_in_turn(AppHandle& app, const TurnQueue::Turn& turn);

// The sign-out's last step, once the credentials are cleared: the presence watcher, which does not
// start while the record still names a tenant, starts now (in a turn of its own).
AppResult<void> start_signed_out_presence_watcher(AppHandle& app);

// Through the runtime's presence-watcher hooks; success when there are none.
AppResult<void> start_presence_watcher_hook(AppHandle& app);
AppResult<void> stop_presence_watcher_hook(AppHandle& app);

}  // namespace lumenook_desktop_lib::document_drop::runtime
