// The write passes and the control writers on one simulated screen: how each field is resolved to its
// control, which controls are written in place, in the fast pass or deferred, the drop-down ladder and
// its memory, and the check box whose Toggle does not take.
#include <gtest/gtest.h>

#include "lumenook_desktop/automation/drake/field_outcomes.hpp"
#include "lumenook_desktop/automation/drake/fields/batch.hpp"
#include "lumenook_desktop/automation/drake/fields/batch_retry.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_write.hpp"
#include "lumenook_desktop/automation/drake/fields/locate.hpp"
#include "lumenook_desktop/automation/drake/fields/toggles.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dt = sim::drake_tax;
namespace fields = drake::fields;
using lumenook_desktop::contracts::ExecutableField;

ExecutableField field(const std::string& mapping_id, const std::string& auto_id, const std::string& type,
                      const std::string& value, bool optional = false) {
    return {.mapping_id = mapping_id, .auto_id = auto_id, .control_type = type, .value = value, .optional = optional};
}

// One open screen with a control of each kind, on a stepped clock (the writes run under their budgets
// on threads of their own, as in a run), the drop-down caches emptied.
struct PassScreen : SteppedDrake {
    sim::NodePtr screen;
    explicit PassScreen(std::vector<dt::ControlModel> controls = {
                            {.auto_id = "txtFirst"},
                            {.auto_id = "txtLast"},
                            {.auto_id = "txtKept", .value = "SMITH"},
                            {.auto_id = "lblNote", .control_type = "Text"},
                            {.auto_id = "cboWho", .control_type = "ComboBox", .items = {"[T, Taxpayer]", "[S, Spouse]"}},
                            {.auto_id = "chkBlind", .control_type = "CheckBox"},
                            {.auto_id = "rdoYes", .control_type = "RadioButton"}}) {
        fields::reset_combobox_item_cache();
        fields::forget_combobox_strategies();
        drake.open_return("DOE, JANE", {}, {dt::ScreenModel{.nav_aid = "btnP", .tabs = {"P"}, .controls = std::move(controls)}});
        screen = drake.open_screen("btnP");
    }
    drake::Element window() const { return element(screen); }
    drake::Element control(const std::string& aid) const { return element(desktop->find_by_auto_id(aid, screen)); }
};

std::string outcome_of(const std::variant<fields::ResolvedFieldControl, fields::FieldOutcome>& resolved) {
    if (std::holds_alternative<fields::ResolvedFieldControl>(resolved)) return "write";
    const auto& o = std::get<fields::FieldOutcome>(resolved);
    return o.outcome + (o.detail ? " (" + *o.detail + ")" : "");
}

TEST(WritePasses, EachFieldResolvesToItsControlOrToTheOutcomeThatSettlesIt) {
    PassScreen s;
    LogCapture logs;
    const auto index = fields::_index_controls_by_aid(s.window());
    const struct {
        ExecutableField field;
        std::string outcome;
        std::string log;
    } cases[] = {
        {field("taxpayer.first", "txtFirst", "Edit", "JANE"), "write", ""},
        {field("taxpayer.middle", "txtMissing", "Edit", "Q"), "failed (Control not found: txtMissing)",
         "WARNING write_fields: control not found mapping_id=taxpayer.middle auto_id=txtMissing"},
        {field("taxpayer.suffix", "txtMissing", "Edit", "JR", /*optional=*/true), "skipped",
         "INFO write_fields: skipped optional absent control mapping_id=taxpayer.suffix auto_id=txtMissing"},
        {field("taxpayer.note", "lblNote", "Text", "x"), "failed (Unsupported control type: Text)",
         "WARNING write_fields: unsupported control type mapping_id=taxpayer.note auto_id=lblNote type=Text"},
        // A value of mask characters only means nothing to write, whether or not the control exists.
        {field("taxpayer.ssn", "txtMissing", "Edit", "___-__-____"), "skipped",
         "INFO write_fields: skipped empty value mapping_id=taxpayer.ssn auto_id=txtMissing"},
        {field("taxpayer.last", "txtKept", "Edit", "JONES"), "skipped (SMITH)",
         "INFO write_fields: skipped existing data mapping_id=taxpayer.last auto_id=txtKept type=Edit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_of(fields::_resolve_field_control(index, c.field)), c.outcome) << c.field.mapping_id;
        if (!c.log.empty()) {
            EXPECT_EQ(count_of(logs.take(), c.log), 1) << c.field.mapping_id;
        }
    }
    // An explicit clear reaches a control that holds data.
    auto clear = field("taxpayer.last", "txtKept", "Edit", "");
    clear.override_if_filled = true;
    EXPECT_EQ(outcome_of(fields::_resolve_field_control(index, clear)), "write");
}

TEST(WritePasses, AnIndexTheEnumerationCannotFillIsWalkedAndOnlyAnEmptyAnswerIsWarnedAbout) {
    const struct {
        const char* what;
        std::function<void(PassScreen&)> fault;
        int warnings;
    } cases[] = {
        {"the enumeration answers", [](PassScreen&) {}, 0},
        {"the enumeration misses every control",
         [](PassScreen& s) {
             std::lock_guard lock(s.desktop->mutex());
             std::function<void(const sim::NodePtr&)> hide = [&](const sim::NodePtr& n) {
                 for (const auto& child : n->children) {
                     child->missed_by_find = true;
                     hide(child);
                 }
             };
             hide(s.screen);
         },
         1},
        {"the enumeration is unavailable", [](PassScreen& s) { s.desktop->set_faults({.find_all_unavailable = true}); }, 0},
    };
    for (const auto& c : cases) {
        PassScreen s;
        LogCapture logs;
        c.fault(s);
        const auto index = fields::_index_controls_by_aid(s.window());
        for (const char* aid : {"txtFirst", "cboWho", "chkBlind", "rdoYes"}) {
            ASSERT_TRUE(index.contains(aid)) << c.what << ": " << aid;
            EXPECT_EQ(s.node(index.at(aid)), s.desktop->find_by_auto_id(aid, s.screen)) << c.what;
        }
        EXPECT_EQ(count_of(logs.take(), "native control index came back empty \u2014 falling back to the tree walk"),
                  c.warnings)
            << c.what;
    }
}

TEST(WritePasses, NonEditsBeforeTheFirstEditAreWrittenInPlaceAndThoseAfterItAreDeferred) {
    PassScreen s;
    const auto pass = fields::write_fields_pass(*s.seams, s.window(),
                                                {field("taxpayer.blind", "chkBlind", "CheckBox", "1"),
                                                 field("taxpayer.first", "txtFirst", "Edit", "JANE"),
                                                 field("taxpayer.who", "cboWho", "ComboBox", "S"),
                                                 field("taxpayer.last", "txtLast", "Edit", "DOE"),
                                                 field("taxpayer.presidential", "rdoYes", "RadioButton", "1")});
    EXPECT_FALSE(pass.validation_pause_required);
    std::vector<std::string> written;
    for (const auto& o : pass.write_outcomes) written.push_back(o.field.mapping_id + " " + o.outcome);
    // Only the check box has its outcome from this pass: the text boxes get theirs from the retry pass.
    EXPECT_EQ(written, (std::vector<std::string>{"taxpayer.blind written"}));
    std::vector<std::string> pending, deferred;
    for (const auto& p : pass.pending_edits) pending.push_back(p.field.mapping_id);
    for (const auto& d : pass.deferred_non_edits) deferred.push_back(d.field.mapping_id);
    EXPECT_EQ(pending, (std::vector<std::string>{"taxpayer.first", "taxpayer.last"}));
    EXPECT_EQ(deferred, (std::vector<std::string>{"taxpayer.who", "taxpayer.presidential"}));
    // The check box was written by the pass itself; the deferred ones wait for the flush.
    EXPECT_EQ(s.drake.stored_value("chkBlind", s.screen), "1");
    EXPECT_EQ(s.drake.stored_value("cboWho", s.screen), "");
    EXPECT_EQ(s.drake.stored_value("rdoYes", s.screen), "0");

    const auto retried = fields::retry_pending_edits(*s.seams, pass.pending_edits);
    ASSERT_EQ(retried.outcomes.size(), 2u);
    for (const auto& o : retried.outcomes) EXPECT_EQ(o.outcome, "written") << o.field.mapping_id;
    const auto flushed = fields::flush_deferred_non_edits(*s.seams, pass.deferred_non_edits);
    EXPECT_TRUE(flushed.unwritten.empty());
    EXPECT_EQ(flushed.last_committed_mapping_id, "taxpayer.presidential");
    EXPECT_FALSE(flushed.pause_trigger_mapping_id);
    EXPECT_EQ(s.drake.stored_value("txtFirst", s.screen), "JANE");
    EXPECT_EQ(s.drake.stored_value("txtLast", s.screen), "DOE");
    EXPECT_EQ(s.drake.stored_value("cboWho", s.screen), "S");
    EXPECT_EQ(s.drake.stored_value("rdoYes", s.screen), "1");
}

TEST(WritePasses, APauseHeldBeforeTheFlushLeavesEveryDeferredFieldUnwritten) {
    PassScreen s;
    const auto pass = fields::write_fields_pass(
        *s.seams, s.window(),
        {field("taxpayer.first", "txtFirst", "Edit", "JANE"), field("taxpayer.who", "cboWho", "ComboBox", "S"),
         field("taxpayer.blind", "chkBlind", "CheckBox", "1")});
    ASSERT_EQ(pass.deferred_non_edits.size(), 2u);
    const auto flushed = fields::flush_deferred_non_edits(*s.seams, pass.deferred_non_edits,
                                                          fields::PassCallbacks{.pause_check = [] { return true; }});
    EXPECT_TRUE(flushed.validation_pause_required);
    EXPECT_TRUE(flushed.outcomes.empty());
    EXPECT_EQ(flushed.unwritten.size(), 2u);
    EXPECT_EQ(s.drake.stored_value("cboWho", s.screen), "");
    EXPECT_EQ(s.drake.stored_value("chkBlind", s.screen), "0");
}

// --- drop-downs

struct ComboCase {
    const char* what;
    std::vector<std::string> items;
    std::string value;
    std::optional<std::string> stored;    // what Drake holds after the write; nothing: the write fails
    std::optional<std::string> strategy;  // the strategy remembered for the control
};

TEST(ComboBoxWriter, TheLadderTakesTheCheapestStrategyThatSelectsARealItem) {
    const std::vector<ComboCase> cases = {
        {"the value is an item's full text", {"[T, Taxpayer]", "[S, Spouse]"}, "[S, Spouse]", "S", "select"},
        {"the value is an item's code", {"[1, Single]", "[2, Married Filing Jointly]"}, "1", "1", "select_item_text"},
        {"the value is the code token of one item", {"[SZ  Switzerland, SZ  Switzerland]", "[SW  Sweden, SW  Sweden]"}, "SZ",
         "SZ  Switzerland", "select_item_text"},
        // Two items answer to the code "01": no item is guessed, and Drake takes the typed code for neither.
        {"the code token of two items", {"[01  Alpha, Alpha]", "[01  Beta, Beta]"}, "01", std::nullopt, std::nullopt},
        {"a value Drake's list lacks", {"[T, Taxpayer]", "[S, Spouse]"}, "X", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PassScreen s({{.auto_id = "cboList", .control_type = "ComboBox", .items = c.items}});
        LogCapture logs;
        std::optional<std::string> failure;
        try {
            fields::_write_combobox(*s.seams, s.control("cboList"), c.value, std::string("cboList"), {});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_EQ(fields::remembered_combobox_strategy("cboList"), c.strategy) << c.what;
        if (c.stored) {
            EXPECT_FALSE(failure) << c.what << ": " << failure.value_or("");
            EXPECT_EQ(s.drake.stored_value("cboList", s.screen), c.stored) << c.what;
            continue;
        }
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(*failure, std::string(drake::fields::NO_MATCHING_ITEM) + " '" + c.value + "'") << c.what;
        EXPECT_EQ(s.drake.stored_value("cboList", s.screen), "") << c.what;
        // Every rung that needs no item text is tried once: select, type_commit, expand_select and
        // expand_type_commit.
        const auto lines = logs.take();
        EXPECT_EQ(count_of(lines, "_write_combobox: strategy="), 4) << c.what << "\n" << lines;
        EXPECT_EQ(count_of(lines, "strategy=select_item_text"), 0) << c.what;
    }
}

TEST(ComboBoxWriter, TheAmbiguousCodeTokenIsRefusedAndAnExactValueColumnStillWins) {
    {
        PassScreen s({{.auto_id = "cboCode", .control_type = "ComboBox",
                       .items = {"[01  Alpha, Alpha]", "[01  Beta, Beta]", "[01, Exact]"}}});
        EXPECT_EQ(fields::_combobox_item_for_value(*s.seams, s.control("cboCode"), "01", std::string("cboCode")),
                  "[01, Exact]");
    }
    PassScreen s({{.auto_id = "cboCode", .control_type = "ComboBox", .items = {"[01  Alpha, Alpha]", "[01  Beta, Beta]"}}});
    LogCapture logs;
    EXPECT_FALSE(fields::_combobox_item_for_value(*s.seams, s.control("cboCode"), "01", std::string("cboCode")));
    EXPECT_EQ(count_of(logs.take(), "matches the code of 2 rows \u2014 refusing to guess"), 1);
}

TEST(ComboBoxWriter, TheItemListIsTheControlsTextThenItsItemsWithoutTheEditPart) {
    PassScreen s({{.auto_id = "cboWho", .control_type = "ComboBox", .value = "S", .items = {"[T, Taxpayer]", "[S, Spouse]"}}});
    EXPECT_EQ(fields::_combobox_items(*s.seams, s.control("cboWho"), std::string("cboWho")),
              (std::vector<std::string>{"S", "[T, Taxpayer]", "[S, Spouse]"}));
    // The box shows "S": the item for "S" is still the list's own, not the echo.
    EXPECT_EQ(fields::_combobox_item_for_value(*s.seams, s.control("cboWho"), "S", std::string("cboWho")), "[S, Spouse]");
}

TEST(ComboBoxWriter, TheRememberedStrategyIsTriedFirstAndForgottenWhenItFails) {
    PassScreen s({{.auto_id = "cboWho", .control_type = "ComboBox", .items = {"[T, Taxpayer]", "[S, Spouse]"}}});
    fields::_write_combobox(*s.seams, s.control("cboWho"), "[S, Spouse]", std::string("cboWho"), {});
    ASSERT_EQ(fields::remembered_combobox_strategy("cboWho"), "select");

    {
        // The remembered "select" fails for a bare code: it is forgotten, not tried a second time by the
        // ladder, and the rung that lands is remembered instead.
        LogCapture logs;
        fields::_write_combobox(*s.seams, s.control("cboWho"), "T", std::string("cboWho"), {});
        EXPECT_EQ(s.drake.stored_value("cboWho", s.screen), "T");
        const auto lines = logs.take();
        EXPECT_EQ(count_of(lines, "_write_combobox: strategy=select failed"), 1) << lines;
        EXPECT_EQ(count_of(lines, "succeeded strategy=select_item_text"), 1) << lines;
        EXPECT_EQ(fields::remembered_combobox_strategy("cboWho"), "select_item_text");
    }
    // The next record: the remembered rung goes first, so "select" is never tried. The item list was
    // read while the box showed "S", which is no item of its own.
    LogCapture logs;
    fields::_write_combobox(*s.seams, s.control("cboWho"), "S", std::string("cboWho"), {});
    EXPECT_EQ(s.drake.stored_value("cboWho", s.screen), "S");
    const auto lines = logs.take();
    EXPECT_EQ(count_of(lines, "_write_combobox: strategy="), 0) << lines;
    EXPECT_EQ(count_of(lines, "succeeded strategy=select_item_text"), 1) << lines;
}

// --- check boxes

TEST(CheckBoxWriter, AToggleThatDoesNotTakeIsFollowedByAClickAndAStateAlreadyRightIsLeftAlone) {
    const struct {
        const char* what;
        dt::ControlModel box;
        std::string value;
        std::string stored;
        int clicks;
    } cases[] = {
        {"toggle takes", {.auto_id = "chk", .control_type = "CheckBox"}, "yes", "1", 0},
        {"toggle ignored", {.auto_id = "chk", .control_type = "CheckBox", .toggle_ignored = true}, "1", "1", 1},
        {"already checked", {.auto_id = "chk", .control_type = "CheckBox", .value = "1", .toggle_ignored = true}, "true", "1", 0},
        {"unchecked by a click", {.auto_id = "chk", .control_type = "CheckBox", .value = "1", .toggle_ignored = true}, "0", "0", 1},
    };
    for (const auto& c : cases) {
        PassScreen s({c.box});
        LogCapture logs;
        const auto since = s.desktop->recorder().size();
        fields::_write_checkbox(*s.seams, s.control("chk"), c.value);
        EXPECT_EQ(s.drake.stored_value("chk", s.screen), c.stored) << c.what;
        const auto lines = logs.take();
        EXPECT_EQ(count_of(lines, "_write_checkbox: toggle() did not change the state"), c.clicks) << c.what;
        EXPECT_EQ(count_of(lines, "_write_checkbox: falling back to a click"), c.clicks) << c.what;
        int toggles = 0;
        const auto events = s.desktop->recorder().events();
        for (std::size_t i = since; i < events.size(); ++i) toggles += events[i].kind == sim::Event::Kind::Toggle;
        EXPECT_EQ(toggles, c.value == "true" ? 0 : 1) << c.what;
    }
}

}  // namespace
