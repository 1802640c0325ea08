#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"

#include <exception>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace {
const logging::Logger pause_controller_log{"lumenook_desktop.automation.drake.dialogs.pause_controller"};

std::string form_or_unknown(const std::optional<std::string>& form_code) { return form_code.value_or("unknown"); }

}  // namespace

bool stop_if_paused(const FormResult& result) { return result.user_pause_required; }

void mark_pause_raised(FormResult& result, const lumenook::common::Clock& clock) {
    if (!result.pause_raised_monotonic) result.pause_raised_monotonic = monotonic_seconds(clock);
}

PauseController::PauseController(DrakeDesktopPtr desktop, std::shared_ptr<PoisonedFieldLog> poisoned,
                                 ResolvePid resolve_drake_pid, DrakeMenu drake_menu)
    : desktop_(std::move(desktop)),
      poisoned_(std::move(poisoned)),
      resolve_drake_pid_(std::move(resolve_drake_pid)),
      drake_menu_(std::move(drake_menu)) {}

void PauseController::set_pause_signal(std::shared_ptr<PauseSignal> signal) {
    std::lock_guard lock(mu_);
    signal_ = std::move(signal);
}

std::shared_ptr<PauseSignal> PauseController::signal() const {
    std::lock_guard lock(mu_);
    return signal_;
}

void PauseController::clear_signal() {
    if (auto s = signal()) s->clear();
}

std::function<bool()> PauseController::pause_check() const {
    auto s = signal();
    if (!s) return {};
    return [s] { return s->is_active(); };
}

std::optional<lumenook::common::SteadyTime> PauseController::detected_at() const {
    const auto s = signal();
    return s ? s->detected_at() : std::nullopt;
}

std::optional<BlockingDialog> PauseController::setup_dialog_if_any() const {
    const auto s = signal();
    if (!s || !s->is_active()) return std::nullopt;
    return s->detected_dialog();
}

bool PauseController::nothing_new_since_quiet_look(bool main_enabled_too) {
    std::optional<QuietLook> quiet;
    {
        std::lock_guard lock(mu_);
        quiet = quiet_;
    }
    if (!quiet || visible_window_handles(desktop_->win32()) != quiet->shown) return false;
    if (!main_enabled_too) return true;
    try {
        return desktop_->win32()->IsWindowEnabled(quiet->main);
    } catch (const std::exception&) {
        return false;
    }
}

void PauseController::remember_look(const DialogScan& answer, std::optional<ProcessId> pid,
                                    const std::vector<WindowInfo>& windows,
                                    std::optional<std::vector<platform::win32::HWND>> shown) {
    std::optional<QuietLook> quiet;
    // Only about the Drake this run drives: another one's windows are not what the listing vouches for.
    if (!answer.is_found() && !answer.is_unknown() && shown && pid && find_drake_process_id(windows) == pid &&
        drake_shows_only_its_chrome(windows)) {
        for (const auto& info : windows)
            if (info.pid == *pid && info.title == DRAKE_MAIN_WINDOW_TITLE) quiet = QuietLook{std::move(*shown), info.hwnd};
    }
    std::lock_guard lock(mu_);
    quiet_ = std::move(quiet);
}

DialogScan PauseController::scan(double budget) {
    if (nothing_new_since_quiet_look(/*main_enabled_too=*/true)) return DialogScan::none();
    auto& clock = *desktop_->clock();
    const auto started = clock.now();
    const auto pid = resolve_drake_pid_ ? resolve_drake_pid_() : std::nullopt;
    const double resolve_seconds = clock.seconds_since(started);
    // One listing for the whole look: the live check and the deep scan's shell gate read the same one.
    std::optional<std::vector<platform::win32::HWND>> shown;
    const auto windows = enumerate_top_level_windows(desktop_->win32(), &shown);
    const auto live = scan_for_live_watched_dialog(desktop_, pid, [&windows] { return windows; }, budget);
    const double watched_seconds = clock.seconds_since(started) - resolve_seconds;
    DialogScan answer = live;
    double deep_seconds = 0.0;
    if (!live.is_found()) {
        const auto menu = drake_menu_ ? drake_menu_() : std::nullopt;
        if (menu && menu->raw) {
            const auto deep_started = clock.now();
            const auto deep = scan_for_blocking_dialog_from(
                desktop_, [desktop = desktop_, menu = *menu]() -> MaybeElement { return top_level_window_of(*desktop, menu); },
                budget, windows);
            deep_seconds = clock.seconds_since(deep_started);
            if (deep.is_found() || deep.is_unknown()) answer = deep;
        }
    }
    remember_look(answer, pid, windows, std::move(shown));
    const double total = clock.seconds_since(started);
    if (total >= PAUSE_SCAN_SLOW_SECONDS) {
        pause_controller_log.info("PauseController: pause scan took {:.2f}s (resolve_pid={:.2f}s watched={:.2f}s deep={:.2f}s)", total,
                                  resolve_seconds, watched_seconds, deep_seconds);
    }
    return answer;
}

std::optional<BlockingDialog> PauseController::live_dialog() {
    if (const auto s = signal(); s && s->is_active())
        if (auto dialog = s->detected_dialog()) return dialog;
    // The live check reads no enabled state: the windows alone tell whether it could see anything new.
    if (nothing_new_since_quiet_look(/*main_enabled_too=*/false)) return std::nullopt;
    const auto pid = resolve_drake_pid_ ? resolve_drake_pid_() : std::nullopt;
    std::optional<std::vector<platform::win32::HWND>> shown;
    const auto windows = enumerate_top_level_windows(desktop_->win32(), &shown);
    const auto live = scan_for_live_watched_dialog(desktop_, pid, [&windows] { return windows; });
    remember_look(live, pid, windows, std::move(shown));
    return live.is_found() ? live.dialog : std::nullopt;
}

DialogScan PauseController::scan_until_answered() {
    return dialogs::scan_until_answered([this](double budget) { return scan(budget); });
}

void PauseController::blame_help_window(FormResult& result, std::optional<lumenook::common::SteadyTime> seen_at) {
    if (!result.pause_dialog || result.pause_dialog->rule_id != DATA_ENTRY_HELP_RULE.id) return;
    if (result.rejected_mapping_id) return;
    const auto refused = refused_field(result.commits, seen_at);
    if (!refused) {
        pause_controller_log.info("PauseController: Help window with no commit of this form on record before it — no "
                                  "field is blamed");
        return;
    }
    if (poisoned_) poisoned_->poison(refused);
    result.rejected_mapping_id = refused;
}

void PauseController::mark(FormResult& result, const BlockingDialog& dialog, const std::string& phase,
                           std::optional<lumenook::common::SteadyTime> seen_at) {
    mark_pause_raised(result, *desktop_->clock());
    result.user_pause_required = true;
    result.pause_dialog = dialog;
    result.pause_phase = phase;
    blame_help_window(result, seen_at);
}

bool PauseController::pause_if_watcher_signal(FormResult& result, const std::string& phase,
                                              const std::optional<std::string>& form_code) {
    const auto s = signal();
    if (!s || !s->is_active()) return false;
    const auto dialog = s->detected_dialog();
    if (!dialog) return false;
    pause_controller_log.info("PauseController: watcher pause form={} rule={} phase={}", form_or_unknown(form_code), dialog->rule_id, phase);
    mark(result, *dialog, phase, s->detected_at());
    return true;
}

void PauseController::flag_validation_pause(FormResult& result, const std::string& phase,
                                            const std::optional<std::string>& pause_trigger_mapping_id,
                                            const std::optional<std::string>& fallback_text) {
    mark_pause_raised(result, *desktop_->clock());
    if (poisoned_) poisoned_->poison(pause_trigger_mapping_id);
    result.rejected_mapping_id = pause_trigger_mapping_id;
    result.user_pause_required = true;
    result.pause_phase = phase;
    if (result.pause_dialog) return;
    if (const auto s = signal()) {
        if (auto dialog = s->detected_dialog()) {
            result.pause_dialog = std::move(*dialog);
            return;
        }
    }
    pause_controller_log.warning(
        "PauseController: validation pause with no live dialog phase={} trigger={} \u2014 Drake dismissed it before the "
        "write loop caught up",
        phase, pause_trigger_mapping_id.value_or("None"));
    const std::string text = fallback_text && !fallback_text->empty() ? *fallback_text : SYNTHESIZED_HELP_TEXT;
    result.pause_dialog = canned_help_dialog(text);
}

bool PauseController::pause_if_live_dialog(FormResult& result, const std::string& phase,
                                           const std::optional<std::string>& form_code) {
    if (pause_if_watcher_signal(result, phase, form_code)) return true;
    const auto pid = resolve_drake_pid_ ? resolve_drake_pid_() : std::nullopt;
    const auto live = scan_for_live_watched_dialog(desktop_, pid);
    if (!live.is_found()) return false;
    pause_controller_log.info("PauseController: live dialog detected form={} rule={} phase={}", form_or_unknown(form_code),
                              live.dialog->rule_id, phase);
    mark(result, *live.dialog, phase, desktop_->clock()->now());
    return true;
}

void PauseController::require_scan() { last_scan_marker_.reset(); }

bool PauseController::pause_if_blocking_dialog(FormResult& result, const std::string& phase,
                                               const std::optional<std::string>& form_code) {
    const std::pair<int, int> marker{result.fields_written, result.fields_failed};
    if (last_scan_marker_ == marker) {
        pause_controller_log.debug("PauseController: skipped pause scan phase={} form={} \u2014 nothing committed to Drake since the last "
                                   "scan",
                                   phase, form_or_unknown(form_code));
        return false;
    }
    const auto found = scan_until_answered();
    if (found.is_unknown()) {
        // No proof that Drake is clear, and none is coming: writing on could put values behind a dialog.
        // The run waits for the preparer; the next checkpoint looks again.
        pause_controller_log.warning("PauseController: dialog check unanswered form={} phase={} \u2014 pausing",
                                     form_or_unknown(form_code), phase);
        mark(result, scan_unanswered_dialog(), phase, std::nullopt);
        return true;
    }
    last_scan_marker_ = marker;
    if (!found.is_found()) return false;
    pause_controller_log.info("PauseController: blocking dialog detected form={} rule={} phase={}", form_or_unknown(form_code),
                              found.dialog->rule_id, phase);
    mark(result, *found.dialog, phase, desktop_->clock()->now());
    return true;
}

}  // namespace lumenook_desktop::automation::drake::dialogs
