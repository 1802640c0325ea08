#pragma once
// The two prompts a prior-year Drake installation adds to opening a return, both Win32 dialogs of
// class "#32770" found by exact title and answered by a posted WM_COMMAND with the button's control
// id: no UI Automation, no pointer, no focus. Only windows of the bound Drake's process are answered
// (last year's Drake shows the same prompts); when that process is unknown any process qualifies.
//   - "Update Prior Year EIN/Name Index?": Remind me, which leaves Drake's settings as they are (the
//     import of last year's names stays the preparer's decision);
//   - "Drake 2025 - Individual (1040) Update Options": Update 1040, carrying last year's return
//     forward with the option boxes as the firm set them.
// Threading: the operation's worker thread.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

inline constexpr const char* EIN_NAME_INDEX_TITLE = "Update Prior Year EIN/Name Index?";
inline constexpr int REMIND_ME_ID = 2;
inline constexpr const char* UPDATE_OPTIONS_TITLE = "Drake 2025 - Individual (1040) Update Options";
inline constexpr int UPDATE_1040_ID = 1045;
inline constexpr const char* PROMPT_WINDOW_CLASS = "#32770";

// True when a prompt of that title was found and answered.
bool answer_ein_name_prompt(const DrakeDesktop& desktop);
bool answer_update_options(const DrakeDesktop& desktop);
// Whether the EIN/Name prompt is up (Win32 only).
bool ein_name_prompt_up(const DrakeDesktop& desktop);

}  // namespace lumenook_desktop::automation::drake::return_setup
