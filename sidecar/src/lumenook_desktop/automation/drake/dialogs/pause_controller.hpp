#pragma once
// The pause controller judges whether a run has to halt until someone acts, and records that judgement
// on the form result. Detection is its whole job; handling a raised pause (traversal, clean-up's exit,
// waiting for the preparer) belongs to others. It has two detectors of very different cost, and every
// checkpoint asks the cheap one first:
//   - the watcher's `PauseSignal`, read for free (`pause_if_watcher_signal`, `pause_check`);
//   - the deep scan, about two seconds (`pause_if_blocking_dialog`), left out while no value has
//     reached Drake since the last scan: the gate is the result's written and failed counters, which
//     every field outcome moves. Operations that drive Drake without writing (navigation, closing
//     screens, a form's start) call `require_scan`. A scan that cannot look (unknown) is tried
//     again with a longer budget; one that still cannot stores no marker and pauses the run with
//     "Drake did not answer the dialog check; try again shortly.": writing on could put values
//     behind a dialog.
// When the pause is Drake's Help window (a refused value) the refused field is poisoned, so a resumed
// run does not type the refused value again: the field writer names it (the field whose commit its
// own look found refused, else the field Drake took last before the watcher saw the window, by
// `detected_at`); when no writer did, the result's record of commits names the field Drake took last
// before the window was seen. With no commit on record before it, no field is blamed: the pause names
// the form alone. A pause a field writer raised itself is always reported, with a synthesized Help
// dialog when Drake's own window has gone.
//
//   auto pause = std::make_shared<PauseController>(desktop, poisoned, [&] { return session.pid(); },
//                                                  [&] { return session.menu(); });
//   pause->set_pause_signal(signal);                  // the run worker, through the adapter
//   if (pause->pause_if_watcher_signal(result, "post_field_write", code)) return result;
//   if (pause->pause_if_blocking_dialog(result, "post_field_write", code)) return result;
//
// Ownership: one per adapter; the process-id and menu operations are read at every use, never copied
// (the adapter reconnects during a run). Threading: the run's automation thread, except `scan`, which
// the /resume route also reaches (through the adapter's `has_blocking_dialog`) while the run waits.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr double PAUSE_SCAN_SLOW_SECONDS = 0.5;
inline constexpr const char* SYNTHESIZED_HELP_TEXT =
    "Drake rejected a value on this screen. The dialog closed before Lumenook could read it \u2014 check the "
    "highlighted field in Drake.";

// Whether the result asks to stop (placement strategies and fill passes, between records).
bool stop_if_paused(const FormResult& result);
// Stamps `pause_raised_monotonic` with the clock's monotonic seconds unless already stamped: the
// earliest stamp is kept.
void mark_pause_raised(FormResult& result, const lumenook::common::Clock& clock);

class PauseController {
public:
    using ResolvePid = std::function<std::optional<ProcessId>()>;
    using DrakeMenu = std::function<MaybeElement()>;

    PauseController(DrakeDesktopPtr desktop, std::shared_ptr<PoisonedFieldLog> poisoned, ResolvePid resolve_drake_pid,
                    DrakeMenu drake_menu);

    // Attaches (or with null detaches) the watcher's signal.
    void set_pause_signal(std::shared_ptr<PauseSignal> signal);
    // Clears the attached signal (latch, dialog, detection): for a run that dismissed the dialog itself.
    void clear_signal();
    // The signal's `is_active` as an operation the writers poll while typing; empty without a signal.
    std::function<bool()> pause_check() const;
    // When the watcher first saw the dialog the pause is owed to; nothing without a signal or a time.
    std::optional<lumenook::common::SteadyTime> detected_at() const;
    // The signal's dialog while it is active; for return setup.
    std::optional<BlockingDialog> setup_dialog_if_any() const;

    // The dialog on screen now: the live watched check, then (when that finds none and Drake's menu
    // window exists) the deep scan from the menu's top-level window, each within `budget`. Like the
    // look below it ends early when nothing new shows, provided Drake's main window is still enabled
    // (what the deep scan's shell gate reads besides the windows).
    DialogScan scan(double budget = DIALOG_SCAN_STALL_SECONDS);
    // The same tried again with a growing budget while Drake does not answer (`scan_until_answered`):
    // for a check that must tell, /resume's among them.
    DialogScan scan_until_answered();
    // A cheap look made now: the watcher's dialog while its signal is active, else the live watched
    // check's; nothing when neither sees one. For the writers, after each commit. When the last look
    // saw Drake showing only its chrome and the same windows are shown now (by handle), nothing new can
    // hold Drake and the look ends there: a dialog is a window shown that was not.
    std::optional<BlockingDialog> live_dialog();

    bool pause_if_watcher_signal(FormResult& result, const std::string& phase,
                                 const std::optional<std::string>& form_code = std::nullopt);
    // A pause the writer raised: always reported.
    void flag_validation_pause(FormResult& result, const std::string& phase,
                               const std::optional<std::string>& pause_trigger_mapping_id,
                               const std::optional<std::string>& fallback_text = std::nullopt);
    // The watcher's signal, then the live watched check alone (no deep scan, no gate): for a step
    // that must tell at once whether a dialog holds Drake (a Save whose screen stayed open).
    bool pause_if_live_dialog(FormResult& result, const std::string& phase,
                              const std::optional<std::string>& form_code = std::nullopt);
    void require_scan();
    bool pause_if_blocking_dialog(FormResult& result, const std::string& phase,
                                  const std::optional<std::string>& form_code = std::nullopt);

private:
    // `seen_at`: when the dialog was first seen (the watcher's time, or the look that found it).
    void mark(FormResult& result, const BlockingDialog& dialog, const std::string& phase,
              std::optional<lumenook::common::SteadyTime> seen_at);
    void blame_help_window(FormResult& result, std::optional<lumenook::common::SteadyTime> seen_at);
    std::shared_ptr<PauseSignal> signal() const;
    // Whether the windows shown are those of the last look that saw only Drake's chrome (and, when
    // asked, Drake's main window is still enabled); false without such a look.
    bool nothing_new_since_quiet_look(bool main_enabled_too);
    // Keeps the look as the quiet one when it saw nothing but Drake's chrome, else forgets it.
    void remember_look(const DialogScan& answer, std::optional<ProcessId> pid, const std::vector<WindowInfo>& windows,
                       std::optional<std::vector<platform::win32::HWND>> shown);

    const DrakeDesktopPtr desktop_;
    const std::shared_ptr<PoisonedFieldLog> poisoned_;
    const ResolvePid resolve_drake_pid_;
    const DrakeMenu drake_menu_;
    mutable std::mutex mu_;  // the signal and the quiet look: /resume's scan runs on another thread
    std::shared_ptr<PauseSignal> signal_;
    // The last look, when it found Drake showing only its chrome: the windows shown then, and Drake's
    // main window among them. None after any other look.
    struct QuietLook {
        std::vector<platform::win32::HWND> shown;
        platform::win32::HWND main = 0;
    };
    std::optional<QuietLook> quiet_;
    // The automation thread's alone.
    std::optional<std::pair<int, int>> last_scan_marker_;
};

}  // namespace lumenook_desktop::automation::drake::dialogs
