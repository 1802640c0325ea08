#include "lumenook_desktop/automation/drake/return_setup/prior_year_prompts.hpp"

#include <optional>

#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

namespace {
const logging::Logger prior_year_prompts_log{"lumenook_desktop.automation.drake.return_setup.prior_year_prompts"};

std::optional<dialogs::WindowInfo> find_prompt(const DrakeDesktop& desktop, const std::string& title) {
    if (!desktop.has_win32()) return std::nullopt;
    const auto windows = dialogs::enumerate_top_level_windows(desktop.win32());
    const auto pid = dialogs::find_drake_process_id(windows);
    for (const auto& w : dialogs::windows_of(windows, pid))
        if (w.title == title && w.class_name == PROMPT_WINDOW_CLASS) return w;
    return std::nullopt;
}

bool answer(const DrakeDesktop& desktop, const std::string& title, int control_id, const char* label) {
    const auto prompt = find_prompt(desktop, title);
    if (!prompt) return false;
    desktop.win32()->PostMessageW(prompt->hwnd, platform::win32::WM_COMMAND,
                                  static_cast<platform::win32::WPARAM>(control_id), 0);
    prior_year_prompts_log.info("return setup: answered '{}' with {}", title, label);
    return true;
}
}  // namespace

bool answer_ein_name_prompt(const DrakeDesktop& desktop) {
    return answer(desktop, EIN_NAME_INDEX_TITLE, REMIND_ME_ID, "Remind me");
}

bool answer_update_options(const DrakeDesktop& desktop) {
    return answer(desktop, UPDATE_OPTIONS_TITLE, UPDATE_1040_ID, "Update 1040");
}

bool ein_name_prompt_up(const DrakeDesktop& desktop) { return find_prompt(desktop, EIN_NAME_INDEX_TITLE).has_value(); }

}  // namespace lumenook_desktop::automation::drake::return_setup
