#include "lumenook_desktop/automation/drake/cleanup.hpp"

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/record_list/saving.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::cleanup {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.cleanup"};

MaybeElement menu_of(const FormRunContext& context) { return context.menu ? context.menu() : std::nullopt; }

// Closes View/Print and every tax screen, then forces the next blocking-dialog check to scan.
connection::CloseFormsResult close_everything(const FormRunContext& context) {
    if (context.clear_view_print) context.clear_view_print();
    const auto closed = connection::close_all_forms(*context.desktop, menu_of(context));
    context.pause->require_scan();
    return closed;
}

// The watcher's signal, then the blocking-dialog check; a dialog found is resolved as a cleanup pause
// (kept for the preparer, or exited), and the cleanup ends there.
bool dialog_at_close(const FormRunContext& context, FormResult& result) {
    if (!context.pause->pause_if_watcher_signal(result, PAUSE_PHASE_POST_RUN_CLOSE) &&
        !context.pause->pause_if_blocking_dialog(result, PAUSE_PHASE_POST_RUN_CLOSE))
        return false;
    resolve_post_run_pause(context, result);
    return true;
}
}  // namespace

FormResult cleanup_after_run(const FormRunContext& context, std::stop_token cancel) {
    FormResult result;
    const auto menu = menu_of(context);
    if (cancel.stop_requested() || !menu) return result;
    log.info("drake: post-run cleanup starting");
    // Each cleanup looks for a blocking dialog afresh: one called again after a pause has written
    // nothing since the last look, and a dialog with no screen behind it would otherwise go unseen.
    context.pause->require_scan();

    const record_list::SaveWatch watch{
        .pause = context.pause.get(), .result = &result, .phase = PAUSE_PHASE_POST_RUN_CLOSE, .form_code = {}};
    const auto saved = record_list::commit_active_grid_list_if_present(*context.desktop, menu, watch);
    if (saved.pressed) log.info("drake: post-run grid save attempted ok={} err={}", saved.ok, saved.error.value_or("None"));
    if (!saved.ok) {
        // A failed save is never turned into an exit: the rows are not committed.
        result.errors.push_back("Post-run grid save failed: " + saved.error.value_or(""));
        if (result.user_pause_required) return result;
        if (context.pause->pause_if_watcher_signal(result, PAUSE_PHASE_POST_RUN_CLOSE) ||
            context.pause->pause_if_blocking_dialog(result, PAUSE_PHASE_POST_RUN_CLOSE))
            return result;
        return pause_for_stuck_form(context, result, "Post-run grid save failed");
    }
    if (cancel.stop_requested()) return result;
    if (dialog_at_close(context, result)) return result;

    const auto closed = close_everything(context);
    if (closed.closed) {
        // Closing a screen takes the focus from its box, which Drake may refuse with its Help window
        // after every screen has gone: the run does not end with it open.
        if (dialog_at_close(context, result)) return result;
        log.info("drake: post-run cleanup complete \u2014 menu restored");
        return result;
    }
    log.warning("drake: post-run cleanup \u2014 {} form window(s) still open", closed.remaining);
    if (dialog_at_close(context, result)) return result;
    return pause_for_stuck_form(context, result,
                                std::to_string(closed.remaining) + " form window(s) still open after post-run cleanup");
}

FormResult close_after_stopped_run(const FormRunContext& context) {
    FormResult result;
    const auto menu = menu_of(context);
    if (!menu) return result;
    if (const auto held = context.pause ? context.pause->live_dialog() : std::nullopt) {
        log.warning("drake: the run stopped with Drake's {} open \u2014 its screens are left to it", held->rule_id);
        result.errors.push_back("Drake's '" + held->label +
                                "' window was open when the run stopped; its screens were left open");
        return result;
    }
    log.info("drake: the run stopped \u2014 closing the screens it left open");
    const auto closed = close_everything(context);
    if (closed.closed) return result;
    log.warning("drake: {} form window(s) still open after the run stopped", closed.remaining);
    result.errors.push_back(std::to_string(closed.remaining) +
                            " form window(s) were still open in Drake when the run stopped");
    return result;
}

FormResult& pause_for_stuck_form(const FormRunContext&, FormResult& result, const std::string& message) {
    log.warning("drake: post-run cleanup paused \u2014 {}", message);
    result.user_pause_required = true;
    result.pause_phase = PAUSE_PHASE_POST_RUN_CLOSE;
    result.errors.push_back(message);
    return result;
}

FormResult& resolve_post_run_pause(const FormRunContext& context, FormResult& result) {
    if (!result.pause_dialog || !result.pause_dialog->cleanup_dismiss_auto_id ||
        result.pause_dialog->cleanup_dismiss_auto_id->empty())
        return result;
    if (!context.flags->cleanup_dismiss_attempted) {
        // The preparer gets one pause to supply what Drake wants.
        context.flags->cleanup_dismiss_attempted = true;
        return result;
    }
    const auto dialog = *result.pause_dialog;
    return exit_screen_and_finish_cleanup(context, result, dialog);
}

FormResult& exit_screen_and_finish_cleanup(const FormRunContext& context, FormResult& result,
                                           const dialogs::BlockingDialog& dialog) {
    log.info("drake: post-run cleanup \u2014 required fields still missing; exiting screen via {} (auto_id={})",
             dialog.label, dialog.cleanup_dismiss_auto_id.value_or(""));
    const bool dismissed = dialogs::dismiss_dialog_to_exit(context.desktop, dialog);
    context.pause->clear_signal();
    result.user_pause_required = false;
    result.pause_dialog.reset();
    const auto closed = close_everything(context);
    result.errors.push_back("Return is missing required e-file fields (" + dialog.label +
                            "); QuikPass filled all available forms and exited the screen without them.");
    if (!closed.closed) {
        log.warning("drake: post-run cleanup \u2014 form still open after exit (dismissed={} remaining={})", dismissed,
                    closed.remaining);
        result.errors.push_back(std::to_string(closed.remaining) + " form window(s) still open after exiting " +
                                dialog.label);
    } else {
        log.info("drake: post-run cleanup complete after screen exit \u2014 menu restored");
    }
    return result;
}

}  // namespace lumenook_desktop::automation::drake::cleanup
