#include "lumenook_desktop/automation/drake/return_close/leave_screens.hpp"

#include "lumenook_desktop/automation/drake/dialogs/dismissal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/return_close/aids.hpp"
#include "lumenook_desktop/automation/drake/return_close/unwind.hpp"
#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_close {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_close.leave_screens"};
}

void _cancel_required_fields_prompt(const DrakeDesktopPtr& desktop, const dialogs::BlockingDialog& prompt) {
    dialogs::dismiss_dialog_to_exit(desktop, prompt);
    return_setup::uia::sleep_seconds(*desktop, SETTLE_S);
    auto* win32 = desktop->win32();
    if (!win32) return;
    const auto hwnd = win32->FindWindowW(std::string(dialogs::DEFAULT_EXIT_WINDOW_CLASS), prompt.title);
    if (hwnd == 0) return;
    log.info("return close: the required-fields prompt {} is still up \u2014 posting Cancel", title_for_log(prompt.title));
    win32->PostMessageW(hwnd, platform::win32::WM_COMMAND, static_cast<platform::win32::WPARAM>(IDCANCEL), 0);
    return_setup::uia::sleep_seconds(*desktop, SETTLE_S);
}

std::optional<std::string> leave_open_screens(const DrakeDesktopPtr& desktop, const MaybeElement& window,
                                              const MaybeElement& menu, std::stop_token cancel) {
    for (int attempt = 0; attempt <= MAX_PROMPTS; ++attempt) {
        const auto unwound = _unwind_data_entry_subwindows(desktop, window, menu, cancel);
        if (!unwound) return std::nullopt;
        if (unwound->success) return std::string("Drake left Data Entry while closing the return's screens.");
        const auto scan = dialogs::scan_for_blocking_dialog(desktop, window);
        if (!scan.is_found() || scan.dialog->rule_id != REQUIRED_FIELDS_RULE_ID) return unwound->error_message;
        log.info("return close: cancelling Drake's required-fields prompt (attempt {})", attempt + 1);
        _cancel_required_fields_prompt(desktop, *scan.dialog);
    }
    return std::string("Drake kept asking for required e-file fields.");
}

}  // namespace lumenook_desktop::automation::drake::return_close
