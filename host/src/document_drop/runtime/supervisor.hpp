#pragma once
// The drop-folder supervisor: while a tenant is signed in and monitoring is on, one supervisor watches
// the managed drop folder recursively, gathers the paths its watcher reports, waits for a burst to
// settle (0.3 s after the last report, never more than 2 s after the first), hands the settled paths
// to the intake's two passes, runs a full reconciliation at start, every 60 s and when it is woken,
// rebuilds a failed watcher (a blind one is retried at every period tick), and announces every batch
// change the intake reports.
//
//     start_document_drop_supervisor(app, tenant, layout, database);  // first scan, then the task
//     ...
//     stop_document_drop_supervisor(app);  // at most 5 s; the task stages nothing more afterwards
//
// Ownership: the running supervisor is recorded in `supervisor_slot` of DocumentDropRuntimeState
// (its context, stop signal and task). Starting and stopping are serialised: two overlapping starts
// run one supervisor.
//
// Threading: the loop runs on a thread of its own and runs each scan and pass as a job on the
// runtime's blocking pool, one at a time, waiting for it. The watcher's callback only offers entries
// to a bounded queue (256); a full queue turns into a full rescan. A watcher that reports an error, or
// whose queue closes ("watcher_channel_closed"), is rebuilt after 2 s and followed by a full rescan. A
// pause takes effect at the next event: while paused, reports are dropped and there are no flushes and
// no periodic or wake-up scans; the scans that make up for lost reports (after a full queue or a
// rebuild) still run. A resume that comes while the loop is busy is kept for its next wait. The stop
// raises the context's cancel flag, which the intake checks between files and in its waits.
#include <string_view>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/runtime/state.hpp"
#include "error.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

inline constexpr std::string_view kSupervisorLogTarget = "lumenook_desktop_lib::document_drop::runtime::supervisor";
// The supervisor's logger, which the lifecycle's restore of monitoring at start-up writes to as well.
inline const logging::Logger supervisor_log{kSupervisorLogTarget};

// Clears the paused flag; starts a supervisor unless one is recorded ("Document Drop supervisor
// already running", success); announces the changes of its first scan and answers that announcement's
// error, if any: the supervisor is recorded and runs then (`document_drop_supervisor_running`). A
// first scan that fails does not keep the supervisor from running: it tries again (see below). Errors
// that leave nothing recorded or started (Internal): "Document Drop runtime lock poisoned", "io error:
// {}" when the folders cannot be made.
//
// What keeps files from being taken in is kept in the runtime record's `intake_conditions` (reset at
// every start and stop), logged once when it begins and when it ends, and told to the tray:
// - the drop folder missing, or something else in its place ("folder_unavailable"): its rows stay as
//   they are, the watch is dropped, the folder is looked for every `pass_retry_delay`, and when it is
//   back the watch is made again and the folder scanned;
// - no room for a copy or a row ("disk_full"): the pass is tried again every `pass_retry_delay`, so
//   the files dropped meanwhile are taken in as soon as there is room;
// - any other failed pass is tried again after `pass_retry_delay`, doubling up to the rescan interval;
// - what the last full scan left out (names that are not text, folders too deep, hidden names).
AppResult<void> start_document_drop_supervisor(AppHandle& app, const TenantScope& tenant,
                                               const DocumentDropLayout& layout,
                                               const db::DocumentDropConnection& database);

// Whether a missing drop folder is waited for rather than made again: files that were in it still wait
// for review, and a new empty folder would have them all taken as withdrawn.
bool awaits_missing_drop_folder(platform::FileSystem& fs, const DocumentDropLayout& layout,
                                const db::DocumentDropConnection& database, const TenantScope& tenant);

// Whether a supervisor is recorded (it runs until it is stopped).
bool document_drop_supervisor_running(AppHandle& app);

// Stops the recorded supervisor, if any, and forgets it; waits at most `task_stop_timeout` for its
// task (which then ends on its own). Error only for a poisoned slot lock.
AppResult<void> stop_document_drop_supervisor(AppHandle& app);

}  // namespace lumenook_desktop_lib::document_drop::runtime
