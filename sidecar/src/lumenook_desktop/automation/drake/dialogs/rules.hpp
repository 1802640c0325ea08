#pragma once
// The ordered table of Drake's blocking dialogs. The first rule that matches a window names it; the
// catch-all is always last, so a new kind of dialog is one more row placed ahead of it.
#include <optional>
#include <span>
#include <string>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

// Drake's own chrome: the Data Entry menu, its main window and a tax screen; never a dialog.
inline const std::set<std::string> SHELL_AUTO_IDS = {"menuScreenWindow", "MainWindow_Window", "TaxScreenWindow_Window"};
inline const std::set<std::string> SKIP_AUTO_ID_PREFIXES = {"MultiInstanceSelectionWindow"};

// The ids through which other code compares dialogs with these two rules.
inline constexpr const char* REQUIRED_FIELDS_RULE_ID = "required_fields_efile";
inline constexpr const char* DATA_ENTRY_HELP_RULE_ID = "data_entry_help";

inline constexpr const char* REQUIRED_FIELDS_TEXT = "There are fields on this screen that must contain data";
inline constexpr const char* NEW_RETURN_TITLE = "Drake 2025 - New Return";
inline constexpr const char* NEW_RETURN_SETUP_STALLED_MESSAGE =
    "Complete the required New Return fields in Drake, including SSN/EIN Verification when shown, then click OK.";

inline constexpr const char* CUSTOM_MESSAGE_BOX_WINDOW_AID = "CustomMessageBoxWindow_Window";
inline constexpr const char* CUSTOM_MESSAGE_BOX_MESSAGE_AID = "CustomMessageBoxWindow_TextBlockMessage";
inline constexpr const char* CUSTOM_MESSAGE_BOX_OK_AID = "CustomMessageBoxWindow_ButtonOK";
inline constexpr const char* APPLICATION_ERROR_SEND_AID = "CustomMessageBoxWindow_ButtonSendException";

inline constexpr const char* DATA_ENTRY_HELP_TITLE = "Drake 2025 - Data Entry - Help";
inline constexpr const char* DATA_ENTRY_HELP_RICHTEXT_AID = "richTextBox";

inline constexpr const char* REMINDERS_BODY_AID = "richTextBox";
inline constexpr const char* REMINDERS_TEXT = "Reminders:";
inline constexpr const char* REMINDERS_CONTINUE_BUTTON = "Continue";
inline constexpr const char* REMINDERS_PRINT_BUTTON = "Print";

extern const DialogRule DRAKE_SECURITY_LOCK_RULE;
extern const DialogRule REQUIRED_FIELDS_EFILE_RULE;
extern const DialogRule DATA_ENTRY_HELP_RULE;
extern const DialogRule DRAKE_APPLICATION_ERROR_RULE;
extern const DialogRule CUSTOM_MESSAGE_BOX_VALIDATION_RULE;
extern const DialogRule NEW_RETURN_SETUP_STALLED_RULE;
extern const DialogRule REMINDERS_ON_OPEN_RULE;
extern const DialogRule UNKNOWN_MODAL_RULE;

// In table order; the catch-all last.
std::span<const DialogRule> pause_dialog_rules();

// The first rule with that id, or nothing.
const DialogRule* find_rule(const std::string& id);

// The first rule of the table that matches the snapshot, built into a dialog; nothing when none does.
std::optional<BlockingDialog> classify_snapshot(const WindowSnapshot& snapshot);

// The fixed payload for a New Return window that return setup could not finish.
BlockingDialog build_new_return_setup_stalled_dialog();

// Canned dialogs built through their rule from fixed values, with no read of the live window, so that
// they carry exactly the rule's label and sentence:
// the Help window's shape (its title, class "Window", its four AutomationIds and three buttons) with
// `combined_text` as its text and `body` as the text of its "richTextBox" (the preview is the body,
// else the text, else the title);
BlockingDialog canned_help_dialog(const std::string& combined_text = "", const std::string& body = "");
// the required-fields prompt of that title and class showing `combined_text`.
BlockingDialog canned_required_fields_dialog(const std::string& title, const std::string& class_name,
                                             const std::string& combined_text);

}  // namespace lumenook_desktop::automation::drake::dialogs
