#include "lumenook_desktop/automation/drake/dialogs/watcher.hpp"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

#include <common/detached_thread.hpp>

#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace {
const logging::Logger watcher_log{"lumenook_desktop.automation.drake.dialogs.watcher"};

}  // namespace

struct DialogWatcher::Loop {
    Loop(std::shared_ptr<PauseSignal> s, DrakeDesktopPtr d, std::shared_ptr<const WatcherOptions> o)
        : signal(std::move(s)), desktop(std::move(d)), options(std::move(o)) {}

    const std::shared_ptr<PauseSignal> signal;
    const DrakeDesktopPtr desktop;
    const std::shared_ptr<const WatcherOptions> options;

    // Lifecycle, guarded by mu.
    std::mutex mu;
    std::condition_variable_any cv;
    bool started = false;
    bool stop_requested = false;
    bool done = false;

    // What the polls saw, guarded by poll_mu (held for a whole poll).
    std::mutex poll_mu;
    std::set<std::string> present;
    std::map<std::string, lumenook::common::SteadyTime> first_seen;

    // The probe's cost, guarded by stats_mu.
    std::mutex stats_mu;
    double probe_seconds = 0.0;
    int probes = 0;

    void poll();
    void run();
};

void DialogWatcher::Loop::poll() {
    std::lock_guard lock(poll_mu);
    auto& clock = *desktop->clock();
    const auto now = clock.now();
    const auto windows = windows_of(list_windows(desktop->win32(), options->enumerator), options->drake_pid);
    std::set<std::string> present_now;
    std::set<std::string> newly;
    const std::set<std::string> suppressed = options->suppressed ? options->suppressed() : std::set<std::string>{};

    if (options->probe) {
        const auto started_at = clock.now();
        const auto dialog = options->probe();
        {
            std::lock_guard stats(stats_mu);
            probe_seconds += clock.seconds_since(started_at);
            ++probes;
        }
        if (dialog && !suppressed.contains(dialog->rule_id)) {
            present_now.insert(dialog->rule_id);
            if (!present.contains(dialog->rule_id)) {
                signal->request(*dialog, clock.now());
                watcher_log.info("DialogWatcher: detected rule={} title={} (uia_fast_scan)", dialog->rule_id,
                                 title_for_log(dialog->title));
                newly.insert(dialog->rule_id);
            }
        }
    }

    for (const auto& spec : options->specs) {
        if (suppressed.contains(spec.rule_id)) {
            first_seen.erase(spec.rule_id);
            continue;
        }
        const WindowInfo* matched = nullptr;
        for (const auto& window : windows) {
            if (spec.matches(window, desktop->win32())) {
                matched = &window;
                break;
            }
        }
        if (!matched) {
            first_seen.erase(spec.rule_id);
            continue;
        }
        present_now.insert(spec.rule_id);
        if (present.contains(spec.rule_id)) continue;
        if (spec.min_present_seconds > 0.0) {
            const auto seen = first_seen.find(spec.rule_id);
            if (seen == first_seen.end()) {
                first_seen[spec.rule_id] = now;
                continue;
            }
            if (std::chrono::duration<double>(now - seen->second).count() < spec.min_present_seconds) continue;
        }
        BlockingDialog dialog = spec.dialog;
        signal->request(dialog, clock.now());
        if (options->enricher) {
            if (auto richer = options->enricher(spec.rule_id, *matched)) {
                dialog = std::move(*richer);
                signal->request(dialog, clock.now());
            }
        }
        watcher_log.info("DialogWatcher: detected rule={} title={}", dialog.rule_id, title_for_log(dialog.title));
        newly.insert(spec.rule_id);
        first_seen.erase(spec.rule_id);
    }

    if (!present.empty() && present_now.empty() && signal->is_set()) {
        watcher_log.info(
            "DialogWatcher: watched dialog closed \u2014 clearing detection (pause stays latched until resume or "
            "auto-recovery)");
        signal->clear_detection();
    }
    std::set<std::string> kept;
    for (const auto& id : present)
        if (present_now.contains(id)) kept.insert(id);
    kept.insert(newly.begin(), newly.end());
    present = std::move(kept);
}

void DialogWatcher::Loop::run() {
    const auto period = timed_call::seconds(options->poll_seconds);
    auto& clock = *desktop->clock();
    while (true) {
        {
            std::lock_guard lock(mu);
            if (stop_requested) break;
        }
        try {
            poll();
        } catch (const std::exception& e) {
            watcher_log.error("DialogWatcher: poll failed \u2014 {}", e.what());
        }
        std::unique_lock lock(mu);
        clock.wait_for(lock, cv, period, [this] { return stop_requested; });
        if (stop_requested) break;
    }
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
}

DialogWatcher::DialogWatcher(std::shared_ptr<PauseSignal> signal, DrakeDesktopPtr desktop, WatcherOptions options)
    : signal_(std::move(signal)),
      desktop_(std::move(desktop)),
      options_(std::make_shared<const WatcherOptions>(std::move(options))) {}

DialogWatcher::~DialogWatcher() {
    if (running()) stop();
}

bool DialogWatcher::running() const {
    if (!loop_) return false;
    std::lock_guard lock(loop_->mu);
    return loop_->started && !loop_->done;
}

void DialogWatcher::start() {
    if (running()) return;
    loop_ = std::make_shared<Loop>(signal_, desktop_, options_);
    {
        std::lock_guard lock(loop_->mu);
        loop_->started = true;
    }
    auto loop = loop_;
    // The loop carries a claim on the clock, so a test's clock that steps by itself holds still
    // while a scan works and moves only while the loop sleeps between polls.
    const auto started = lumenook::common::start_detached_thread(
        [loop, claim = desktop_->clock()->claim_work()]() mutable {
            claim.bind();
            loop->run();
            claim.release();
        },
        "dialog-watcher");
    if (!started) {
        watcher_log.error("DialogWatcher: could not start its thread \u2014 {}", started.error());
        std::lock_guard lock(loop_->mu);
        loop_->done = true;
        return;
    }
    watcher_log.info("DialogWatcher: started poll_s={} drake_pid={} specs={}", seconds_text(options_->poll_seconds),
                     options_->drake_pid ? std::to_string(*options_->drake_pid) : std::string("None"), options_->specs.size());
}

void DialogWatcher::stop(double join_timeout) {
    const auto loop = std::move(loop_);
    if (!loop || !loop->started) {
        watcher_log.info("DialogWatcher: stopped");
        return;
    }
    {
        std::unique_lock lock(loop->mu);
        loop->stop_requested = true;
        loop->cv.notify_all();
        desktop_->clock()->wait_for(lock, loop->cv, timed_call::seconds(join_timeout), [&] { return loop->done; });
    }
    std::lock_guard stats(loop->stats_mu);
    if (loop->probes > 0) {
        watcher_log.info("DialogWatcher: stopped uia_fast_scan total={:.2f}s scans={} mean_ms={:.1f}", loop->probe_seconds,
                         loop->probes, loop->probe_seconds * 1000.0 / loop->probes);
    } else {
        watcher_log.info("DialogWatcher: stopped");
    }
}

void DialogWatcher::poll_once() {
    if (!loop_) loop_ = std::make_shared<Loop>(signal_, desktop_, options_);
    loop_->poll();
}

}  // namespace lumenook_desktop::automation::drake::dialogs
