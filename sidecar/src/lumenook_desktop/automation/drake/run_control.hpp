#pragma once
// Per-form sequencing: in what order one form is worked and when the work stops. Close what is open,
// check for a blocking dialog, navigate (or reuse the Name and Address screen Drake is already on),
// hand over to the fill passes, report. The resume variant first tests whether the paused form's
// screen is still the one on display and goes on there; K199 has an entry of its own, through the
// owning K-1 screen. Every attempt works on a fresh `FormResult`; the adapter runs each entry under
// the whole-form relink net.
//
// The cancel flag is read only before and after navigation; a step already running completes.
// Raises: whatever a collaborator raises (`StaleMenuError` to the relink net, a failed resolve-rows
// call to the run worker). Threading: the run's automation thread.
#include <stop_token>
#include <string>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::run_control {

inline constexpr const char* K199_FORM_CODE = "K199";

// One form, first attempt.
FormResult execute_form(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                        std::stop_token cancel, const adapters::Narration& narrate = {});
// A later attempt at the same form, after a pause or a traversal that lets the form go on.
FormResult resume_form(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                       std::stop_token cancel, const adapters::Narration& narrate = {});

// The pause check at a phase: the watcher's signal first, the blocking-dialog check only when it found
// nothing. True when either marked the result paused.
bool pause_check(const FormRunContext& context, FormResult& result, const std::string& phase,
                 const std::string& form_code);

}  // namespace lumenook_desktop::automation::drake::run_control
