#pragma once
// The presence watcher: while nobody is signed in and some tenant of this device has monitoring on,
// it watches the managed drop folder, counts the dropped files no tenant has taken yet (no row of any
// tenant, no active inbox claim) in `signed_out_arrivals`, shows that count in the tray, and opens the
// companion on the sign-in prompt when a path it has not counted before arrives (a path counted when
// the prompt was dismissed does not raise it again). It stages nothing and writes nothing to the
// database.
//
//     start_presence_watcher(app);  // sign-out, or the restore with nobody signed in
//     ...
//     stop_presence_watcher(app);   // sign-in; at most task_stop_timeout
//
// Only files the drop folder's path rules accept are counted, also when the watcher reports them; a
// counted file that goes away leaves the count at the next burst or scan. The sign-in empties the sets. A burst of reports is
// handled 0.3 s after its last report (never more than 2 s after its first); the whole folder is
// scanned at start, every 60 s and after the event queue overflowed. A watcher that cannot be built
// is tried again at every rescan tick.
//
// Ownership: the running watcher is recorded in `presence_watcher_slot` of DocumentDropRuntimeState
// (its stop signal and task). Starting twice publishes twice and runs one task.
//
// Threading: the loop runs on a thread of its own; the folder watcher's callback only offers entries
// to a bounded queue (256), a full one turns into a full rescan. The database lock is taken per path,
// the window record's lock only while the sets change; neither is held across the tray publication or
// the window show. The slot's lock is never held while the task is started or waited for.
#include <filesystem>
#include <optional>
#include <vector>

#include "app.hpp"
#include "document_drop/runtime/state.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

// Starts the watcher when it should run (nobody signed in, monitoring on for some tenant of this
// device), stops it otherwise, and publishes the signed-out tray state. Errors (Internal unless said):
// the stop's, the monitoring check's, "Document Drop layout unavailable", the first full scan's (no
// watcher runs then), "presence watcher lock poisoned", the tray publication's.
AppResult<void> start_presence_watcher(AppHandle& app);

// Stops the recorded watcher, if any, and forgets it; waits at most `task_stop_timeout` for its task
// (which then ends on its own at its next wait). Error only "presence watcher lock poisoned".
AppResult<void> stop_presence_watcher(AppHandle& app);

// The signed-in tenant's scope, or none when nobody usable is signed in (the reason is dropped).
std::optional<TenantScope> active_tenant_identity(AppHandle& app);

// Whether any tenant of this device (the `device_id` of "auth.dat") has monitoring on. Errors: Store
// with the store's text when "auth.dat" cannot be opened; Internal "Document Drop persistence state
// missing" / "Document Drop persistence unavailable". A missing device id, a poisoned database lock or
// a failed count answer false.
AppResult<bool> monitoring_enabled_on_device(AppHandle& app);

// The layout, or Internal "Document Drop layout unavailable".
AppResult<DocumentDropLayout> require_drop_folder_layout(const std::optional<DocumentDropLayout>& layout);

// A full scan of the managed drop folder (only candidates the path rules accept), counted.
// Error: Internal "presence reconcile scan failed: {}" when the folder cannot be listed, or the count's.
AppResult<void> reconcile_presence_folder(AppHandle& app, const DocumentDropLayout& layout);

// Counts each path that is a pending unclaimed arrival, publishes the tray when one was, and shows the
// sign-in prompt with the total when one of them is new. Error: Internal "Document Drop persistence
// unavailable", the publication's or the show's.
AppResult<void> scan_presence_arrivals(AppHandle& app, const std::vector<std::filesystem::path>& paths);

// Drops the counted arrivals whose files are gone and publishes the tray when one was.
AppResult<void> forget_vanished_arrivals(AppHandle& app);

// The paths of one settled burst: each is replaced by the candidate files at or below it (a file the
// path rules refuse, or a path gone, gives nothing), then counted; counted files that are gone leave
// the count.
AppResult<void> handle_presence_paths(AppHandle& app, const DocumentDropLayout& layout,
                                      const std::vector<std::filesystem::path>& paths);

}  // namespace lumenook_desktop_lib::document_drop::runtime
