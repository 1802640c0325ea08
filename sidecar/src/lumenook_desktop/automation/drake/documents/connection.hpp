#pragma once
// Finding the running Drake Documents 2025, launching it from Drake Tax's toolbar when it is not
// running, closing and restarting it, and telling whether its Client Files pane shows the Drake
// Portals sign-in. Every failure is an answer (a sentence), never an exception.
// Threading: blocks the calling thread (the one Drake operation's worker) within the budgets below,
// all read from the desktop's Clock. Keeps no state.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents {

inline constexpr const char* DOCUMENTS_TITLE_PATTERN = "Drake Documents 2025.*";
inline constexpr const char* LAUNCH_BUTTON_AID = "MainWindow_ButtonToolsDocs";
inline constexpr const char* LOGIN_BUTTON_AID = "btnLogin";
inline constexpr double QUICK_CONNECT_SECONDS = 1.0;
inline constexpr double FULL_CONNECT_SECONDS = 10.0;
inline constexpr double LAUNCH_WAIT_SECONDS = 30.0;
inline constexpr double LAUNCH_POLL_SECONDS = 0.5;
inline constexpr int LAUNCH_PRESSES = 3;
inline constexpr double PRESS_PAUSE_SECONDS = 0.5;
inline constexpr double CLOSE_WAIT_SECONDS = 10.0;

inline constexpr const char* MSG_NOT_OPEN = "Drake Documents 2025 is not open.";
inline constexpr const char* MSG_NO_UIA =
    "Drake Documents automation needs Windows UI Automation, which is not available here; it works on Windows only.";

// Success flag, failure sentence (empty on success) and the top-level window (absent on failure).
struct DocumentsConnection {
    bool ok = false;
    std::string error{};
    MaybeElement window{};
};

// Attaches to the window whose title matches the pattern within the budget (default
// FULL_CONNECT_SECONDS), restores it and brings it to the front (a refusal is only logged).
DocumentsConnection connect_to_drake_documents(const DrakeDesktop& desktop, std::optional<double> budget = std::nullopt);
// A quick connection, else a launch from Drake Tax and a wait for the window.
DocumentsConnection ensure_drake_documents_open(const DrakeDesktop& desktop);
// Whether the window is gone within the budget after its ordinary close.
bool close_drake_documents(const DrakeDesktop& desktop, const Element& window, double budget = CLOSE_WAIT_SECONDS);
// Closes a running window and launches again; a window that will not close is answered as success
// with the old window (the run may inherit its state), so success is no proof of a fresh window.
DocumentsConnection restart_drake_documents(const DrakeDesktop& desktop);

// The sign-in test: "btnLogin" reads "login" (trimmed, case-folded) and is visible and enabled.
// Nothing when the button could not be read (the pane still drawing, a modal in front).
std::optional<bool> read_login_prompt(const Element& window);
// The same with a failed read as false.
bool portals_login_prompt_visible(const Element& window);

}  // namespace lumenook_desktop::automation::drake::documents
