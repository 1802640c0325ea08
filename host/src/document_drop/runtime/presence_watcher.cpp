#include "document_drop/runtime/presence_watcher.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>

#include <fmt/format.h>

#include <common/random.hpp>

#include "auth_storage.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/companion/window.hpp"
#include "document_drop/ingest/engine.hpp"
#include "document_drop/runtime/pending_arrivals.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "document_drop/runtime/watch_queue.hpp"
#include "logging/logging.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

namespace fs = std::filesystem;

namespace {

const logging::Logger presence_log{"lumenook_desktop_lib::document_drop::runtime::presence_watcher"};

AppError slot_poisoned() { return AppError::internal("presence watcher lock poisoned"); }

// Whether nobody's row or active claim holds the path; none when that cannot be told.
std::optional<bool> is_pending_unclaimed(const db::DocumentDropConnection& database, std::string_view text) {
    auto guard = database->lock();
    if (!guard) return std::nullopt;
    auto owner = persistence::find_file_tenant_by_source_path(**guard, text);
    if (!owner) return std::nullopt;
    if (*owner) return false;
    auto claimed = persistence::has_active_inbox_claim(**guard, text);
    if (!claimed) return std::nullopt;
    return !*claimed;
}

struct PresenceSettings {
    Duration quiet_period;
    Duration max_delay;
    Duration rescan_interval;
    Duration restart_delay;
};

class PresenceLoop {
public:
    PresenceLoop(AppHandle& app, DocumentDropLayout layout, std::shared_ptr<platform::FolderWatcher> watcher_factory,
                 PresenceSettings settings, std::shared_ptr<WatchQueue> queue,
                 std::shared_ptr<std::atomic<bool>> rescan_needed, std::shared_ptr<Signal> stop)
        : app_(app), clock_(app.clock()), layout_(std::move(layout)), watcher_factory_(std::move(watcher_factory)),
          settings_(settings), queue_(std::move(queue)), rescan_needed_(std::move(rescan_needed)),
          stop_(std::move(stop)), random_(seed()) {}

    void run() {
        const auto stop_listener = stop_->add_listener([queue = queue_] { queue->wake(); });
        next_tick_ = clock_.now();  // the first tick comes at once
        watcher_ = create_watcher("presence_watcher_start_failed");
        for (;;) {
            if (active_tenant_identity(app_)) break;
            if (rescan_needed_->exchange(false)) (void)reconcile_presence_folder(app_, layout_);
            if (!step()) break;
        }
        watcher_.reset();  // no callback after this
        stop_->remove_listener(stop_listener);
    }

private:
    enum Event : std::size_t { Stop, QueueEntry, QuietDeadline, BurstDeadline, PeriodTick, kEventCount };

    static std::uint32_t seed() {
        const auto bytes = lumenook::common::random_bytes(4);
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
               std::uint32_t(bytes[3]) << 24;
    }

    // The watch of the drop folder; none when it cannot be made (a warning with `failure_code`; the
    // retries of a blind watcher at each tick only at debug level).
    std::unique_ptr<platform::FolderWatch> create_watcher(std::string_view failure_code, bool retry = false) {
        auto watch = watcher_factory_->watch_recursive(layout_.managed_folder, watch_queue_callback(queue_, rescan_needed_));
        if (!watch) {
            const logging::Fields fields{{"code", failure_code}, {"err", watch.error().debug()}};
            if (retry) presence_log.debug(fields, "Document Drop presence watcher still unavailable");
            else presence_log.warn(fields, "Document Drop presence watcher unavailable");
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
                ready = {stop_->raised(), !queue_->entries.empty(), pending_.quiet_deadline && now >= *pending_.quiet_deadline,
                         pending_.burst_deadline && now >= *pending_.burst_deadline, now >= next_tick_};
                if (std::find(ready.begin(), ready.end(), true) != ready.end()) break;
                const SteadyTime deadline = pending_.next_deadline(next_tick_);
                clock_.wait_until(lock, queue_->cv, deadline, [&] {
                    return stop_->raised() || !queue_->entries.empty() || clock_.now() >= deadline;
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
                restart();
                return true;
            }
            pending_.add(*entry, clock_.now(), settings_.quiet_period, settings_.max_delay);
        } else if (ready[QuietDeadline] || ready[BurstDeadline]) {
            const auto paths = pending_.take();
            if (!paths.empty()) (void)handle_presence_paths(app_, layout_, paths);
        } else if (ready[PeriodTick]) {
            next_tick_ += settings_.rescan_interval;
            // A blind watcher tries again every period instead of staying blind.
            if (!watcher_) watcher_ = create_watcher("presence_watcher_restart_failed", /*retry=*/true);
            (void)reconcile_presence_folder(app_, layout_);
        }
        return true;
    }

    void restart() {
        pending_.clear();
        watcher_.reset();
        {
            std::unique_lock lock(queue_->mu);
            const auto deadline = clock_.now() + settings_.restart_delay;
            clock_.wait_until(lock, queue_->cv, deadline, [&] { return stop_->raised(); });
        }
        if (stop_->raised()) return;
        watcher_ = create_watcher("presence_watcher_restart_failed");
        (void)reconcile_presence_folder(app_, layout_);
    }

    AppHandle& app_;
    lumenook::common::Clock& clock_;
    DocumentDropLayout layout_;
    std::shared_ptr<platform::FolderWatcher> watcher_factory_;
    PresenceSettings settings_;
    std::shared_ptr<WatchQueue> queue_;
    std::shared_ptr<std::atomic<bool>> rescan_needed_;
    std::shared_ptr<Signal> stop_;
    std::minstd_rand random_;

    std::unique_ptr<platform::FolderWatch> watcher_;
    PendingArrivals pending_;
    SteadyTime next_tick_{};
};

}  // namespace

std::optional<TenantScope> active_tenant_identity(AppHandle& app) {
    auto scope = resolve_tenant_scope(app);
    if (!scope) return std::nullopt;
    return std::move(*scope);
}

AppResult<bool> monitoring_enabled_on_device(AppHandle& app) {
    auto store = auth_storage::open_auth_store(app);
    if (!store) return tl::unexpected(AppError::store(store.error().message));
    const auto device_id = auth_storage::stored_device_id(**store);
    if (!device_id) return false;
    auto database = db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(database.error());
    auto guard = (*database)->lock();
    if (!guard) return false;
    return persistence::count_monitoring_enabled_scopes(**guard, *device_id).value_or(false);
}

AppResult<DocumentDropLayout> require_drop_folder_layout(const std::optional<DocumentDropLayout>& layout) {
    if (!layout) return tl::unexpected(AppError::internal("Document Drop layout unavailable"));
    return *layout;
}

AppResult<void> reconcile_presence_folder(AppHandle& app, const DocumentDropLayout& layout) {
    auto& files = *runtime_state(app).file_system;
    auto candidates = ingest::collect_candidate_files(files, layout.managed_folder, layout.managed_folder);
    if (!candidates)
        return tl::unexpected(
            AppError::internal(fmt::format("presence reconcile scan failed: {}", candidates.error().description)));
    if (auto forgotten = forget_vanished_arrivals(app); !forgotten) return forgotten;
    return scan_presence_arrivals(app, *candidates);
}

AppResult<void> forget_vanished_arrivals(AppHandle& app) {
    auto& files = *runtime_state(app).file_system;
    auto& window_state = *app.state<AppState>().document_drop_window_state;
    const auto counted = window_state.read([](const state::DocumentDropWindowState& s) { return s.signed_out_arrivals; });
    std::vector<std::string> vanished;
    for (const auto& text : counted)
        if (!path_exists(files, platform::path_from_text(text))) vanished.push_back(text);
    if (vanished.empty()) return {};
    window_state.write([&](state::DocumentDropWindowState& s) {
        for (const auto& text : vanished) s.signed_out_arrivals.erase(text);
    });
    return companion::publish_document_drop_tray_state(app);
}

AppResult<void> scan_presence_arrivals(AppHandle& app, const std::vector<fs::path>& paths) {
    if (paths.empty()) return {};
    auto database = db::require_document_drop_connection(app);
    if (!database) return tl::unexpected(AppError::internal("Document Drop persistence unavailable"));
    std::vector<std::string> pending;
    for (const auto& path : paths) {
        auto text = normalize_path_separators(path);
        if (is_pending_unclaimed(*database, text).value_or(false)) pending.push_back(std::move(text));
    }
    if (pending.empty()) return {};

    auto& window_state = *app.state<AppState>().document_drop_window_state;
    const bool any_new = window_state.write([&](state::DocumentDropWindowState& s) {
        bool fresh = false;
        for (auto& text : pending) {
            const bool dismissed = s.dismissed_arrivals.contains(text);
            if (s.signed_out_arrivals.insert(std::move(text)).second && !dismissed) fresh = true;
        }
        return fresh;
    });
    if (auto published = companion::publish_document_drop_tray_state(app); !published) return published;
    if (!any_new) return {};
    const auto count = window_state.read([](const state::DocumentDropWindowState& s) { return s.signed_out_arrivals.size(); });
    if (count == 0) return {};
    const auto shown_count = static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
    return companion::show_document_drop_window(app, app.state<AppState>(),
                                                state::DocumentDropWindowTarget::login_prompt(shown_count),
                                                state::DocumentDropWindowPresentation::Automatic,
                                                /*preserve_current_target=*/false);
}

AppResult<void> handle_presence_paths(AppHandle& app, const DocumentDropLayout& layout, const std::vector<fs::path>& paths) {
    auto& files = *runtime_state(app).file_system;
    std::vector<fs::path> candidates;
    for (const auto& path : paths) {
        // A listing failure is dropped: the next rescan looks again.
        auto found = ingest::collect_candidate_files(files, layout.managed_folder, path);
        if (found) candidates.insert(candidates.end(), found->begin(), found->end());
    }
    if (auto forgotten = forget_vanished_arrivals(app); !forgotten) return forgotten;
    return scan_presence_arrivals(app, candidates);
}

AppResult<void> stop_presence_watcher(AppHandle& app) {
    auto& state = runtime_state(app);
    PresenceWatcherSlot taken;
    {
        auto slot = state.presence_watcher_slot.lock();
        if (!slot) return tl::unexpected(slot_poisoned());
        taken = std::exchange(**slot, PresenceWatcherSlot{});
    }
    if (taken.stop) taken.stop->notify_one();
    if (taken.task) (void)wait_for_task_with_timeout(std::move(*taken.task), app.clock(), state.task_stop_timeout);
    return {};
}

AppResult<void> start_presence_watcher(AppHandle& app) {
    if (active_tenant_identity(app)) return stop_presence_watcher(app);
    auto enabled = monitoring_enabled_on_device(app);
    if (!enabled) return tl::unexpected(enabled.error());
    if (!*enabled) {
        if (auto stopped = stop_presence_watcher(app); !stopped) return stopped;
        return companion::publish_document_drop_tray_state(app);
    }
    auto layout = require_drop_folder_layout(resolve_managed_drop_folder());
    if (!layout) return tl::unexpected(layout.error());
    auto& state = runtime_state(app);
    if (path_exists(*state.file_system, layout->managed_folder)) {
        if (auto scanned = reconcile_presence_folder(app, *layout); !scanned) return scanned;
    }
    bool running = false;
    {
        auto slot = state.presence_watcher_slot.lock();
        if (!slot) return tl::unexpected(slot_poisoned());
        running = (*slot)->task.has_value();
    }
    if (running) return companion::publish_document_drop_tray_state(app);
    auto stop = std::make_shared<Signal>();
    auto queue = std::make_shared<WatchQueue>(state.watcher_event_capacity);
    auto rescan_needed = new_rescan_flag();
    const PresenceSettings settings{state.watcher_quiet_period, state.watcher_max_delay, state.watcher_rescan_interval,
                                    state.watcher_restart_delay};
    auto task = TaskHandle::spawn([&app, layout = *layout, watcher = state.folder_watcher, settings, queue,
                                   rescan_needed, stop] {
        PresenceLoop(app, layout, watcher, settings, queue, rescan_needed, stop).run();
    });
    {
        auto slot = state.presence_watcher_slot.lock();
        if (!slot) return tl::unexpected(slot_poisoned());  // the task runs on unregistered
        **slot = PresenceWatcherSlot{stop, std::move(task)};
    }
    presence_log.info("Document Drop presence watcher started (logged out)");
    return companion::publish_document_drop_tray_state(app);
}

}  // namespace lumenook_desktop_lib::document_drop::runtime
