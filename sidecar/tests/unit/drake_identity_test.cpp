// The client identity check and the title mask the log lines about it use.
#include "lumenook_desktop/automation/drake/identity.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace identity = drake::identity;
using lumenook_desktop::contracts::DesktopClientRef;
using sim::drake_tax::ScreenModel;

// Drake with a return whose Data Entry title, menu and screen texts are set per case.
struct Texts {
    std::string title;
    std::string menu;
    std::string screen;  // no tax screen when empty
};

identity::IdentityCheck check(const Texts& texts, const DesktopClientRef& client) {
    SimulatedDrake s;
    s.drake.open_return("X", {}, {ScreenModel{.nav_aid = "btnA", .tabs = {"A"}}});
    s.drake.data_entry_window()->name = texts.title;
    s.drake.menu()->name = texts.menu;
    if (!texts.screen.empty()) s.drake.open_screen("btnA")->name = texts.screen;
    return identity::verify_client_ref(*s.seams, s.element(s.drake.data_entry_window()), client);
}

TEST(ClientIdentity, MarkersMustAllStandInOneTextAsTheirOwnNumbersAndWords) {
    struct Case {
        std::string what;
        Texts texts;
        DesktopClientRef client;
        bool matches;
        std::string detected;
    };
    const std::string title = "Drake 2025 - Data Entry";
    const std::vector<Case> cases = {
        {"dashes against blanks", {title, "DOE, JANE 123 45 6789", ""}, {"123-45-6789", "Doe"}, true,
         "DOE, JANE 123 45 6789"},
        {"digits without separators", {title, "DOE, JANE 123456789", ""}, {"123456789", "doe"}, true,
         "DOE, JANE 123456789"},
        {"a 6-digit SSN is its last four", {title, "DOE, JANE XXX-XX-6789", ""}, {"456789", "Doe"}, true,
         "DOE, JANE XXX-XX-6789"},
        {"a last name in any case, with blanks around", {title, "Doe, Jane 123-45-6789", ""}, {"123456789", "  DOE "},
         true, "Doe, Jane 123-45-6789"},
        {"markers in two texts", {title, "DOE, JANE", "Screen 1 (123-45-6789)"}, {"123-45-6789", "Doe"}, false,
         "DOE, JANE"},
        {"the tax screen's text carries both", {title, "Data Entry Menu", "Screen 1 (DOE, JANE 123-45-6789)"},
         {"123-45-6789", "Doe"}, true, "Screen 1 (DOE, JANE 123-45-6789)"},
        {"a last four only as the title's 2025", {"Drake 2025 - Data Entry (DOE, JANE)", "DOE, JANE", ""},
         {"4412025", "Doe"}, false, "DOE, JANE"},
        {"a last four as a word of its own", {title, "DOE, JANE  SSN ending 2025", ""}, {"4412025", "Doe"}, true,
         "DOE, JANE  SSN ending 2025"},
        {"nine digits spread over other numbers", {title, "DOE 555-123-4567 ID 89", ""}, {"123-45-6789", "Doe"}, false,
         "DOE 555-123-4567 ID 89"},
        {"nine digits inside a longer number", {title, "DOE acct 11234567890", ""}, {"123-45-6789", "Doe"}, false,
         "DOE acct 11234567890"},
        {"a last four inside a longer number", {title, "DOE acct 167890", ""}, {"6789", "Doe"}, false, "DOE acct 167890"},
        {"no markers: unverified", {title, "DOE, JANE 123-45-6789", ""}, {"123", std::nullopt}, false,
         "DOE, JANE 123-45-6789"},
        {"only a last name", {title, "DOE, JANE", ""}, {std::nullopt, "Doe"}, true, "DOE, JANE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(c.texts, c.client), (identity::IdentityCheck{c.matches, c.detected})) << c.what;
    }
}

TEST(ClientIdentity, WithoutEitherDataEntryElementTheWindowsOwnTitleIsReadAfterTheWarning) {
    SimulatedDrake s;
    LogCapture logs;
    s.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
    s.desktop->remove(s.drake.menu());
    const auto result = identity::verify_client_ref(*s.seams, s.element(s.drake.data_entry_window()),
                                                    {"123-45-6789", "Doe"});
    EXPECT_EQ(result, (identity::IdentityCheck{true, "Drake 2025 - Data Entry (DOE, JANE 123-45-6789)"}));
    EXPECT_EQ(count_of(logs.take(), "verify_client_ref: no identity element found natively \u2014 falling back to walking "
                                    "the tree, which is slow on Drake"),
              1);
}

TEST(ClientIdentity, AFailedReadFailsTheCheckAndLogsShowNoTaxpayerValue) {
    {
        SimulatedDrake s;
        s.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
        s.drake.data_entry_window()->reads_fail = true;
        EXPECT_EQ(identity::verify_client_ref(*s.seams, s.element(s.drake.data_entry_window()), {"123-45-6789", "Doe"}),
                  identity::IdentityCheck{});
        EXPECT_EQ(identity::verify_client_ref(*s.seams, std::nullopt, {"123-45-6789", "Doe"}), identity::IdentityCheck{});
    }
    SimulatedDrake s;
    LogCapture logs;
    s.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
    identity::verify_client_ref(*s.seams, s.element(s.drake.data_entry_window()), {"987-65-4321", "Roe"});
    identity::verify_client_ref(*s.seams, s.element(s.drake.data_entry_window()), {"12", std::nullopt});
    const auto lines = logs.take();
    EXPECT_EQ(count_of(lines, "verify_client_ref: expected all markers ['\u20264321', 'len=3'] in titles ['len=21 "
                              "\u20266789', 'Drake 2025 - Data Entry (len=21 \u20266789)']"),
              1)
        << lines;
    EXPECT_EQ(count_of(lines, "verify_client_ref: no identity markers in client_ref"), 1);
    for (const char* secret : {"DOE", "Roe", "987", "123-45", "JANE"}) EXPECT_EQ(count_of(lines, secret), 0) << secret;
}

TEST(ClientIdentity, TheMismatchDialogNamesWhatWasExpected) {
    struct Case {
        DesktopClientRef client;
        std::string detected;
        std::string title;
        std::string preview;
    };
    const std::vector<Case> cases = {
        {{"123-45-6789", " Doe "}, "Drake 2025 - Data Entry (ROE, RICHARD)", "Drake 2025 - Data Entry (ROE, RICHARD)",
         "Drake title 'Drake 2025 - Data Entry (ROE, RICHARD)' does not contain last name ' Doe ', SSN ending 6789."},
        {{"6789", std::nullopt}, "X", "X", "Drake title 'X' does not contain SSN ending 6789."},
        {{"12", ""}, "", "Drake return", "Drake title '' does not contain expected client identity markers."},
    };
    for (const auto& c : cases) {
        const auto dialog = identity::build_identity_mismatch_dialog(c.client, c.detected);
        EXPECT_EQ(dialog.rule_id, "return_identity_mismatch");
        EXPECT_EQ(dialog.label, "Return identity mismatch");
        EXPECT_EQ(dialog.title, c.title);
        EXPECT_EQ(dialog.message_preview, c.preview);
        EXPECT_EQ(dialog.class_name, "Window");
        EXPECT_EQ(dialog.user_action, identity::IDENTITY_MISMATCH_USER_ACTION);
    }
}

TEST(TitleMask, DrakesWordsStayAndTheClientsPartIsItsLength) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Drake 2025 Tax Software", "Drake 2025 Tax Software"},
        {"Drake 2025 - Data Entry - Help", "Drake 2025 - Data Entry - Help"},
        {"Drake 2025 - Data Entry (DOE, JANE 123-45-6789)", "Drake 2025 - Data Entry (len=21 \u20266789)"},
        {"Drake 2025 - Data Entry - 1 - Name and Address (SMITH, A 123456789)",
         "Drake 2025 - Data Entry - len=1 - len=16 (len=18 \u20266789)"},
        {"DOE, JANE", "len=9"},
        {"", ""},
    };
    for (const auto& [title, masked] : cases) EXPECT_EQ(drake::mask_title(title), masked) << title;
    EXPECT_EQ(drake::title_for_log("Drake 2025"), "'Drake 2025'");
}

}  // namespace
