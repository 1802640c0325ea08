#pragma once
// The fast pass: every field of a batch once, in batch order, without verification (a read-back per
// field costs time and most fields commit the first time). Text boxes are written and queued for the
// retry pass; a non-text control met after the first text box is deferred to the flush, because its
// commit can move focus while text boxes are still being typed. A pause held by the watcher stops
// the pass; what follows is left for Resume. No field's failure stops the batch.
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
