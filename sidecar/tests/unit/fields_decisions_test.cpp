// Reading Drake's controls and the write decisions taken from what they show.
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace reading = drake::fields::reading;
namespace decisions = drake::fields::decisions;
using decisions::FieldWriteDecision;
using sim::drake_tax::ControlModel;
using sim::drake_tax::ScreenModel;

struct DecisionScreen {
    SimulatedDrake s;
    sim::NodePtr screen;
    explicit DecisionScreen(std::vector<ControlModel> controls) {
        s.drake.open_return("DOE, JANE", {}, {ScreenModel{.nav_aid = "btnD", .tabs = {"D"}, .controls = std::move(controls)}});
        screen = s.drake.open_screen("btnD");
    }
    drake::MaybeElement control(const std::string& aid) {
        return s.element(s.desktop->find_by_auto_id(aid, screen));
    }
};

TEST(FieldReading, MaskOnlyTextHasNoMeaningfulData) {
    for (const char* empty : {"", "   ", "___-__-____", " / / ", "__/__/____", "\\ . -", "\t_"})
        EXPECT_FALSE(reading::field_has_meaningful_data(empty)) << empty;
    for (const char* data : {"0", "08-11-2017", "_1_", "x"}) EXPECT_TRUE(reading::field_has_meaningful_data(data)) << data;
}

TEST(FieldDecisions, SkipRuleAndReason) {
    DecisionScreen d({{.auto_id = "txtSsn", .value = "___-__-____"},
                      {.auto_id = "txtSlash", .value = " / / "},
                      {.auto_id = "txtZero", .value = "0"},
                      {.auto_id = "txtZeroCents", .value = "$0.00"},
                      {.auto_id = "txtFifteen", .value = "15"},
                      {.auto_id = "txtDate", .value = "08-11-2017"},
                      {.auto_id = "txtName", .value = "JOHN SMITH"},
                      {.auto_id = "txtParens", .value = "(0)"},
                      {.auto_id = "rdoOff", .control_type = "RadioButton"},
                      {.auto_id = "rdoOn", .control_type = "RadioButton", .value = "1"},
                      {.auto_id = "chkOn", .control_type = "CheckBox", .value = "1"},
                      {.auto_id = "chkOff", .control_type = "CheckBox"},
                      {.auto_id = "cboWho", .control_type = "ComboBox", .value = "T", .items = {"[T, Taxpayer]", "[S, Spouse]"}},
                      {.auto_id = "cboEmpty", .control_type = "ComboBox", .items = {"[T, Taxpayer]"}}});
    const struct {
        const char* aid;
        const char* type;
        std::optional<std::string> desired;
        bool override_if_filled;
        FieldWriteDecision expected;
    } cases[] = {
        {"txtSsn", "Edit", "123456789", false, FieldWriteDecision::WRITE},
        {"txtSlash", "Edit", "08112017", false, FieldWriteDecision::WRITE},
        {"txtZero", "Edit", "1250", false, FieldWriteDecision::WRITE},  // a pulled-forward zero takes the figure
        {"txtZeroCents", "Edit", "1250", false, FieldWriteDecision::WRITE},
        {"txtFifteen", "Edit", "1250", false, FieldWriteDecision::SKIP_CONFLICTING},
        {"txtZero", "Edit", "0", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},
        {"txtParens", "Edit", "1250", false, FieldWriteDecision::SKIP_CONFLICTING},  // not an amount: kept
        {"txtDate", "Edit", "08112017", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},
        {"txtName", "Edit", "JANE DOE", false, FieldWriteDecision::SKIP_CONFLICTING},
        {"txtName", "Edit", "JANE DOE", true, FieldWriteDecision::WRITE},
        {"txtName", "Edit", std::nullopt, false, FieldWriteDecision::SKIP_ALREADY_CORRECT},
        {"rdoOff", "RadioButton", "0", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},  // never cleared, never clicked
        {"rdoOff", "RadioButton", "no", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},
        {"rdoOff", "RadioButton", "Selected", false, FieldWriteDecision::WRITE},
        {"rdoOn", "RadioButton", "1", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},
        {"chkOn", "CheckBox", "yes", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},
        {"chkOn", "CheckBox", "0", false, FieldWriteDecision::WRITE},
        {"chkOff", "CheckBox", " TRUE ", false, FieldWriteDecision::WRITE},
        {"chkOff", "CheckBox", std::nullopt, false, FieldWriteDecision::SKIP_ALREADY_CORRECT},  // a state word is data
        {"cboWho", "ComboBox", "S", false, FieldWriteDecision::SKIP_ALREADY_CORRECT},         // any shown value stays
        {"cboEmpty", "ComboBox", "S", false, FieldWriteDecision::WRITE},
    };
    for (const auto& c : cases) {
        const auto control = d.control(c.aid);
        ASSERT_TRUE(control) << c.aid;
        const auto decision = decisions::classify_field_write(control, c.type, c.override_if_filled, c.desired);
        EXPECT_EQ(decisions::decision_name(decision), std::string(decisions::decision_name(c.expected)))
            << c.aid << " desired " << c.desired.value_or("<none>");
        EXPECT_EQ(decisions::should_skip_field(control, c.type, c.override_if_filled, c.desired),
                  c.expected != FieldWriteDecision::WRITE)
            << c.aid;
    }
}

TEST(FieldReading, ReadBackPerControlTypeAndUnreadableControls) {
    DecisionScreen d({{.auto_id = "txtName", .value = "JANE"},
                      {.auto_id = "chkOn", .control_type = "CheckBox", .value = "1"},
                      {.auto_id = "rdoOff", .control_type = "RadioButton"},
                      {.auto_id = "cboWho", .control_type = "ComboBox", .value = "T", .items = {"[T, Taxpayer]"}},
                      {.auto_id = "txtBroken", .value = "HIDDEN"},
                      {.auto_id = "chkBroken", .control_type = "CheckBox", .value = "1"}});
    EXPECT_EQ(reading::read_field_value(d.control("txtName"), "Edit"), "JANE");
    EXPECT_EQ(reading::read_field_value(d.control("chkOn"), "CheckBox"), "checked");
    EXPECT_EQ(reading::read_field_value(d.control("rdoOff"), "RadioButton"), "unselected");
    EXPECT_EQ(reading::read_field_value(d.control("cboWho"), "ComboBox"), "T");
    EXPECT_TRUE(reading::control_is_selected(d.control("chkOn")));  // no selection item: the toggle state
    for (const char* aid : {"txtBroken", "chkBroken"}) d.s.desktop->find_by_auto_id(aid, d.screen)->reads_fail = true;
    EXPECT_EQ(reading::read_field_value(d.control("txtBroken"), "Edit"), "");
    EXPECT_EQ(reading::read_field_value(d.control("chkBroken"), "CheckBox"), "unchecked");
    EXPECT_FALSE(reading::control_is_selected(d.control("chkBroken")));
    EXPECT_EQ(reading::read_field_value(std::nullopt, "Edit"), "");
    // An unreadable box looks empty: the skip rule writes.
    EXPECT_EQ(decisions::classify_field_write(d.control("txtBroken"), "Edit", false, "X"), FieldWriteDecision::WRITE);
}

TEST(FieldReading, IdentityReadsLeaveOutControlsNotFound) {
    DecisionScreen d({{.auto_id = "txtPayerName", .value = "ACME"}, {.auto_id = "txtPayerEin", .value = ""}});
    lumenook_desktop::contracts::DesktopScreen screen;
    screen.fields.items = {{"payer.name", {.locator = {.value = "txtPayerName"}, .control_type = "Edit"}},
                           {"payer.ein", {.locator = {.value = "txtPayerEin"}, .control_type = "Edit"}},
                           {"payer.city", {.locator = {.value = "txtGone"}, .control_type = "Edit"}}};
    const auto window = d.s.element(d.screen);
    const auto live = reading::read_identity_field_values(window, screen, {"payer.name", "payer.ein", "payer.city", "payer.zip"});
    EXPECT_EQ(live, (std::map<std::string, std::string>{{"payer.name", "ACME"}, {"payer.ein", ""}}));
    EXPECT_EQ(reading::read_mapped_field_value(window, screen, "payer.zip"), std::nullopt);
}

TEST(FieldDecisions, CommitRuleAndSpecialInputs) {
    EXPECT_TRUE(decisions::edit_write_committed_for("", ""));              // a clear that reads back blank
    EXPECT_TRUE(decisions::edit_write_committed_for("__/__/____", std::nullopt));
    EXPECT_FALSE(decisions::edit_write_committed_for("", "JANE"));         // a value that reads back blank
    EXPECT_TRUE(decisions::edit_write_committed_for("08-11-2017", "08112017"));
    EXPECT_FALSE(decisions::edit_write_committed_for("JANE", " "));
    EXPECT_TRUE(decisions::edit_write_committed("2069"));

    EXPECT_TRUE(decisions::is_compact_date("08112017"));
    EXPECT_FALSE(decisions::is_compact_date("0811201"));
    EXPECT_FALSE(decisions::is_compact_date("08-11-2017"));
    EXPECT_TRUE(decisions::forces_commit("pin.ero_pin"));
    EXPECT_FALSE(decisions::forces_commit("pin.self_select"));

    EXPECT_TRUE(decisions::zero_amount_awaits_figure("-0", "$1,250.00"));
    EXPECT_FALSE(decisions::zero_amount_awaits_figure("0", "0.00"));
    EXPECT_FALSE(decisions::zero_amount_awaits_figure("0", "(1250)"));
    EXPECT_FALSE(decisions::zero_amount_awaits_figure("0", std::nullopt));
    EXPECT_FALSE(decisions::amount("(12)"));
    EXPECT_FALSE(decisions::amount("1."));
    EXPECT_TRUE(decisions::digits_match("08-11-2017", "08112017"));
    EXPECT_FALSE(decisions::digits_match("N/A", "--"));
}

}  // namespace
