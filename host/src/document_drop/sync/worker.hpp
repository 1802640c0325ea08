#pragma once
// The one background task that carries confirmed Document Drop batches to the back end: it claims one
// runnable operation of the signed-in tenant at a time (create a session, upload a file, finalize;
// or upload a file into an existing client), sends it through the back-end client, records the
// attempt, and moves the operation, its file and its batch on by the outcome: success, a retry after
// 2, 4, 8, 16 s (the fifth retryable answer raises a sync issue), a sync issue that needs the user, or
// an ambiguous outcome, reconciled and repeated under the same idempotency key. Every visible change
// is announced to the page.
//
//     SyncWorker worker(std::move(context));
//     worker.run();                     // the task body: cycles until the stop signal
//     worker.run_cycle();               // one cycle without its waits (tests)
//
// An operation that fails for a reason of its own (an unreadable staged copy, a reply that does not
// read, a store failure) is abandoned: it stays claimed until its lease ends and is tried again; the
// fifth abandon of one operation fails it and raises the batch's outbox_incomplete issue.
//
// Ownership: the worker owns its context; the backend, the password map and the signals are shared.
// Threading: one worker per application, on its own thread. The database mutex is taken for each short
// group of statements and never held across a request, a wait or an announcement.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <common/clock.hpp>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/repositories/attempt.hpp"
#include "document_drop/runtime/task.hpp"
#include "document_drop/sync/backend_client.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

using persistence::TenantScope;

// The fifth abandon of one operation fails it.
inline constexpr int kAbandonsBeforeFailure = 5;

struct SyncWorkerContext {
    AppHandle* app = nullptr;  // events and the tray; none: nothing is announced
    lumenook::common::Clock* clock = nullptr;
    db::DocumentDropConnection database;
    std::shared_ptr<DocumentDropBackend> backend;
    std::shared_ptr<repositories::PasswordMap> passwords;
    TenantContextSource tenant_source;
    std::shared_ptr<platform::FileSystem> files;
    std::filesystem::path staging_folder;
    std::shared_ptr<runtime::Signal> wake;
    std::shared_ptr<runtime::Signal> stop;  // once given, stays given
};

// What one cycle came to.
enum class SyncCycle { NoTenant, Idle, ClaimFailed, Executed };

class SyncWorker {
public:
    explicit SyncWorker(SyncWorkerContext context);

    // Until the stop signal: a pause of up to 500 ms (the stop check), a cycle, then the cycle's wait
    // (15 s for a wake when idle or signed out, 2 s after a failed claim); the stop ends every wait.
    void run();
    // The tenant, the cycle's housekeeping (claims left by an earlier worker or with an ended lease,
    // orphaned rows, short outboxes, idle cancellations), then one operation claimed and carried out.
    SyncCycle run_cycle();

private:
    using Step = tl::expected<void, std::string>;

    void housekeeping(const TenantScope& tenant, std::int64_t now_ms);
    void execute(const TenantScope& tenant, const repositories::ClaimedOperation& operation);
    Step carry_out(const TenantScope& tenant, const repositories::ClaimedOperation& operation);
    void abandon(const TenantScope& tenant, const repositories::ClaimedOperation& operation, const std::string& why);
    // Waits up to `timeout` for the stop (true) or, when `for_wake`, a wake (taken).
    bool wait(std::chrono::milliseconds timeout, bool for_wake);

    SyncWorkerContext context_;
    std::int64_t started_ms_ = 0;
    std::optional<TenantScope> released_for_;  // the tenant whose earlier claims were released
    std::map<Uuid, int> abandons_;
    std::mutex wait_mu_;
    std::condition_variable_any wait_cv_;
};

// The task body started by the runtime's workers.
void run_document_drop_sync_worker(SyncWorkerContext context);

}  // namespace lumenook_desktop_lib::document_drop::sync
