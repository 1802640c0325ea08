#pragma once
// Return setup's fixed facts: the AutomationIds of Drake's Open/Create dialog, its missing-return
// prompt and its New Return modal, the timings of every wait, the narration texts (the run's
// screenshot timeline matches two of them by their exact text, so they are an interface), the result
// record and the hooks a caller hands in. No behaviour beyond building results.
// Threading: constants, plain records and pure functions.
#include <functional>
#include <optional>
#include <string>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"

namespace lumenook_desktop::automation::drake::return_setup {

using ReturnSetupResult = adapters::ReturnSetupResult;

// Open/Create and what follows its OK.
inline constexpr const char* OPEN_CREATE_WINDOW_AID = "FileOpenCreateWindow_Window";
inline constexpr const char* OPEN_CREATE_SSN_AID = "ClearableWatermarkTextbox_TextBoxInput";
inline constexpr const char* OPEN_CREATE_OK_AID = "FileOpenCreateWindow_ButtonOK";
inline constexpr const char* MISSING_RETURN_WINDOW_AID = "CustomMessageBoxWindow_Window";
inline constexpr const char* MISSING_RETURN_YES_AID = "CustomMessageBoxWindow_ButtonYes";
inline constexpr const char* MISSING_RETURN_MESSAGE_AID = "CustomMessageBoxWindow_TextBlockMessage";
inline constexpr const char* NEW_RETURN_WINDOW_AID = "CreateReturnWindow_Window";
inline constexpr const char* NEW_RETURN_FIRST_NAME_AID = "CreateReturnWindow_TextBoxFirstName";
inline constexpr const char* NEW_RETURN_MIDDLE_INITIAL_AID = "CreateReturnWindow_TextBoxMiddleInitial";
inline constexpr const char* NEW_RETURN_LAST_NAME_AID = "CreateReturnWindow_TextBoxLastName";
inline constexpr const char* NEW_RETURN_SSN_ENTRY_AID = "CreateReturnWindow_TextBoxSsnEntry";
inline constexpr const char* NEW_RETURN_OK_AID = "UCButtonsControl_ButtonOk";

// Timings, in seconds, and limits.
inline constexpr double POLL_INTERVAL = 0.25;
inline constexpr int INVOKE_LANDED_POLLS = 8;
inline constexpr double FULL_CHECK_INTERVAL = 1.5;
inline constexpr int UNKNOWN_MODAL_PAUSE_CHECKS = 3;
inline constexpr int _FULL_LOOKUP_EVERY_N_PASSES = 8;
inline constexpr int _FULL_LOOKUP_EVERY_N_CHECKS = 2;
inline constexpr int _SETUP_WALK_MAX_DEPTH = 25;
inline constexpr double SETUP_STEP_SLOW_SECONDS = 0.5;

// Narration, in the order it can occur.
inline constexpr const char* DETAIL_CONNECTING = "Connecting to Drake";
inline constexpr const char* DETAIL_OPENING_RETURN = "Opening the return in Drake";
inline constexpr const char* DETAIL_LOOKING_UP_CLIENT = "Looking up the client in Drake";
inline constexpr const char* DETAIL_WAITING_FOR_RETURN = "Waiting for Drake to load the return";
inline constexpr const char* DETAIL_CARRYING_FORWARD = "Carrying last year's return forward";
inline constexpr const char* DETAIL_CREATING_RETURN = "Creating the return in Drake";

inline constexpr const char* MSG_NOT_CONNECTED = "Could not connect to Drake Tax 2025";
inline constexpr const char* MSG_DISCONNECTED_AFTER_OPEN = "Return opened but Drake disconnected";

// The dialog a background watcher has latched, or none (single operations have no watcher).
using PauseDialogFn = std::function<std::optional<dialogs::BlockingDialog>()>;

// What a caller hands to the flow besides the client: the narration sink and the pause provider, both
// optional. Sleeping and the clock come from the desktop's injected Clock.
struct SetupHooks {
    adapters::Narration on_detail{};
    PauseDialogFn pause_dialog_if_any{};
    // The two savings of the wait after OK, on by default; the return-setup benchmark turns them off
    // to measure what they save: the expensive checks' cadence and the Win32 gate of the sweep.
    bool check_cadence = true;
    bool sweep_gate = true;
};

// Tells the sink, when there is one; a failing sink never reaches the setup.
void narrate(const SetupHooks& hooks, const std::string& text);
// The latched dialog, when a provider is given and has one; a failing provider answers none.
std::optional<dialogs::BlockingDialog> latched_dialog(const SetupHooks& hooks);

// Shape 5: a failure with its sentence.
ReturnSetupResult setup_failure(std::string message);

}  // namespace lumenook_desktop::automation::drake::return_setup
