#pragma once
// The fast pass: every field of a batch once, in batch order, without verification (a read-back per
// field costs time and most fields commit the first time). Text boxes are written and queued for the
// retry pass; a non-text control met after the first text box is deferred to the flush, because its
// commit can move focus while text boxes are still being typed. A pause held by the watcher stops
// the pass; what follows is left for Resume. No field's failure stops the batch.
// Drake takes a text box's value when the box loses focus, and refuses it then with its Help window.
// So every commit is made on its own and followed by a look (`dialog_check`) before anything else is
// committed: a box typed and committed with TAB right after a box that still holds focus has that box
// committed first, and the box written last, which nothing else would take the focus from, is
// committed by the pass itself (TAB) before the pass ends. A Help window the look finds stops the pass
// with the field just committed named as refused.
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

// The callbacks and budget every pass takes; all optional.
struct PassCallbacks {
    double edit_budget = FIELD_WRITE_STALL_SECONDS;
    StallHandler on_stall{};
    WriteStartHook on_write_start{};
    PauseCheck pause_check{};
    DialogCheck dialog_check{};
};

WriteBatchPassResult write_fields_pass(const DrakeDesktop& desktop, const Element& window,
                                       const std::vector<ExecutableField>& fields, const PassCallbacks& callbacks = {});

// Shared by the passes: whether the pause check holds the pass (false without one), the reason a failed
// write gives, and the stall verdict (FAILED without a handler).
bool paused(const PassCallbacks& callbacks);
std::string failure_reason(const WriteFailure& failure);
FieldStallVerdict verdict_for(const PassCallbacks& callbacks, const ExecutableField& field, const CompletionEvent& event,
                              const Element& control);
// A non-edit written under its type's budget, then settled outside it.
WriteResult<std::string> timed_non_edit_write(const DrakeDesktop& desktop, const ResolvedFieldControl& target,
                                              const PassCallbacks& callbacks);
long long elapsed_ms_since(const DrakeDesktop& desktop, lumenook::common::SteadyTime start);

}  // namespace lumenook_desktop::automation::drake::fields
