#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"

#include <array>

namespace lumenook_desktop::automation::drake::dialogs {

const DialogRule DRAKE_SECURITY_LOCK_RULE{
    .id = "drake_security_lock",
    .label = "Drake is locked",
    .user_action = "Drake locked itself after inactivity. Sign back in to Drake, then run this again.",
    .title_contains = "Tax Security",
};

const DialogRule REQUIRED_FIELDS_EFILE_RULE{
    .id = REQUIRED_FIELDS_RULE_ID,
    .label = "Required fields for e-file",
    .user_action = "Fill the required field(s) Drake highlighted, then choose OK to stay on the screen and keep "
                   "editing, or Cancel to leave the screen.",
    .title_equals = "Drake 2025 - Data Entry",
    .class_name = "#32770",
    .text_contains = REQUIRED_FIELDS_TEXT,
    .message_from_auto_id = "65535",
    .cleanup_dismiss_auto_id = "2",
};

const DialogRule DATA_ENTRY_HELP_RULE{
    .id = DATA_ENTRY_HELP_RULE_ID,
    .label = "Data Entry Help",
    .user_action = "Fix the invalid field in Drake, then click OK on the Help dialog. Type the value or right-click "
                   "\u2192 Paste \u2014 Ctrl+V is Drake's View/Print shortcut, not paste.",
    .title_equals = "Drake 2025 - Data Entry - Help",
    .required_auto_ids = {"btnOk", "btnCopy", "btnPrint", "richTextBox"},
    .required_button_names = {"OK", "Copy", "Print"},
    .message_from_auto_id = "richTextBox",
};

const DialogRule DRAKE_APPLICATION_ERROR_RULE{
    .id = "drake_application_error",
    .label = "Drake application error (crash)",
    .user_action = "Drake hit an internal error and its state is no longer reliable. Cancel this run, click OK, "
                   "restart Drake, then reopen the return and check the last screen before running again. Do not "
                   "click Resume.",
    .title_contains = "Application Error",
    .required_auto_ids = {CUSTOM_MESSAGE_BOX_WINDOW_AID, CUSTOM_MESSAGE_BOX_MESSAGE_AID, APPLICATION_ERROR_SEND_AID},
    .message_from_auto_id = CUSTOM_MESSAGE_BOX_MESSAGE_AID,
};

const DialogRule CUSTOM_MESSAGE_BOX_VALIDATION_RULE{
    .id = "custom_message_box_validation",
    .label = "Drake validation message",
    .user_action = "Read the message in Drake, fix the issue, click OK, then click Resume.",
    .required_auto_ids = {CUSTOM_MESSAGE_BOX_WINDOW_AID, CUSTOM_MESSAGE_BOX_MESSAGE_AID, CUSTOM_MESSAGE_BOX_OK_AID},
    .message_from_auto_id = CUSTOM_MESSAGE_BOX_MESSAGE_AID,
};

const DialogRule NEW_RETURN_SETUP_STALLED_RULE{
    .id = "new_return_setup_stalled",
    .label = "New Return setup",
    .user_action = "Fill any missing New Return fields in Drake (including SSN/EIN Verification when required), "
                   "click OK, then click Resume.",
    .title_equals = NEW_RETURN_TITLE,
};

const DialogRule REMINDERS_ON_OPEN_RULE{
    .id = "reminders_on_open",
    .label = "Return reminders",
    .user_action = "Drake is showing this return's notes. Choose Continue to carry on \u2014 automation dismisses "
                   "this window by itself.",
    .class_name = "Window",
    .text_contains = REMINDERS_TEXT,
    .required_auto_ids = {REMINDERS_BODY_AID},
    .required_button_names = {REMINDERS_CONTINUE_BUTTON, REMINDERS_PRINT_BUTTON},
    .message_from_auto_id = REMINDERS_BODY_AID,
    .auto_dismiss_button_name = REMINDERS_CONTINUE_BUTTON,
};

const DialogRule UNKNOWN_MODAL_RULE{
    .id = "unknown_modal",
    .label = "Unknown dialog",
    .user_action = "Review the dialog in Drake, fix the issue, then dismiss it.",
    .is_fallback = true,
};

namespace {
const std::array<DialogRule, 8> PAUSE_DIALOG_RULES = {
    DRAKE_SECURITY_LOCK_RULE,     REQUIRED_FIELDS_EFILE_RULE,         DATA_ENTRY_HELP_RULE,
    DRAKE_APPLICATION_ERROR_RULE, CUSTOM_MESSAGE_BOX_VALIDATION_RULE, NEW_RETURN_SETUP_STALLED_RULE,
    REMINDERS_ON_OPEN_RULE,       UNKNOWN_MODAL_RULE,
};
}  // namespace

std::span<const DialogRule> pause_dialog_rules() { return PAUSE_DIALOG_RULES; }

const DialogRule* find_rule(const std::string& id) {
    for (const auto& rule : PAUSE_DIALOG_RULES)
        if (rule.id == id) return &rule;
    return nullptr;
}

std::optional<BlockingDialog> classify_snapshot(const WindowSnapshot& snapshot) {
    for (const auto& rule : PAUSE_DIALOG_RULES)
        if (rule.matches(snapshot)) return rule.build_blocking_dialog(snapshot);
    return std::nullopt;
}

BlockingDialog build_new_return_setup_stalled_dialog() {
    return BlockingDialog{
        .rule_id = NEW_RETURN_SETUP_STALLED_RULE.id,
        .label = NEW_RETURN_SETUP_STALLED_RULE.label,
        .title = NEW_RETURN_TITLE,
        .message_preview = NEW_RETURN_SETUP_STALLED_MESSAGE,
        .class_name = "Window",
        .user_action = NEW_RETURN_SETUP_STALLED_RULE.user_action,
    };
}

BlockingDialog canned_help_dialog(const std::string& combined_text, const std::string& body) {
    std::map<std::string, std::string> texts;
    if (!body.empty()) texts[DATA_ENTRY_HELP_RICHTEXT_AID] = body;
    return DATA_ENTRY_HELP_RULE.build_blocking_dialog(snapshot_from_values({
        .title = DATA_ENTRY_HELP_TITLE,
        .class_name = "Window",
        .auto_ids = std::set<std::string>{"btnOk", "btnCopy", "btnPrint", DATA_ENTRY_HELP_RICHTEXT_AID},
        .button_names = std::set<std::string>{"OK", "Copy", "Print"},
        .combined_text = combined_text,
        .text_by_auto_id = std::move(texts),
    }));
}

BlockingDialog canned_required_fields_dialog(const std::string& title, const std::string& class_name,
                                             const std::string& combined_text) {
    return REQUIRED_FIELDS_EFILE_RULE.build_blocking_dialog(
        snapshot_from_values({.title = title, .class_name = class_name, .combined_text = combined_text}));
}

}  // namespace lumenook_desktop::automation::drake::dialogs
