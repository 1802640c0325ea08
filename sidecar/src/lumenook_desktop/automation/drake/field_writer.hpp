#pragma once
// The field writer: puts a batch of back-end values into the controls of the Drake screen that is
// open, and says whether the run must now pause. Every placement strategy ends in `fill_fields`.
// The passes run in a fixed order: every text box first (fast, unverified), then verification and
// retry of the text boxes, then the deferred drop-downs, check boxes, radio buttons and spinners.
// Every write runs under its budget on a thread of its own; a write that outlives it is abandoned and
// settled by the stall handler (written after all, or a pause with the field and its verify twin
// poisoned), and the writer remembers it until it returns, so that Resume never starts typing into a
// screen a dead write may still touch (`has_pending`).
//
// Raises: `StaleMenuError` when a write finds its control, or Drake, gone (a stale HRESULT): the
// whole-form relink takes it instead of the field counting as failed.
// Ownership: one per adapter (per run), sharing the run's pause controller and poisoned-field log.
// Threading: `fill_fields` and `track_write` on the automation thread; `has_pending` also from the
// /resume route's thread. The pending list is the one state shared between them, under its mutex.
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/batch.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"

namespace lumenook_desktop::automation::drake {

inline constexpr const char* PAUSE_PHASE_POST_DEFERRED_WRITE = "post_deferred_write";
inline constexpr const char* STALL_HELP_TEXT =
    "Field write stalled while Drake may be showing a validation Help dialog. Check Drake for the highlighted field "
    "and fix the error.";
inline constexpr const char* NOT_WRITTEN_AFTER_PAUSE = "Not written \u2014 Drake raised a validation dialog earlier in this batch";
inline constexpr const char* REFUSED_BY_DRAKE = "Not written \u2014 Drake refused this value";

class FieldWriter {
public:
    FieldWriter(DrakeDesktopPtr desktop, std::shared_ptr<dialogs::PauseController> pause,
                std::shared_ptr<PoisonedFieldLog> poisoned);

    // The write-start hook: drops the events already set, then remembers this one.
    void track_write(const fields::CompletionEvent& event);
    // Whether a write that timed out is still unwinding.
    bool has_pending();
    // True when the form must pause (the caller stops filling), false when done or cancelled.
    bool fill_fields(const Element& window, const std::vector<contracts::ExecutableField>& fields,
                     std::stop_token cancel, FormResult& result);

    // The stall handler bound to a result: written after all, or a pause.
    fields::FieldStallVerdict _on_stall(FormResult& result, const contracts::ExecutableField& field,
                                        const fields::CompletionEvent& event, const Element& control);

private:
    // `looked`: where the passes' look after a commit leaves the dialog it found.
    fields::PassCallbacks callbacks_for(FormResult& result, std::optional<dialogs::BlockingDialog>& looked);
    bool _pause_on_disabled_fields(const std::vector<fields::FieldOutcome>& outcomes, FormResult& result,
                                   const std::string& phase);
    // At a pause: the text boxes typed but not yet read back are read once, so that a form that ends at
    // this pause (skipped, or given up) reports what Drake holds of it; the refused box holds nothing.
    void settle_unverified(const std::vector<fields::ResolvedFieldControl>& unverified, FormResult& result,
                           PoisonedFieldLog& poisoned);

    const DrakeDesktopPtr desktop_;
    const std::shared_ptr<dialogs::PauseController> pause_;
    const std::shared_ptr<PoisonedFieldLog> poisoned_;
    std::mutex in_flight_;  // guards pending_
    std::vector<fields::CompletionEvent> pending_;
};

}  // namespace lumenook_desktop::automation::drake
