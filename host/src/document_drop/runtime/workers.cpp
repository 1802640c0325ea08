#include "document_drop/runtime/workers.hpp"

#include <array>
#include <charconv>
#include <condition_variable>
#include <random>
#include <utility>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/random.hpp>

#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

namespace {

const logging::Logger workers_log{"lumenook_desktop_lib::document_drop::runtime::workers"};

using persistence::LifecycleError;
using persistence::StoreResult;
using persistence::TenantScope;

AppError internal(std::string_view message) { return AppError::internal(std::string(message)); }

// The signed 64-bit whole number the text spells (optional sign, digits only), or none.
std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

// More than the window before `now_ms`; a time after it is recent.
bool confirmed_too_long_ago(std::int64_t confirmed_ms, std::uint64_t now_ms) {
    if (confirmed_ms >= 0 && static_cast<std::uint64_t>(confirmed_ms) >= now_ms) return false;
    const std::uint64_t age = confirmed_ms >= 0 ? now_ms - static_cast<std::uint64_t>(confirmed_ms)
                                                : now_ms + (0 - static_cast<std::uint64_t>(confirmed_ms));
    return age > kNewClientReconcileWindowMs;
}

std::uint32_t random_seed() {
    const auto bytes = lumenook::common::random_bytes(4);
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// ---- the maintenance loop ----

class MaintenanceLoop {
  public:
    MaintenanceLoop(AppHandle& app, db::DocumentDropConnection database, DocumentDropLayout layout,
                    std::shared_ptr<const DocumentDropWorkerHooks> hooks, std::shared_ptr<Signal> stop,
                    std::shared_ptr<Signal> wake)
        : app_(app),
          clock_(app.clock()),
          database_(std::move(database)),
          layout_(std::move(layout)),
          hooks_(hooks ? std::move(hooks) : std::make_shared<const DocumentDropWorkerHooks>()),
          stop_(std::move(stop)),
          wake_(std::move(wake)),
          random_(random_seed()) {}

    void run() {
        // The signals notify this loop's own condition variable, so that one wait covers both and the
        // period.
        auto notify = [this] {
            { std::lock_guard lock(mu_); }
            cv_.notify_all();
        };
        const auto stop_listener = stop_->add_listener(notify);
        const auto wake_listener = wake_->add_listener(notify);
        do cycle();
        while (wait());
        stop_->remove_listener(stop_listener);
        wake_->remove_listener(wake_listener);
    }

  private:
    void cycle() {
        auto tenant = resolve_tenant_scope(app_);
        if (!tenant) return;  // nobody usable signed in: only the wait
        MaintenanceCycle cycle{&app_, database_, layout_, std::move(*tenant), now_millis(clock_)};
        reconcile_new_client_batches(cycle);
        reconcile_existing_client_batches(cycle);
        if (!stopping()) run_folder_passes(cycle);
    }

    // A stop ends the cycle between two batches: a long backlog's reconciles (a request each) would
    // otherwise outlast the exit's wait, and the process would end with the loop still holding the
    // database.
    bool stopping() const { return stop_->raised(); }

    void reconcile_new_client_batches(const MaintenanceCycle& cycle) {
        std::vector<NewClientCandidate> candidates;
        {
            auto guard = database_->lock();
            if (!guard) return;
            auto selected = select_new_client_candidates(**guard, cycle.tenant, cycle.now_ms);
            if (!selected) return;
            candidates = std::move(*selected);
        }
        if (!hooks_->reconcile_new_client_batch) return;
        for (const auto& candidate : candidates) {
            if (stopping()) return;
            (void)hooks_->reconcile_new_client_batch(cycle, candidate.local_batch_id,
                                                     candidate.new_client_session_id);
        }
    }

    void reconcile_existing_client_batches(const MaintenanceCycle& cycle) {
        std::vector<Uuid> ids;
        {
            auto guard = database_->lock();
            if (!guard) return;
            auto selected = select_existing_client_batches(**guard, cycle.tenant);
            if (!selected) return;
            ids = std::move(*selected);
        }
        for (const auto& id : ids) {
            if (stopping()) return;
            std::optional<ExistingClientDestination> destination;
            {
                auto guard = database_->lock();
                if (!guard) return;
                auto batch = repositories::load_batch_snapshot(**guard, cycle.tenant, id);
                if (!batch) {
                    workers_log.warn({{"local_batch_id", id.to_string()}, {"err", batch.error().display()}},
                                     "Document Drop maintenance: batch skipped, it cannot be loaded");
                    continue;
                }
                auto found = require_existing_client_destination(batch->destination);
                if (!found) continue;  // this batch only: the others still get their turn
                auto succeeded = all_batch_operations_succeeded(**guard, cycle.tenant, id);
                if (!succeeded || !*succeeded) continue;
                destination = std::move(*found);
            }
            if (hooks_->reconcile_existing_client_batch)
                (void)hooks_->reconcile_existing_client_batch(cycle, id, *destination);
        }
    }

    void run_folder_passes(const MaintenanceCycle& cycle) {
        for (const auto& pass : hooks_->folder_passes) {
            if (!pass) continue;
            try {
                app_.runtime().run_blocking([&pass, &cycle] { pass(cycle); }).get();
            } catch (...) {
                // A failed pass is retried next cycle; the others still run.
            }
        }
    }

    // Waits for the stop (false), a wake or the period (true), taking whichever is ready first when
    // several are, from a random one on, so that none is preferred.
    bool wait() {
        enum Event : std::size_t { Stop, Wake, Period, kEventCount };
        const SteadyTime deadline = clock_.now() + kMaintenancePeriod;
        std::array<bool, kEventCount> ready{};
        {
            std::unique_lock lock(mu_);
            clock_.wait_until(lock, cv_, deadline, [&] { return stop_->raised() || wake_->raised(); });
            ready = {stop_->raised(), wake_->raised(), clock_.now() >= deadline};
        }
        std::size_t chosen = std::uniform_int_distribution<std::size_t>(0, kEventCount - 1)(random_);
        for (std::size_t i = 0; i < kEventCount && !ready[chosen]; ++i) chosen = (chosen + 1) % kEventCount;
        if (!ready[chosen]) return true;  // a spurious end of the wait: the period is as good as over
        if (chosen == Stop) {
            (void)stop_->try_take();
            return false;
        }
        if (chosen == Wake) (void)wake_->try_take();
        return true;
    }

    AppHandle& app_;
    Clock& clock_;
    db::DocumentDropConnection database_;
    DocumentDropLayout layout_;
    std::shared_ptr<const DocumentDropWorkerHooks> hooks_;
    std::shared_ptr<Signal> stop_;
    std::shared_ptr<Signal> wake_;
    std::minstd_rand random_;
    std::mutex mu_;
    std::condition_variable_any cv_;
};

// With no sync worker of its own, the slot's task only waits for its stop.
void idle_until_stopped(const SyncWorkerStart& start) {
    auto& clock = start.app->clock();
    while (!start.stop->wait_for(clock, std::chrono::seconds(15))) (void)start.wake->try_take();
}

// Whether the slot needs a new worker: none registered, or the registered one has ended.
tl::expected<bool, LockPoisoned> slot_needs_worker(Guarded<WorkerSlot>& slot) {
    auto guard = slot.lock();
    if (!guard) return tl::unexpected(guard.error());
    return !(*guard)->task || (*guard)->task->finished();
}

}  // namespace

// ---- selections ----

StoreResult<std::vector<NewClientCandidate>> select_new_client_candidates(db::Connection& connection,
                                                                          const TenantScope& tenant,
                                                                          std::uint64_t now_ms) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(fmt::format(
            "SELECT local_batch_id, new_client_session_id, confirmed_at FROM local_batches WHERE {} "
            "AND lifecycle_state = 'handed_off' AND destination_mode = 'new_client' "
            "AND new_client_session_id IS NOT NULL "
            "AND (destination_client_display_name IS NULL OR destination_client_display_name = '') "
            "AND COALESCE(server_session_status, '') <> 'failed' AND tenant_visibility = 'active'",
            persistence::tenant_predicate("", 1))),
        LifecycleError::sqlite);
    persistence::bind_tenant(statement, tenant, 1);
    std::vector<NewClientCandidate> out;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool row, statement.step(), LifecycleError::sqlite);
        if (!row) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto batch_text, statement.text(0), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto session_text, statement.text(1), LifecycleError::sqlite);
        LUMENOOK_ASSIGN_OR_RETURN(const auto confirmed, statement.optional_text(2), LifecycleError::sqlite);
        const auto batch = Uuid::parse(batch_text);
        const auto session = Uuid::parse(session_text);
        if (!batch || !session) {
            workers_log.warn({{"local_batch_id", batch_text}},
                             "Document Drop maintenance: batch row skipped, its ids do not read");
            continue;
        }
        if (confirmed) {
            if (const auto ms = parse_whole_number(*confirmed); ms && confirmed_too_long_ago(*ms, now_ms))
                continue;
        }
        out.push_back({*batch, *session});
    }
    return out;
}

StoreResult<std::vector<Uuid>> select_existing_client_batches(db::Connection& connection,
                                                              const TenantScope& tenant) {
    LUMENOOK_ASSIGN_OR_RETURN(
        auto statement,
        connection.prepare(
            fmt::format("SELECT local_batch_id FROM local_batches WHERE {} AND lifecycle_state = 'syncing' "
                        "AND destination_mode = 'existing_client' AND secure_handoff_complete = 0 "
                        "AND tenant_visibility = 'active'",
                        persistence::tenant_predicate("", 1))),
        LifecycleError::sqlite);
    persistence::bind_tenant(statement, tenant, 1);
    std::vector<Uuid> out;
    for (;;) {
        LUMENOOK_ASSIGN_OR_RETURN(const bool row, statement.step(), LifecycleError::sqlite);
        if (!row) break;
        LUMENOOK_ASSIGN_OR_RETURN(const auto text, statement.text(0), LifecycleError::sqlite);
        if (const auto id = Uuid::parse(text))
            out.push_back(*id);
        else
            workers_log.warn({{"local_batch_id", text}},
                             "Document Drop maintenance: batch row skipped, its id does not read");
    }
    return out;
}

StoreResult<bool> all_batch_operations_succeeded(db::Connection& connection, const TenantScope& tenant,
                                                 const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto operations,
                              repositories::list_batch_operations(connection, tenant, batch_id));
    if (operations.empty()) return false;
    for (const auto& operation : operations)
        if (operation.operation_state != persistence::OperationState::Succeeded) return false;
    return true;
}

tl::expected<ExistingClientDestination, std::string> require_existing_client_destination(
    const persistence::DestinationContext& destination) {
    const auto* existing = std::get_if<persistence::DestinationContext::ExistingClient>(&destination.value);
    if (!existing) return tl::unexpected(std::string("batch destination is not existing client"));
    return ExistingClientDestination{existing->client_id, existing->tax_year};
}

// ---- starting and stopping ----

void document_drop_maintenance_loop(AppHandle& app, db::DocumentDropConnection database,
                                    DocumentDropLayout layout,
                                    std::shared_ptr<const DocumentDropWorkerHooks> hooks,
                                    std::shared_ptr<Signal> stop, std::shared_ptr<Signal> wake) {
    MaintenanceLoop(app, std::move(database), std::move(layout), std::move(hooks), std::move(stop),
                    std::move(wake))
        .run();
}

AppResult<void> ensure_document_drop_workers(AppHandle& app, DocumentDropRuntimeState& runtime) {
    std::lock_guard control(runtime.worker_control);
    auto database = db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(database.error());
    const auto hooks =
        runtime.worker_hooks ? runtime.worker_hooks : std::make_shared<const DocumentDropWorkerHooks>();

    auto sync_needed = slot_needs_worker(*runtime.sync_worker_slot);
    if (!sync_needed) return tl::unexpected(internal("sync worker lock poisoned"));
    if (*sync_needed) {
        SyncWorkerStart start{&app,
                              *database,
                              runtime.encrypted_pdf_passwords,
                              [&app] { return resolve_tenant_scope(app); },
                              std::make_shared<Signal>(),
                              std::make_shared<Signal>()};
        auto task = TaskHandle::spawn([hooks, start] {
            if (hooks->sync_worker)
                hooks->sync_worker(start);
            else
                idle_until_stopped(start);
        });
        auto slot = runtime.sync_worker_slot->lock();
        if (!slot) {
            // Nothing could stop it later, so it stops now.
            start.stop->notify_one();
            return tl::unexpected(internal("sync worker lock poisoned"));
        }
        **slot = WorkerSlot{start.stop, start.wake, std::move(task)};
    }

    auto layout = resolve_managed_drop_folder();
    if (!layout) return tl::unexpected(internal("Document Drop layout unavailable"));
    auto maintenance_needed = slot_needs_worker(*runtime.maintenance_worker_slot);
    if (!maintenance_needed) return tl::unexpected(internal("maintenance worker lock poisoned"));
    if (*maintenance_needed) {
        auto stop = std::make_shared<Signal>();
        auto wake = std::make_shared<Signal>();
        auto task = TaskHandle::spawn([&app, database = *database, layout = *layout, hooks, stop, wake] {
            document_drop_maintenance_loop(app, database, layout, hooks, stop, wake);
        });
        auto slot = runtime.maintenance_worker_slot->lock();
        if (!slot) {
            stop->notify_one();
            return tl::unexpected(internal("maintenance worker lock poisoned"));
        }
        **slot = WorkerSlot{stop, wake, std::move(task)};
    }
    return {};
}

void shutdown_document_drop_workers(DocumentDropRuntimeState& runtime, Clock& clock) {
    std::lock_guard control(runtime.worker_control);
    for (auto* slot : {runtime.sync_worker_slot.get(), runtime.maintenance_worker_slot.get()}) {
        WorkerSlot taken;
        {
            auto guard = slot->lock();
            if (!guard) return;
            taken = std::exchange(**guard, WorkerSlot{});
        }
        if (!taken.stop || !taken.task) continue;
        taken.stop->notify_one();
        // A worker that does not end in time runs on detached; the process ends soon after.
        (void)wait_for_task_with_timeout(std::move(*taken.task), clock, kWorkerExitTimeout);
    }
}

}  // namespace lumenook_desktop_lib::document_drop::runtime
