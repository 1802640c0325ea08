#include "document_drop/runtime/supervisor.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>

#include <fmt/format.h>

#include <common/random.hpp>

#include "document_drop/companion/announce.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/ingest/engine.hpp"
#include "document_drop/ingest/staging.hpp"
#include "document_drop/runtime/pending_arrivals.hpp"
#include "document_drop/runtime/watch_queue.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

namespace fs = std::filesystem;

namespace {

// Runs a step on the blocking pool and waits for it; a job that threw becomes the join failure.
template <class F>
auto on_blocking_pool(AppHandle& app, F&& job) -> tl::expected<std::invoke_result_t<F>, std::string> {
    try {
        return app.runtime().run_blocking(std::forward<F>(job)).get();
    } catch (const std::exception& e) {
        return tl::unexpected(std::string(e.what()));
    } catch (...) {
        return tl::unexpected(std::string("unknown failure"));
    }
}

struct PassResult {
    Notices notices;
    IngestStatus status;
};

tl::expected<PassResult, std::string> reconcile_on_blocking_pool(AppHandle& app,
                                                                const std::shared_ptr<SupervisorContext>& context) {
    return on_blocking_pool(app, [context] {
        PassResult result;
        result.status = ingest::reconcile_drop_folder(*context, result.notices);
        return result;
    });
}

// Announces what a pass changed; a window that cannot be shown is no failed pass.
void announce_pass(AppHandle& app, Notices notices) {
    if (auto announced = companion::announce_batch_changes(app, std::move(notices)); !announced)
        supervisor_log.warn({{"err", announced.error().display()}}, "Document Drop supervisor: announcing a pass failed");
}

IngestError join_failure(const std::string& what) { return IngestError::io(fmt::format("supervisor join failed: {}", what)); }

// Runs the full reconciliation, announces what it changed (also what it changed before an error).
IngestStatus rescan_drop_folder(AppHandle& app, const std::shared_ptr<SupervisorContext>& context) {
    auto pass = reconcile_on_blocking_pool(app, context);
    if (!pass) return tl::unexpected(join_failure(pass.error()));
    announce_pass(app, std::move(pass->notices));
    return pass->status;
}

// The two intake passes over a burst of reported paths, each announced.
IngestStatus flush_pending_paths(AppHandle& app, std::vector<fs::path> paths,
                                 const std::shared_ptr<SupervisorContext>& context) {
    struct FirstPass {
        ingest::PathIntake intake;
        IngestStatus status;
    };
    auto first = on_blocking_pool(app, [context, paths = std::move(paths)] {
        FirstPass result;
        result.status = ingest::expand_and_register_paths(*context, paths, result.intake);
        return result;
    });
    if (!first) return tl::unexpected(join_failure(first.error()));
    announce_pass(app, std::move(first->intake.notices));
    if (!first->status) return first->status;
    auto second = on_blocking_pool(app, [context, candidates = std::move(first->intake.candidates),
                                         removed = std::move(first->intake.removed)] {
        PassResult result;
        result.status = ingest::process_expanded_paths(*context, candidates, removed, result.notices);
        return result;
    });
    if (!second) return tl::unexpected(join_failure(second.error()));
    announce_pass(app, std::move(second->notices));
    return second->status;
}

AppError runtime_lock_poisoned() { return AppError::internal("Document Drop runtime lock poisoned"); }

// What the loop is handed at start.
struct LoopSettings {
    Duration quiet_period;
    Duration max_delay;
    Duration rescan_interval;
    Duration restart_delay;
    Duration retry_delay;
};

// The tray and the window show the conditions; the refresh reads them from the runtime record.
void refresh_tray(AppHandle& app) {
    if (auto refreshed = companion::refresh_tray_after_batch_change(app); !refreshed)
        supervisor_log.warn({{"err", refreshed.error().display()}}, "Document Drop supervisor: tray refresh failed");
}

class SupervisorLoop {
public:
    SupervisorLoop(AppHandle& app, std::shared_ptr<SupervisorContext> context,
                   std::shared_ptr<platform::FolderWatcher> watcher_factory, LoopSettings settings,
                   std::shared_ptr<WatchQueue> queue, std::shared_ptr<std::atomic<bool>> rescan_needed,
                   std::shared_ptr<Guarded<bool>> paused, std::shared_ptr<Signal> resumed, std::shared_ptr<Signal> stop,
                   std::uint64_t resumed_seen, std::shared_ptr<Guarded<IntakeConditions>> conditions)
        : app_(app), clock_(app.clock()), context_(std::move(context)), watcher_factory_(std::move(watcher_factory)),
          settings_(settings), queue_(std::move(queue)), rescan_needed_(std::move(rescan_needed)),
          paused_(std::move(paused)), resumed_(std::move(resumed)), stop_(std::move(stop)),
          resumed_seen_(resumed_seen), conditions_(std::move(conditions)), random_(seed()) {}

    // `first` is how the scan at start ended.
    void run(const IngestStatus& first) {
        const auto stop_listener = stop_->add_listener([queue = queue_] { queue->wake(); });
        const auto resume_listener = resumed_->add_listener([queue = queue_] { queue->wake(); });
        next_tick_ = clock_.now();  // the first tick comes at once: files that came before the watch
        note_pass(first);
        if (!folder_unavailable_) watcher_ = create_watcher("watcher_start_failed");
        for (;;) {
            // Reports were lost to a full queue: the scan runs also while paused.
            if (rescan_needed_->exchange(false)) rescan(/*even_paused=*/true);
            if (!step()) break;
        }
        watcher_.reset();  // no callback after this
        stop_->remove_listener(stop_listener);
        resumed_->remove_listener(resume_listener);
    }

private:
    enum Event : std::size_t {
        Stop,
        QueueEntry,
        QueueClosed,
        QuietDeadline,
        BurstDeadline,
        PeriodTick,
        Resumed,
        RetryDeadline,
        kEventCount
    };

    static std::uint32_t seed() {
        const auto bytes = lumenook::common::random_bytes(4);
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
               std::uint32_t(bytes[3]) << 24;
    }

    bool paused() { return is_monitoring_paused(*paused_); }

    // The watch of the drop folder; none when it cannot be made (logged with `failure_code`, at debug
    // level for the retries of a blind supervisor).
    std::unique_ptr<platform::FolderWatch> create_watcher(std::string_view failure_code, bool retry = false) {
        auto watch =
            watcher_factory_->watch_recursive(context_->drop_folder(), watch_queue_callback(queue_, rescan_needed_));
        if (!watch) {
            queue_->forget_sender();  // the callback went with the failed attempt: no closing
            const logging::Fields fields{{"code", failure_code}, {"err", watch.error().debug()}};
            if (retry) supervisor_log.debug(fields, "Document Drop watcher still unavailable");
            else supervisor_log.warn(fields, "Document Drop watcher unavailable");
            return nullptr;
        }
        return std::move(*watch);
    }

    // Waits for the first ready event (looking from a random one on) and handles it; false once stopped.
    bool step() {
        std::array<bool, kEventCount> ready{};
        WatchQueue::Entry entry;
        {
            std::unique_lock lock(queue_->mu);
            for (;;) {
                const auto now = clock_.now();
                // A scan asked for by a full queue comes first, at the top of the next iteration.
                if (rescan_needed_->load()) return true;
                ready = {stop_->raised(),
                         !queue_->entries.empty(),
                         queue_->closed && queue_->entries.empty(),
                         pending_.quiet_deadline && now >= *pending_.quiet_deadline,
                         pending_.burst_deadline && now >= *pending_.burst_deadline,
                         now >= next_tick_,
                         resumed_->generation() != resumed_seen_,
                         retry_at_ && now >= *retry_at_};
                if (std::find(ready.begin(), ready.end(), true) != ready.end()) break;
                SteadyTime deadline = pending_.next_deadline(next_tick_);
                if (retry_at_ && *retry_at_ < deadline) deadline = *retry_at_;
                clock_.wait_until(lock, queue_->cv, deadline, [&] {
                    return stop_->raised() || !queue_->entries.empty() || queue_->closed || rescan_needed_->load() ||
                           resumed_->generation() != resumed_seen_ || clock_.now() >= deadline;
                });
            }
            const std::size_t chosen = choose_ready_event(ready, random_);
            ready = {};
            ready[chosen] = true;
            if (chosen == QueueEntry) {
                entry = std::move(queue_->entries.front());
                queue_->entries.pop_front();
            }
        }

        if (ready[Stop]) {
            (void)stop_->try_take();
            return false;
        }
        if (ready[QueueEntry]) {
            if (!entry) {
                supervisor_log.warn({{"code", "watcher_error"}}, "Document Drop watcher failed");
                restart();
            } else if (!paused() && !folder_unavailable_) {
                pending_.add(*entry, clock_.now(), settings_.quiet_period, settings_.max_delay);
            }
        } else if (ready[QueueClosed]) {
            supervisor_log.warn({{"code", "watcher_channel_closed"}}, "Document Drop watcher stopped reporting");
            restart();
        } else if (ready[QuietDeadline] || ready[BurstDeadline]) {
            if (ready[BurstDeadline] && clock_.now() < *pending_.burst_deadline) return true;
            if (paused()) {
                pending_.clear();
            } else if (auto paths = pending_.take(); !paths.empty()) {
                note_pass(flush_pending_paths(app_, std::move(paths), context_));
            }
        } else if (ready[PeriodTick]) {
            next_tick_ += settings_.rescan_interval;  // missed ticks come one after another
            // A blind supervisor tries again every period instead of staying blind.
            if (!watcher_ && !folder_unavailable_) watcher_ = create_watcher("watcher_restart_failed", /*retry=*/true);
            rescan();
        } else if (ready[Resumed]) {
            resumed_seen_ = resumed_->generation();
            if (!paused()) {
                pending_.clear();
                rescan();
            }
        } else if (ready[RetryDeadline]) {
            retry_at_.reset();
            rescan();
        }
        return true;
    }

    // The watch is dropped by the loop itself: that closes nothing.
    void drop_watcher() {
        watcher_.reset();
        queue_->forget_sender();
    }

    // After a watcher error or a closed queue. Reports may have been lost, so its scan runs also while
    // paused.
    void restart() {
        pending_.clear();
        drop_watcher();
        // The pause before the rebuild ends early for a stop.
        {
            std::unique_lock lock(queue_->mu);
            const auto deadline = clock_.now() + settings_.restart_delay;
            clock_.wait_until(lock, queue_->cv, deadline, [&] { return stop_->raised(); });
        }
        if (stop_->raised()) return;
        // A watcher fails when its folder goes: the rescan finds out and keeps the rows.
        if (drop_folder_state(*context_->fs, context_->drop_folder()) == DropFolderState::Available)
            watcher_ = create_watcher("watcher_restart_failed");
        rescan(/*even_paused=*/true);
    }

    // While paused only the scans that make up for lost reports run (a watcher restart, a full queue).
    void rescan(bool even_paused = false) {
        if (paused() && !even_paused) return;
        note_pass(rescan_drop_folder(app_, context_));
    }

    // Takes the pass's outcome into the conditions: a drop folder that went or came back, a disk that
    // filled or has room again, a failure to retry. The tray and the window hear of every change.
    void note_pass(const IngestStatus& status) {
        IntakeConditions now = current_conditions();
        if (auto skipped = context_->skipped.lock()) now.skipped = **skipped;
        const bool unavailable =
            !status && std::holds_alternative<IngestError::FolderUnavailable>(status.error().value);
        const bool no_space = !status && status.error().out_of_space();

        if (unavailable && !folder_unavailable_) {
            supervisor_log.warn({{"code", "folder_unavailable"}},
                                "Document Drop folder unavailable; its files are kept until it returns");
            drop_watcher();
            pending_.clear();
        } else if (!unavailable && folder_unavailable_) {
            supervisor_log.info("Document Drop folder available again");
            if (!watcher_) watcher_ = create_watcher("watcher_restart_failed");
        }
        folder_unavailable_ = unavailable;
        now.folder_unavailable = unavailable;

        if (no_space && !now.disk_full) {
            supervisor_log.warn({{"code", "disk_full"}}, "Document Drop cannot take files in: the disk is full");
        } else if (status && now.disk_full) {
            supervisor_log.info("Document Drop has room again");
        }
        if (no_space) now.disk_full = true;
        else if (status) now.disk_full = false;

        if (status) {
            failed_delay_ = Duration::zero();
        } else if (unavailable || no_space) {
            // Looked at again soon: the folder's return or freed room is taken up at once.
            retry_at_ = clock_.now() + settings_.retry_delay;
        } else {
            failed_delay_ = failed_delay_ == Duration::zero() ? settings_.retry_delay
                                                              : std::min(failed_delay_ * 2, settings_.rescan_interval);
            supervisor_log.warn({{"code", "pass_failed"}, {"err", status.error().display()},
                                 {"retry_ms", std::chrono::duration_cast<std::chrono::milliseconds>(failed_delay_).count()}},
                                "Document Drop pass failed; it is tried again");
            retry_at_ = clock_.now() + failed_delay_;
        }
        publish(std::move(now));
    }

    IntakeConditions current_conditions() {
        auto guard = conditions_->lock();
        return guard ? **guard : IntakeConditions{};
    }

    void publish(IntakeConditions conditions) {
        {
            auto guard = conditions_->lock();
            if (!guard || **guard == conditions) return;
            // Only how many: a file's name may be a taxpayer's.
            if (conditions.skipped != (*guard)->skipped && conditions.skipped.total > 0)
                supervisor_log.info({{"count", conditions.skipped.total}}, "Document Drop left files out");
            **guard = std::move(conditions);
        }
        refresh_tray(app_);
    }

    AppHandle& app_;
    lumenook::common::Clock& clock_;
    std::shared_ptr<SupervisorContext> context_;
    std::shared_ptr<platform::FolderWatcher> watcher_factory_;
    LoopSettings settings_;
    std::shared_ptr<WatchQueue> queue_;
    std::shared_ptr<std::atomic<bool>> rescan_needed_;
    std::shared_ptr<Guarded<bool>> paused_;
    std::shared_ptr<Signal> resumed_;
    std::shared_ptr<Signal> stop_;
    std::uint64_t resumed_seen_;
    std::shared_ptr<Guarded<IntakeConditions>> conditions_;
    std::minstd_rand random_;

    std::unique_ptr<platform::FolderWatch> watcher_;
    PendingArrivals pending_;
    SteadyTime next_tick_{};
    bool folder_unavailable_ = false;
    std::optional<SteadyTime> retry_at_;  // when a pass that could not run is tried again
    Duration failed_delay_{};             // the wait after the last failed pass; zero after a good one
};

}  // namespace

bool awaits_missing_drop_folder(platform::FileSystem& fs, const DocumentDropLayout& layout,
                                const db::DocumentDropConnection& database, const TenantScope& tenant) {
    if (drop_folder_state(fs, layout.managed_folder) != DropFolderState::Missing) return false;
    auto guard = database->lock();
    if (!guard) return true;  // unknown: no empty folder is made over them
    auto files = ingest::list_local_files_in_states(
        **guard, tenant,
        {persistence::FileState::Detected, persistence::FileState::Stabilizing, persistence::FileState::Staged,
         persistence::FileState::DuplicateWarning, persistence::FileState::NeedsAttention});
    return !files || !files->empty();
}

AppResult<void> start_document_drop_supervisor(AppHandle& app, const TenantScope& tenant,
                                               const DocumentDropLayout& layout,
                                               const db::DocumentDropConnection& database) {
    auto& state = runtime_state(app);
    std::unique_lock control(state.supervisor_control);
    set_monitoring_paused_flag(*state.monitoring_paused_flag, false);
    {
        auto slot = state.supervisor_slot.lock();
        if (!slot) return tl::unexpected(runtime_lock_poisoned());
        if ((*slot)->task) {
            supervisor_log.info("Document Drop supervisor already running");
            return {};
        }
    }

    auto context = std::make_shared<SupervisorContext>();
    context->layout = layout;
    context->tenant = tenant;
    context->database = database;
    context->fs = state.file_system;
    context->clock = app.runtime().clock_ptr();

    // A drop folder that is waited for is not made again empty.
    const auto made = awaits_missing_drop_folder(*state.file_system, layout, database, tenant)
                          ? db::ensure_document_drop_data_dirs(*state.file_system, layout.paths)
                          : ensure_document_drop_folders(*state.file_system, layout);
    if (!made) return tl::unexpected(ingest_error_to_app_error(IngestError::io(made.error())));
    if (auto conditions = state.intake_conditions->lock()) **conditions = IntakeConditions{};
    ingest::remove_abandoned_staging_files(*context);
    auto first = reconcile_on_blocking_pool(app, context);
    IngestStatus first_status;
    Notices first_notices;
    if (!first) {
        first_status = tl::unexpected(join_failure(first.error()));
    } else {
        first_status = std::move(first->status);
        first_notices = std::move(first->notices);
    }

    auto stop = std::make_shared<Signal>();
    auto queue = std::make_shared<WatchQueue>(state.watcher_event_capacity);
    auto rescan_needed = new_rescan_flag();
    const LoopSettings settings{state.watcher_quiet_period, state.watcher_max_delay, state.watcher_rescan_interval,
                                state.watcher_restart_delay, state.pass_retry_delay};
    // A first scan that failed is no failed start: the loop says why and tries again.
    auto task = TaskHandle::spawn([&app, context, watcher = state.folder_watcher, settings, queue, rescan_needed,
                                   paused = state.monitoring_paused_flag, resumed = state.monitoring_resumed, stop,
                                   resumed_seen = state.monitoring_resumed->generation(),
                                   conditions = state.intake_conditions, first_status] {
        SupervisorLoop(app, context, watcher, settings, queue, rescan_needed, paused, resumed, stop, resumed_seen,
                       conditions)
            .run(first_status);
    });
    {
        auto slot = state.supervisor_slot.lock();
        if (!slot) {
            // It cannot be recorded, so nothing could stop it later: it is stopped now.
            stop->notify_one();
            context->cancel.request_stop();
            return tl::unexpected(runtime_lock_poisoned());
        }
        **slot = SupervisorSlot{context, stop, std::move(task)};
    }
    control.unlock();
    // The supervisor runs from here on, whatever the announcement answers.
    return companion::announce_batch_changes(app, std::move(first_notices));
}

bool document_drop_supervisor_running(AppHandle& app) {
    auto slot = runtime_state(app).supervisor_slot.lock();
    return slot && (*slot)->task.has_value();
}

AppResult<void> stop_document_drop_supervisor(AppHandle& app) {
    auto& state = runtime_state(app);
    std::lock_guard control(state.supervisor_control);
    SupervisorSlot taken;
    {
        auto slot = state.supervisor_slot.lock();
        if (!slot) return tl::unexpected(runtime_lock_poisoned());
        taken = std::exchange(**slot, SupervisorSlot{});
    }
    if (taken.stop) taken.stop->notify_one();
    if (taken.context) taken.context->cancel.request_stop();
    if (taken.task) (void)wait_for_task_with_timeout(std::move(*taken.task), app.clock(), state.task_stop_timeout);
    // What the stopped supervisor saw no longer holds.
    if (taken.task) {
        if (auto conditions = state.intake_conditions->lock()) **conditions = IntakeConditions{};
    }
    return {};
}

}  // namespace lumenook_desktop_lib::document_drop::runtime
