#include "lumenook_desktop/automation/drake/return_close/leave_screens.hpp"

#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/popup_traversal.hpp"
#include "lumenook_desktop/automation/drake/return_close/aids.hpp"
#include "lumenook_desktop/automation/drake/return_close/unwind.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_close {

namespace {
const logging::Logger leave_screens_log{"lumenook_desktop.automation.drake.return_close.leave_screens"};
}

void _cancel_required_fields_prompt(const DrakeDesktopPtr& desktop, const dialogs::BlockingDialog& prompt) {
    // The one press of the prompt's Cancel, kept inside Drake's process and to the prompt that shows
    // the required-fields sentence.
    popup_traversal::cancel_required_fields_prompt(desktop, prompt);
}

std::optional<std::string> leave_open_screens(const DrakeDesktopPtr& desktop, const MaybeElement& window,
                                              const MaybeElement& menu, std::stop_token cancel) {
    for (int attempt = 0; attempt <= MAX_PROMPTS; ++attempt) {
        const auto unwound = _unwind_data_entry_subwindows(desktop, window, menu, cancel);
        if (!unwound) return std::nullopt;
        if (unwound->success) return std::string("Drake left Data Entry while closing the return's screens.");
        const auto scan = dialogs::scan_for_blocking_dialog(desktop, window);
        if (!scan.is_found() || scan.dialog->rule_id != REQUIRED_FIELDS_RULE_ID) return unwound->error_message;
        leave_screens_log.info("return close: cancelling Drake's required-fields prompt (attempt {})", attempt + 1);
        _cancel_required_fields_prompt(desktop, *scan.dialog);
    }
    return std::string("Drake kept asking for required e-file fields.");
}

}  // namespace lumenook_desktop::automation::drake::return_close
