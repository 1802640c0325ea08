// Reading Drake's controls and the write decisions taken from what they show.
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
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

TEST(FieldDecisions, AWriteCommittedOnlyWhenTheBoxShowsTheValueAsDrakeDisplaysIt) {
    const struct {
        const char* read_back;
        std::optional<std::string> written;
        bool committed;
    } cases[] = {
        {"PETER", "PETER", true},
        {"PETER", "peter", true},            // Drake's letter case
        {" ACME  INC ", "ACME INC", true},   // blanks Drake kept
        {"08-11-2017", "08112017", true},    // a date as Drake shows it
        {"12-3456789", "123456789", true},   // an EIN's hyphen
        {"123-45-6789", "123456789", true},  // an SSN's
        {"2069", "2068.50", true},           // whole dollars
        {"1,200", "1200", true},
        {"", "PETER", false},                // a typed-only box that kept nothing
        {"__/__/____", "08112017", false},   // a date box that cleared the text
        {"PETE", "PETER", false},            // a text cut short is no proof
        {"08-11-2017", "2017-08-11", false}, // another day's digits: dates are put in Drake's form first
        {"08-11-2017", "08122017", false},
        {"2068", "2069.50", false},
        {"JANE", "JOHN", false},
        {"", std::nullopt, true},            // a clear
        {"__/__/____", "__/__/____", true},  // a clear given as Drake's mask
        {"JANE", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decisions::edit_write_committed_for(c.read_back, c.written), c.committed)
            << "'" << c.read_back << "' for '" << c.written.value_or("<none>") << "'";
}

TEST(FieldDecisions, ADateIsPutInDrakesEntryFormOnlyWhenItNamesOneDay) {
    const struct {
        const char* given;
        std::optional<std::string> entry;
    } cases[] = {
        {"08112017", "08112017"},   {"08/11/2017", "08112017"}, {"8/11/2017", "08112017"},  {"08-11-2017", "08112017"},
        {"08.11.2017", "08112017"}, {"2017-08-11", "08112017"}, {"2017/8/11", "08112017"},  {" 08/11/2017 ", "08112017"},
        {"02/29/2024", "02292024"}, {"02/29/2023", std::nullopt}, {"11/31/2017", std::nullopt},
        {"13/01/2017", std::nullopt}, {"00/10/2017", std::nullopt}, {"13452017", std::nullopt},
        {"8112017", std::nullopt},  // 8/11/2017 or 81/1/2017
        {"081117", std::nullopt},   {"08/11/17", std::nullopt},   {"08/11-2017", std::nullopt},
        {"123/1/2017", std::nullopt}, {"2017-08-11T00:00", std::nullopt}, {"Aug 11 2017", std::nullopt},
        {"08/11/0017", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decisions::date_entry_form(c.given), c.entry) << "'" << c.given << "'";

    for (const char* box : {"__/__/____", "08-11-2017", "08/11/2017", " 12-25-2015 "})
        EXPECT_TRUE(decisions::shows_date_box(box)) << box;
    for (const char* box : {"", "PETER", "08112017", "12-3456789", "123-45-6789", "2017-08-11"})
        EXPECT_FALSE(decisions::shows_date_box(box)) << box;
}

// What a control is given is settled before anything is written: a date box gets Drake's entry
// form, and a value that Drake would take as keys, or a date it cannot take, is refused.
TEST(FieldEntry, DateBoxesGetDrakesEntryFormAndControlCharactersAreRefused) {
    DecisionScreen d({{.auto_id = "txtDob", .format = sim::drake_tax::Format::Date},
                      {.auto_id = "txtDobFilled", .value = "05052019", .format = sim::drake_tax::Format::Date},
                      {.auto_id = "txtName"},
                      {.auto_id = "cboWho", .control_type = "ComboBox", .items = {"[T, Taxpayer]"}},
                      {.auto_id = "spnCount", .control_type = "Spinner"},
                      {.auto_id = "chkOn", .control_type = "CheckBox"}});
    const std::string date_refused = drake::fields::DATE_REFUSED;
    const std::string control_refused = drake::fields::CONTROL_CHARACTER_REFUSED;
    const struct {
        const char* aid;
        const char* type;
        std::string value;
        std::optional<std::string> shown;  // the caller's read, when it has one
        std::string entry;                 // what the control is given, or the refusal
        bool refused;
    } cases[] = {
        {"txtDob", "Edit", "08/11/2017", std::nullopt, "08112017", false},
        {"txtDob", "Edit", "2017-08-11", std::nullopt, "08112017", false},
        {"txtDobFilled", "Edit", "12/25/2015", std::nullopt, "12252015", false},
        {"txtDob", "Edit", "8112017", std::nullopt, date_refused, true},
        {"txtDob", "Edit", "13452017", std::nullopt, date_refused, true},
        {"txtDob", "Edit", "__/__/____", std::nullopt, "__/__/____", false},  // a clear stays a clear
        {"txtName", "Edit", "08/11/2017", std::nullopt, "08/11/2017", false},  // not a date box
        {"txtName", "Edit", "8/11/2017", std::string("__/__/____"), "08112017", false},
        {"txtName", "Edit", "PETER\r\nQUILL", std::nullopt, "PETER QUILL", false},
        {"txtName", "Edit", "12\t345", std::nullopt, control_refused, true},
        {"txtName", "Edit", "ESC\x1b", std::nullopt, control_refused, true},
        {"txtName", "Edit", "NEL\xc2\x85", std::nullopt, control_refused, true},
        {"txtName", "Edit", std::string("NUL\0", 4), std::nullopt, control_refused, true},
        {"cboWho", "ComboBox", "T\t", std::nullopt, control_refused, true},
        {"cboWho", "ComboBox", "T\n", std::nullopt, control_refused, true},
        {"cboWho", "ComboBox", "T", std::nullopt, "T", false},
        {"spnCount", "Spinner", "3\r", std::nullopt, control_refused, true},
        {"chkOn", "CheckBox", "1", std::nullopt, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.aid) + " " + c.value);
        const drake::fields::ExecutableField field{.mapping_id = "m", .auto_id = c.aid, .control_type = c.type, .value = c.value};
        const auto entry = drake::fields::entry_value(field, d.control(c.aid), c.shown);
        if (c.refused) {
            ASSERT_FALSE(entry) << *entry;
            EXPECT_EQ(entry.error(), c.entry);
        } else {
            ASSERT_TRUE(entry) << entry.error();
            EXPECT_EQ(*entry, c.entry);
        }
    }
}

// Each rung of the verifying ladder ends with the commit gesture before its read-back: a box that
// takes only keys shows a set text until focus leaves and keeps nothing, so only typing lands there.
TEST(FieldEntry, TheVerifyingLadderJudgesWhatTheBoxShowsAfterItsCommit) {
    DecisionScreen d({{.auto_id = "txtName"}, {.auto_id = "txtPin", .typed_only = true}, {.auto_id = "txtAfter"}});
    const drake::fields::AbortCheck never = [] { return false; };
    const struct {
        const char* aid;
        const char* strategy;
    } cases[] = {{"txtName", "set_edit_text"}, {"txtPin", "type_keys_tab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aid);
        const auto [strategy, read_back] =
            drake::fields::_write_edit(*d.s.seams, *d.control(c.aid), "12345", never, /*force_commit=*/false);
        EXPECT_EQ(strategy, c.strategy);
        EXPECT_EQ(read_back, "12345");
        EXPECT_EQ(d.s.drake.stored_value(c.aid, d.screen), "12345");  // committed, not only shown
    }
    EXPECT_THROW(drake::fields::_write_edit(*d.s.seams, *d.control("txtAfter"), "12\t345", never, false), std::runtime_error);
    EXPECT_EQ(d.s.drake.stored_value("txtAfter", d.screen), "");
}

}  // namespace
