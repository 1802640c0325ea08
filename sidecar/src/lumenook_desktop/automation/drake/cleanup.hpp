#pragma once
// The post-run cleanup: after the last form, commit an open grid or list screen and close every tax
// screen, so that Drake is left on its Data Entry menu and every value typed is saved (Drake saves a
// screen when it closes). A dialog that keeps a screen from closing pauses the run once; the next time
// such a dialog with an exit button is met in the same run, the screen is exited through that button
// and the run ends with an error naming what Drake still wants, not with a pause that never ends.
//
// The only state kept between calls is the run's `RunFlags::cleanup_dismiss_attempted`.
// Raises: `StaleMenuError` from the close passes through to the relink net around the cleanup.
// Threading: the run's automation thread.
#include <stop_token>
#include <string>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"

namespace lumenook_desktop::automation::drake::cleanup {

FormResult cleanup_after_run(const FormRunContext& context, std::stop_token cancel);
// After a run that was cancelled or failed: closes View/Print, the Existing Forms pickers and the tax
// screens it left, so that the next run starts from the Data Entry menu. It never pauses (the run has
// stopped) and sends no key beneath a Drake dialog: with one up, or a screen that does not close, what
// stays open is named in the result's errors.
FormResult close_after_stopped_run(const FormRunContext& context);
// Marks the result paused at "post_run_close" with `message` as its error; also used by a return close.
FormResult& pause_for_stuck_form(const FormRunContext& context, FormResult& result, const std::string& message);
// A cleanup pause (the result arrives marked paused): kept once for the preparer, exited after.
FormResult& resolve_post_run_pause(const FormRunContext& context, FormResult& result);
// Presses the dialog's exit button, closes what is left and records the missing-fields error.
FormResult& exit_screen_and_finish_cleanup(const FormRunContext& context, FormResult& result,
                                           const dialogs::BlockingDialog& dialog);

}  // namespace lumenook_desktop::automation::drake::cleanup
