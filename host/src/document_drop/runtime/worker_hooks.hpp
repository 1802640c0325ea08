#pragma once
// What the two Document Drop workers run besides their own loops: the sync worker's body, the two
// hand-off reconcilers of the maintenance cycle and the maintenance cycle's folder passes (folder
// organisation, retention); and how the lifecycles start and stop the presence watcher. The runtime record
// holds one set; start-up fills it with the host's own routines, a test with recording ones. An empty hook
// does nothing: an empty sync worker only waits for its stop, an empty reconciler succeeds.
//
// Ownership: set once, before the first worker starts, and only read afterwards.
// Threading: the sync worker body runs on its worker's thread; the reconcilers on the maintenance
// worker's thread; the folder passes on the runtime's blocking pool, one at a time, while the
// maintenance worker waits for them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/ids.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/state.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

// What the sync worker is started with.
struct SyncWorkerStart {
    AppHandle* app = nullptr;
    db::DocumentDropConnection database;
    // Passwords the user gave for encrypted PDFs, by logical document id.
    std::shared_ptr<Guarded<std::map<Uuid, std::string>>> encrypted_pdf_passwords;
    // The signed-in tenant, resolved anew at each call (nobody signed in: the resolution's error).
    std::function<AppResult<persistence::TenantScope>()> current_tenant;
    std::shared_ptr<Signal> wake;
    std::shared_ptr<Signal> stop;  // the body returns once it sees it
};

// What one maintenance cycle hands its steps: the tenant resolved at the cycle's start and the
// cycle's time, taken once.
struct MaintenanceCycle {
    AppHandle* app = nullptr;
    db::DocumentDropConnection database;
    DocumentDropLayout layout;
    persistence::TenantScope tenant;
    std::uint64_t now_ms = 0;  // milliseconds since 1970
};

struct ExistingClientDestination {
    std::string client_id;
    std::uint16_t tax_year = 0;
};

// A hook's failure is its text; the maintenance cycle drops it and goes on.
using HookStatus = tl::expected<void, std::string>;

struct DocumentDropWorkerHooks {
    std::function<void(SyncWorkerStart)> sync_worker;
    // A handed-off new-client batch, with its upload session.
    std::function<HookStatus(const MaintenanceCycle&, const Uuid& batch, const Uuid& session)>
        reconcile_new_client_batch;
    // A syncing existing-client batch whose operations have all succeeded, with its destination.
    std::function<HookStatus(const MaintenanceCycle&, const Uuid& batch, const ExistingClientDestination&)>
        reconcile_existing_client_batch;
    // Run in order after the reconciles; a pass that throws is dropped and the next one runs.
    std::vector<std::function<void(const MaintenanceCycle&)>> folder_passes;
};

// Starting and stopping the signed-out presence watcher, as the lifecycles do it. Empty: nothing to do.
struct PresenceWatcherHooks {
    std::function<AppResult<void>(AppHandle&)> start;
    std::function<AppResult<void>(AppHandle&)> stop;
};

}  // namespace lumenook_desktop_lib::document_drop::runtime
