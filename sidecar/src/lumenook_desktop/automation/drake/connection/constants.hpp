#pragma once
// The connection's fixed facts in one table: how Drake Tax 2025 is recognised (title pattern and the
// anchors of its main window and Data Entry), the time budgets of attaching and closing, the Win32
// message numbers the closing helpers post, the states a connection finds Drake in, and the sentences
// a preparer reads when automation cannot start. Callers (the readiness check, the Form 1040 capture
// runner) match on some of these sentences, so their wording is fixed.
// Threading: constants and pure functions.
#include <string>
#include <string_view>

#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::connection {

// A regular expression matched from the start of a window title.
inline constexpr const char* DRAKE_TITLE_PATTERN = "Drake 2025.*";
inline constexpr int DRAKE_TAX_YEAR = 2025;
// What every window title of Drake Tax 2025 contains ("Drake 2025 Tax Software", "Drake 2025 - Data Entry").
inline constexpr const char* DRAKE_TITLE_MARKER = "Drake 2025";

inline constexpr const char* FILE_OPEN_BUTTON_AID = "MainWindow_ButtonFileOpen";
inline constexpr const char* EXIT_RETURN_BUTTON_AID = "mnuIcon_Exit";
inline constexpr const char* MENU_SCREEN_AID = "menuScreenWindow";
inline constexpr const char* TAX_SCREEN_AID = "TaxScreenWindow_Window";

// Attaching and anchors, in seconds.
inline constexpr double CONNECT_TIMEOUT = 10.0;
inline constexpr double PREFLIGHT_CONNECT_TIMEOUT = 6.0;
inline constexpr double ANCHOR_LOOKUP_TIMEOUT = 0.75;
inline constexpr double ANCHOR_RETRY_INTERVAL = 0.1;
inline constexpr double MENU_SCREEN_CONFIRM_TIMEOUT = 3.0;
inline constexpr double SETUP_POLL_TIMEOUT = 30.0;
// What a connect waits for its attach beyond the attach's own budget: the classification's lookups of
// every candidate window.
inline constexpr double CONNECT_CLASSIFY_ALLOWANCE = 15.0;

// Closing tax screens, in seconds.
inline constexpr double CLOSE_FORMS_TIMEOUT = 12.0;
inline constexpr double POLL_CLOSED_SECONDS = 0.05;
// Share of the closing budget after which WM_CLOSE replaces ESC (7.2 s of 12 s).
inline constexpr double WM_CLOSE_FALLBACK_FRACTION = 0.6;

inline constexpr platform::win32::UINT WM_CLOSE = platform::win32::WM_CLOSE;
inline constexpr platform::win32::UINT WM_KEYDOWN = platform::win32::WM_KEYDOWN;
inline constexpr platform::win32::UINT WM_KEYUP = platform::win32::WM_KEYUP;
inline constexpr int VK_ESCAPE = platform::win32::VK_ESCAPE;
inline constexpr int GW_OWNER = 4;
inline constexpr int SW_RESTORE = platform::win32::SW_RESTORE;

// The sentences a preparer reads when automation cannot start.
inline constexpr const char* MSG_DRAKE_NOT_OPEN = "Could not find Drake Tax 2025 window";
inline constexpr const char* MSG_DRAKE_UNRECOGNIZED =
    "Drake is open but not on the main window or Data Entry. Close any dialogs and return to the Personal Client "
    "Manager or load a return.";
inline constexpr const char* MSG_MAIN_SHELL_HUNG =
    "Drake is stuck \u2014 its Open/Create button is disabled, so Lumenook cannot open the return. Close Drake "
    "completely and reopen it, then start the run again. (Drake may still look normal; nothing is lost by "
    "restarting it.)";
inline constexpr const char* MSG_REMINDERS_WAITING =
    "Drake is showing this return's reminders. Quik-Pass will close them and continue.";
inline constexpr const char* MSG_DRAKE_NOT_RUNNING =
    "Drake Tax 2025 does not appear to be running. Open Drake, load the client's return, then try again.";
inline constexpr const char* MSG_DRAKE_REFERENCE_LOST =
    "Lost the connection to Drake's Data Entry window. Bring Drake to the front, make sure the return is still "
    "open, and start the run again.";
// Drake's UI thread did not answer the attach within its budget (a modal, or Drake hung).
inline constexpr const char* MSG_DRAKE_NOT_ANSWERING =
    "Drake is not answering. Close any Drake dialogs, wait until Drake responds again, then start the run again.";
// Without UI Automation there is nothing to attach through.
inline constexpr const char* MSG_UIA_LIBRARY_UNAVAILABLE =
    "The UI Automation library is not available on this device (Drake automation runs on Windows only)";
inline constexpr const char* CONNECT_FAILURE_PREFIX = "Could not connect to Drake Tax 2025: ";

// "Drake is showing a window (<label>). Close it in Drake, then start the run again."
std::string msg_dialog_open(std::string_view label);
// An attach failure's text as the preparer reads it: trimmed; empty means no window was found, which
// means Drake is not open (`MSG_DRAKE_NOT_RUNNING`); otherwise behind `CONNECT_FAILURE_PREFIX`.
std::string connect_failure_message(std::string_view failure);

// What a connection finds Drake showing.
enum class DrakeState {
    return_open,      // the Data Entry menu is present
    setup_available,  // the main window, Open/Create enabled
    shell_hung,       // the main window, Open/Create disabled
    unrecognized,     // neither
};
// The state's wire word: "return_open", "setup_available", "shell_hung", "unrecognized".
const char* drake_state_name(DrakeState state);

}  // namespace lumenook_desktop::automation::drake::connection
