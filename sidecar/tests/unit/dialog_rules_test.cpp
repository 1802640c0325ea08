#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
namespace uia = platform::uia;
using sim::drake_tax::DialogKind;

// What a dialog scan reads of a live window, through the automation seam.
dialogs::WindowSnapshot snapshot_of(SimulatedDrake& s, const sim::NodePtr& window) {
    const auto raw = s.desktop->element_for(window);
    dialogs::WindowSnapshot snapshot{.title = raw->CurrentName(), .class_name = raw->CurrentClassName()};
    if (const auto own = raw->CurrentAutomationId(); !own.empty()) snapshot.auto_ids.insert(own);
    std::vector<std::string> texts;
    const auto all = raw->FindAll(uia::TreeScope::Descendants, s.client->automation->CreateTrueCondition());
    for (int i = 0; i < all->Length(); ++i) {
        const auto e = all->GetElement(i);
        const auto aid = e->CurrentAutomationId();
        const auto type = e->CurrentControlType();
        if (!aid.empty()) snapshot.auto_ids.insert(aid);
        if (type == sim::control_type_id("Button")) snapshot.button_names.insert(dialogs::trim_text(e->CurrentName()));
        if (type == sim::control_type_id("Text") || type == sim::control_type_id("Document")) {
            texts.push_back(e->CurrentName());
            if (!aid.empty()) snapshot.text_by_auto_id[aid] = e->CurrentName();
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) snapshot.combined_text += (i ? "\n" : "") + texts[i];
    return snapshot;
}

TEST(DialogRules, SimulatedDrakeDialogsAndTheirLookAlikes) {
    struct Case {
        DialogKind kind;
        const char* rule_id;  // empty: no rule takes it
        const char* preview;  // checked when not null
        sim::drake_tax::DialogOptions options{};
    };
    const std::string long_message(800, 'm');
    const std::string cut_message(500, 'm');
    const std::vector<Case> cases = {
        {DialogKind::DataEntryHelp, "data_entry_help", cut_message.c_str(), {.message = long_message}},
        {DialogKind::ValidationMessage, "custom_message_box_validation", cut_message.c_str(), {.message = long_message}},
        {DialogKind::SecurityLock, "drake_security_lock", "Enter your password to continue."},
        {DialogKind::RequiredFields, "required_fields_efile", nullptr},
        {DialogKind::DataEntryHelp, "data_entry_help", "The date entered is not valid. Enter the date as MMDDYYYY."},
        {DialogKind::ApplicationError, "drake_application_error", "The SSN entered could not be verified."},
        {DialogKind::ValidationMessage, "custom_message_box_validation", "The SSN entered could not be verified."},
        {DialogKind::NewReturnStalled, "new_return_setup_stalled", "Drake 2025 - New Return"},
        {DialogKind::Reminders, "reminders_on_open", "Reminders:\nCall the client about the missing 1099-R."},
        {DialogKind::UnknownModal, "unknown_modal", "The printer is not available."},
        {DialogKind::SecuritySettingsDecoy, "", nullptr},
        {DialogKind::DataEntryQuestionDecoy, "unknown_modal", "Do you want to save the changes to this screen?"},
        {DialogKind::HelpWithoutCopyDecoy, "unknown_modal", nullptr},
        {DialogKind::SendButtonWithoutTitleDecoy, "custom_message_box_validation", nullptr},
        {DialogKind::RemindersWithoutTextDecoy, "", nullptr},
        {DialogKind::UntitledOkCancelDecoy, "", nullptr},
        {DialogKind::TaxScreenShapedDecoy, "", nullptr},
        {DialogKind::InstancePickerDecoy, "", nullptr},
        {DialogKind::WindowWithWin32ButtonsDecoy, "unknown_modal", "Drake 2025 - Print"},
    };
    for (const auto& c : cases) {
        SimulatedDrake s;
        const auto window = s.drake.show_dialog(c.kind, c.options);
        const auto snapshot = snapshot_of(s, window);
        const auto dialog = dialogs::classify_snapshot(snapshot);
        const std::string label = std::to_string(static_cast<int>(c.kind)) + " " + snapshot.title;
        if (std::string(c.rule_id).empty()) {
            EXPECT_FALSE(dialog.has_value()) << label << " taken as " << dialog->rule_id;
            continue;
        }
        ASSERT_TRUE(dialog.has_value()) << label;
        EXPECT_EQ(dialog->rule_id, c.rule_id) << label;
        const auto* rule = dialogs::find_rule(c.rule_id);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(dialog->label, rule->label);
        EXPECT_EQ(dialog->user_action, rule->user_action);
        EXPECT_EQ(dialog->class_name, snapshot.class_name);
        if (c.preview) {
            EXPECT_EQ(dialog->message_preview, c.preview) << label;
        }
    }
}

TEST(DialogRules, ExitsAreCopiedFromTheRule) {
    SimulatedDrake s;
    const auto prompt = dialogs::classify_snapshot(snapshot_of(s, s.drake.show_dialog(DialogKind::RequiredFields)));
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->cleanup_dismiss_auto_id, "2");
    EXPECT_FALSE(prompt->auto_dismiss_button_name.has_value());
    EXPECT_TRUE(prompt->message_preview.starts_with(dialogs::REQUIRED_FIELDS_TEXT));

    const auto reminders = dialogs::classify_snapshot(snapshot_of(s, s.drake.show_dialog(DialogKind::Reminders)));
    ASSERT_TRUE(reminders.has_value());
    EXPECT_EQ(reminders->auto_dismiss_button_name, "Continue");
    EXPECT_FALSE(reminders->cleanup_dismiss_auto_id.has_value());
}

TEST(DialogRules, TitlesAreTrimmedClassesAreNot) {
    struct Case {
        dialogs::SnapshotValues values;
        const char* rule_id;
    };
    const std::vector<Case> cases = {
        {{.title = "  Drake 2025 - New Return \t", .class_name = "Window"}, "new_return_setup_stalled"},
        {{.title = "Drake 2025 - Data Entry", .class_name = "#32770 ", .combined_text = dialogs::REQUIRED_FIELDS_TEXT},
         ""},
        {{.title = " Drake 2025 - Data Entry ", .class_name = "#32770", .combined_text = dialogs::REQUIRED_FIELDS_TEXT},
         "required_fields_efile"},
        {{.title = "", .class_name = "#32770", .auto_ids = std::set<std::string>{"1", "2"},
          .button_names = std::set<std::string>{"OK", "Cancel"}},
         ""},
        {{.title = "Anything", .class_name = "Window", .auto_ids = std::set<std::string>{"richTextBox", "btnOk"}},
         "unknown_modal"},
        {{.title = "Drake 2025", .class_name = "#32770", .combined_text = "   "}, ""},
    };
    for (const auto& c : cases) {
        const auto dialog = dialogs::classify_snapshot(dialogs::snapshot_from_values(c.values));
        EXPECT_EQ(dialog ? dialog->rule_id : "", c.rule_id) << c.values.title.value_or("") << "|"
                                                            << c.values.class_name.value_or("");
    }
}

TEST(DialogRules, PreviewsAreCutToFiveHundredCharacters) {
    const std::string long_message(800, 'x');
    // Multi-byte characters count once each.
    std::string accented;
    for (int i = 0; i < 600; ++i) accented += "\u00e9";
    struct Case {
        dialogs::SnapshotValues values;
        std::string preview;
    };
    const std::string help_title = "  Drake 2025 - Data Entry - Help  ";
    const std::set<std::string> help_ids = {"btnOk", "btnCopy", "btnPrint", "richTextBox"};
    const std::set<std::string> help_buttons = {"OK", "Copy", "Print"};
    const std::vector<Case> cases = {
        {{.title = help_title, .auto_ids = help_ids, .button_names = help_buttons, .combined_text = "",
          .text_by_auto_id = std::map<std::string, std::string>{{"richTextBox", "  " + long_message + "  "}}},
         long_message.substr(0, 500)},
        {{.title = help_title, .auto_ids = help_ids, .button_names = help_buttons, .combined_text = " body ",
          .text_by_auto_id = std::map<std::string, std::string>{{"richTextBox", "  \n "}}},
         "body"},
        {{.title = help_title, .auto_ids = help_ids, .button_names = help_buttons}, "Drake 2025 - Data Entry - Help"},
        {{.title = help_title, .auto_ids = help_ids, .button_names = help_buttons, .combined_text = accented},
         accented.substr(0, 1000)},
    };
    for (const auto& c : cases) {
        const auto snapshot = dialogs::snapshot_from_values(c.values);
        ASSERT_TRUE(dialogs::DATA_ENTRY_HELP_RULE.matches(snapshot));
        EXPECT_EQ(dialogs::DATA_ENTRY_HELP_RULE.build_blocking_dialog(snapshot).message_preview, c.preview);
    }
    // Without a message the whole trimmed title stands, however long.
    const std::string long_title(700, 't');
    const auto snapshot = dialogs::snapshot_from_values({.title = long_title, .class_name = "Window",
                                                         .auto_ids = std::set<std::string>{"1", "2"}});
    EXPECT_EQ(dialogs::UNKNOWN_MODAL_RULE.build_blocking_dialog(snapshot).message_preview, long_title);
}

TEST(DialogRules, TableOrderAndFixedNewReturnPayload) {
    const auto rules = dialogs::pause_dialog_rules();
    std::vector<std::string> ids;
    for (const auto& rule : rules) ids.push_back(rule.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"drake_security_lock", "required_fields_efile", "data_entry_help",
                                             "drake_application_error", "custom_message_box_validation",
                                             "new_return_setup_stalled", "reminders_on_open", "unknown_modal"}));
    EXPECT_TRUE(rules.back().is_fallback);

    const auto stalled = dialogs::build_new_return_setup_stalled_dialog();
    EXPECT_EQ(stalled, (dialogs::BlockingDialog{
                           .rule_id = "new_return_setup_stalled",
                           .label = "New Return setup",
                           .title = "Drake 2025 - New Return",
                           .message_preview = "Complete the required New Return fields in Drake, including SSN/EIN "
                                              "Verification when shown, then click OK.",
                           .class_name = "Window",
                           .user_action = dialogs::NEW_RETURN_SETUP_STALLED_RULE.user_action,
                       }));
    EXPECT_EQ(stalled, dialogs::build_new_return_setup_stalled_dialog());
}

}  // namespace
