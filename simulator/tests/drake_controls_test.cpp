// How the simulated Drake's controls take keys, pattern calls and focus changes, and what it stores.
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/focus_free.hpp"

namespace {

namespace sim = lumenook::simulator;
namespace dt = lumenook::simulator::drake_tax;
namespace uia = platform::uia;
namespace w = platform::win32;
using lumenook::common::ManualClock;

dt::ScreenModel controls_screen() {
    return {.nav_aid = "btnScreen1",
            .tabs = {"1 - Name and Address", "Dependents"},
            .tab_aids = {"TAB_322_0", "TAB_322_1"},
            .tab_refusing_select = "TAB_322_1",
            .controls = {{.auto_id = "txtFirst"},
                         {.auto_id = "txtDob", .format = dt::Format::Date},
                         {.auto_id = "txtEin", .format = dt::Format::Ein},
                         {.auto_id = "txtWages", .value = "0", .format = dt::Format::WholeDollars},
                         {.auto_id = "txtPin", .typed_only = true},
                         {.auto_id = "txtZip", .refuses = {"00000"}},
                         {.auto_id = "cboWho",
                          .control_type = "ComboBox",
                          .items = {"[T, Taxpayer]", "[S, Spouse]", "[SZ  Switzerland, SZ  Switzerland]"},
                          .fills = {{.when = "S", .auto_id = "txtMemberName", .value = "JOHN DOE"}}},
                         {.auto_id = "txtMemberName"},
                         {.auto_id = "txtStatus", .value = "1"},
                         {.auto_id = "txtSpouseFirst", .enabled_by = "txtStatus", .enabled_when = {"2", "3", "4", "5"}},
                         {.auto_id = "chkBlind", .control_type = "CheckBox", .toggle_ignored = true},
                         {.auto_id = "rdoYes", .control_type = "RadioButton"},
                         {.auto_id = "txtDobStrict", .format = dt::Format::Date, .clears_unformatted_date = true}}};
}

struct ControlsScreen {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    dt::DrakeTax drake{desktop};
    std::shared_ptr<w::Api> win32 = desktop->win32();
    sim::NodePtr screen;
    ControlsScreen() {
        clock->set_auto_advance(true);
        drake.open_return("DOE, JANE", {}, {controls_screen()});
        screen = drake.open_screen("btnScreen1");
    }
    uia::ElementPtr element(const std::string& aid) { return desktop->element_for(desktop->find_by_auto_id(aid, screen)); }
    sim::NodePtr node(const std::string& aid) { return desktop->find_by_auto_id(aid, screen); }
    std::string shown(const std::string& aid) { return node(aid)->value.value_or(""); }
    std::string stored(const std::string& aid) { return drake.stored_value(aid, screen).value_or("<none>"); }
    void focus(const std::string& aid) {
        uia::pattern_as<uia::LegacyIAccessiblePattern>(*element(aid))->Select(uia::SELFLAG_TAKEFOCUS);
    }
    void set(const std::string& aid, const std::string& text) {
        uia::pattern_as<uia::ValuePattern>(*element(aid))->SetValue(text);
    }
    void key(int vk) {
        win32->PostMessageW(screen->hwnd, w::WM_KEYDOWN, static_cast<w::WPARAM>(vk), 0);
        win32->PostMessageW(screen->hwnd, w::WM_KEYUP, static_cast<w::WPARAM>(vk), 0);
    }
    void type(const std::string& text) {
        for (unsigned char c : text) win32->PostMessageW(screen->hwnd, w::WM_CHAR, c, 0);
    }
    bool help_up() const { return desktop->find([](const sim::Node& n) { return n.name == "Drake 2025 - Data Entry - Help"; }) != nullptr; }
};

TEST(DrakeFormatting, WhatDrakeStoresForATypedText) {
    const struct {
        dt::Format format;
        const char* raw;
        std::optional<std::string> stored;
    } cases[] = {
        {dt::Format::Date, "08112017", "08-11-2017"},  {dt::Format::Date, "08-11-2017", "08-11-2017"},
        {dt::Format::Date, "13012017", std::nullopt}, {dt::Format::Date, "0811201", std::nullopt},
        {dt::Format::Date, "", ""},                   {dt::Format::Ein, "123456789", "12-3456789"},
        {dt::Format::Ein, "12345", "12345"},          {dt::Format::WholeDollars, "2068.50", "2069"},
        {dt::Format::WholeDollars, "2068.49", "2068"}, {dt::Format::WholeDollars, "-2.5", "-3"},
        {dt::Format::WholeDollars, "-0.4", "0"},      {dt::Format::WholeDollars, "$1,234", "1234"},
        {dt::Format::WholeDollars, "999.5", "1000"},  {dt::Format::WholeDollars, "12a", std::nullopt},
        {dt::Format::WholeDollars, "1.", std::nullopt}, {dt::Format::None, "as typed ", "as typed "},
    };
    for (const auto& c : cases) EXPECT_EQ(dt::drake_format(c.format, c.raw), c.stored) << c.raw;
}

TEST(DrakeControls, APatternSetTextIsStoredAtTheFocusLossAndFormatted) {
    ControlsScreen s;
    s.set("txtWages", "2068.50");
    EXPECT_EQ(s.shown("txtWages"), "2068.50");
    EXPECT_EQ(s.stored("txtWages"), "0");  // the pulled-forward zero, until the box loses focus
    s.focus("txtWages");
    s.focus("txtFirst");
    EXPECT_EQ(s.stored("txtWages"), "2069");
    EXPECT_EQ(s.shown("txtWages"), "2069");
    // The last box written keeps its text pending until the screen closes.
    s.set("txtFirst", "JANE");
    EXPECT_EQ(s.stored("txtFirst"), "");
    const auto first = s.node("txtFirst");
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CLOSE, 0, 0);
    EXPECT_EQ(first->committed_value, "JANE");
}

TEST(DrakeControls, DateAndPinBoxesDropPatternSetTextAndTakeTypedKeys) {
    ControlsScreen s;
    EXPECT_EQ(s.shown("txtDob"), "__/__/____");
    for (const char* aid : {"txtDob", "txtPin"}) {
        s.focus(aid);
        s.set(aid, aid == std::string("txtDob") ? "08112017" : "12345");
        s.key(w::VK_TAB);
        EXPECT_EQ(s.stored(aid), "") << aid;
    }
    EXPECT_EQ(s.shown("txtDob"), "__/__/____");

    s.focus("txtDob");
    s.type("08112017");
    s.key(w::VK_TAB);
    EXPECT_EQ(s.stored("txtDob"), "08-11-2017");
    EXPECT_EQ(s.desktop->focused(), s.node("txtEin"));  // TAB moved on to the next control

    s.type("123456789");
    s.key(w::VK_TAB);
    EXPECT_EQ(s.stored("txtEin"), "12-3456789");
}

TEST(DrakeControls, ATypedOnlyBoxShowsAPatternSetTextUntilFocusLeavesThenRedrawsWhatItStored) {
    ControlsScreen s;
    s.focus("txtPin");
    s.set("txtPin", "12345");
    EXPECT_EQ(s.shown("txtPin"), "12345");  // read straight back, the text seems to have landed
    s.focus("txtFirst");
    EXPECT_EQ(s.shown("txtPin"), "");
    EXPECT_EQ(s.stored("txtPin"), "");
    EXPECT_FALSE(s.help_up());
}

TEST(DrakeControls, ADateBoxThatClearsUnformattedDatesKeepsOnlyEightDigits) {
    for (const char* typed : {"08/11/2017", "2017-08-11", "8112017"}) {
        SCOPED_TRACE(typed);
        ControlsScreen s;
        s.focus("txtDobStrict");
        s.type(typed);
        EXPECT_EQ(s.shown("txtDobStrict"), typed);
        s.focus("txtFirst");
        EXPECT_FALSE(s.help_up());
        EXPECT_EQ(s.shown("txtDobStrict"), "__/__/____");
        EXPECT_EQ(s.stored("txtDobStrict"), "");
    }
    ControlsScreen s;
    s.focus("txtDobStrict");
    s.type("08112017");
    s.focus("txtFirst");
    EXPECT_EQ(s.stored("txtDobStrict"), "08-11-2017");
    // An impossible eight-digit date is still refused with Drake's Help window.
    s.focus("txtDobStrict");
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CHAR, 0x01, 0);
    s.type("13452017");
    s.focus("txtFirst");
    EXPECT_TRUE(s.help_up());
}

TEST(DrakeControls, SelectAllAndBackspaceReplaceTheText) {
    ControlsScreen s;
    s.focus("txtFirst");
    s.type("OLD");
    // Ctrl+A through posted keys, then BACKSPACE.
    s.win32->PostMessageW(s.screen->hwnd, w::WM_KEYDOWN, w::VK_CONTROL, 0);
    s.key('A');
    s.win32->PostMessageW(s.screen->hwnd, w::WM_KEYUP, w::VK_CONTROL, 0);
    s.key(w::VK_BACK);
    EXPECT_EQ(s.shown("txtFirst"), "");
    s.type("NEW");
    s.key('A');  // without CONTROL an 'A' key down selects nothing
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CHAR, 0x08, 0);
    EXPECT_EQ(s.shown("txtFirst"), "NE");
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CHAR, 0x01, 0);
    s.type("MAY");
    s.key(w::VK_TAB);
    EXPECT_EQ(s.stored("txtFirst"), "MAY");
    // Keys reach only the focused control.
    EXPECT_EQ(s.shown("txtDob"), "__/__/____");
}

TEST(DrakeControls, ARefusedValueRaisesHelpAndStaysInTheBox) {
    ControlsScreen s;
    s.focus("txtZip");
    s.type("00000");
    s.key(w::VK_TAB);
    EXPECT_TRUE(s.help_up());
    EXPECT_EQ(s.shown("txtZip"), "00000");
    EXPECT_EQ(s.stored("txtZip"), "");
    EXPECT_EQ(s.desktop->focused(), s.node("txtZip"));

    ControlsScreen t;
    t.focus("txtDob");
    t.type("13452017");
    t.focus("txtFirst");  // a focus loss validates too
    EXPECT_TRUE(t.help_up());
    EXPECT_EQ(t.shown("txtDob"), "13452017");
}

TEST(DrakeControls, ComboItemsSelectionTypingAndDependentFields) {
    ControlsScreen s;
    const auto combo = s.node("cboWho");
    ASSERT_GE(combo->children.size(), 4u);
    EXPECT_EQ(combo->children[0]->automation_id, "PART_EditableTextBox");  // the control's own text comes first
    EXPECT_EQ(combo->children[1]->name, "[T, Taxpayer]");

    // Selected through UI Automation: shown at once, stored (and dependent fields filled) at the TAB.
    const auto spouse = s.desktop->element_for(combo->children[2]);
    uia::pattern_as<uia::ExpandCollapsePattern>(*s.element("cboWho"))->Expand();
    uia::pattern_as<uia::SelectionItemPattern>(*spouse)->Select();
    EXPECT_EQ(s.shown("cboWho"), "S");
    EXPECT_EQ(combo->expand_state, uia::ExpandCollapseState::Collapsed);
    EXPECT_EQ(s.stored("cboWho"), "");
    EXPECT_EQ(s.stored("txtMemberName"), "");
    s.focus("cboWho");
    s.key(w::VK_TAB);
    EXPECT_EQ(s.stored("cboWho"), "S");
    EXPECT_EQ(s.stored("txtMemberName"), "JOHN DOE");

    // Typed and ENTER: the item whose value column (or its leading code) is the text.
    s.focus("cboWho");
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CHAR, 0x01, 0);
    s.type("sz");
    s.key(w::VK_RETURN);
    EXPECT_EQ(s.stored("cboWho"), "SZ  Switzerland");
    EXPECT_TRUE(combo->children[3]->selected);

    // A value the list lacks stays as text, with no item behind it, and is not stored.
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CHAR, 0x01, 0);
    s.type("Q");
    s.key(w::VK_RETURN);
    EXPECT_EQ(s.shown("cboWho"), "Q");
    EXPECT_EQ(s.stored("cboWho"), "SZ  Switzerland");
    for (const auto& child : combo->children) EXPECT_FALSE(child->selected) << child->name;
}

TEST(DrakeControls, ComboItemReadsWaitWhileAModalIsOpen) {
    ControlsScreen s;
    const auto item = s.desktop->element_for(s.node("cboWho")->children[1]);
    const auto help = s.drake.show_dialog(dt::DialogKind::DataEntryHelp);
    auto name = std::async(std::launch::async, [&] { return item->CurrentName(); });
    ASSERT_TRUE(s.desktop->wait_for_blocked_callers(1));
    EXPECT_EQ(s.element("cboWho")->CurrentName(), "");  // the drop-down itself still answers
    EXPECT_EQ(name.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    s.win32->PostMessageW(help->hwnd, w::WM_CLOSE, 0, 0);
    EXPECT_EQ(name.get(), "[T, Taxpayer]");  // the read ends before the fixture does
}

TEST(DrakeControls, SpouseFieldsFollowTheFilingStatus) {
    ControlsScreen s;
    try {
        s.focus("txtSpouseFirst");
        FAIL() << "a disabled spouse field took focus";
    } catch (const uia::ComError& e) {
        EXPECT_EQ(e.hresult(), uia::UIA_E_ELEMENTNOTENABLED);
    }
    EXPECT_THROW(s.set("txtSpouseFirst", "JOHN"), uia::ComError);
    s.focus("txtStatus");
    s.win32->PostMessageW(s.screen->hwnd, w::WM_CHAR, 0x01, 0);
    s.type("2");
    s.key(w::VK_TAB);
    EXPECT_TRUE(s.node("txtSpouseFirst")->enabled);
}

TEST(DrakeControls, AToggleThatDoesNotTakeAndARealClick) {
    ControlsScreen s;
    const auto box = s.element("chkBlind");
    uia::pattern_as<uia::TogglePattern>(*box)->Toggle();
    EXPECT_EQ(s.stored("chkBlind"), "0");
    const auto r = s.node("chkBlind")->rect;
    s.win32->SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    s.win32->SendInput({{.kind = w::Input::Kind::MouseLeftDown}, {.kind = w::Input::Kind::MouseLeftUp}});
    EXPECT_EQ(s.stored("chkBlind"), "1");
}

TEST(DrakeControls, FormTabsCarryAutomationIdsAndOneRefusesSelection) {
    ControlsScreen s;
    const auto strip = s.node("taxTabControl");
    const auto selected_name = [&] {
        for (const auto& tab : strip->children)
            if (tab->selected) return tab->name;
        return std::string{};
    };
    EXPECT_EQ(selected_name(), "1 - Name and Address");
    const auto refusing = s.element("TAB_322_1");
    EXPECT_THROW(uia::pattern_as<uia::SelectionItemPattern>(*refusing)->Select(), uia::ComError);
    EXPECT_EQ(selected_name(), "1 - Name and Address");
    const auto r = s.node("TAB_322_1")->rect;
    s.win32->SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    s.win32->SendInput({{.kind = w::Input::Kind::MouseLeftDown}, {.kind = w::Input::Kind::MouseLeftUp}});
    EXPECT_EQ(selected_name(), "Dependents");
    uia::pattern_as<uia::SelectionItemPattern>(*s.element("TAB_322_0"))->Select();
    EXPECT_EQ(selected_name(), "1 - Name and Address");
}

TEST(DrakeControls, FocusFreeWritingAndTheCallCounts) {
    ControlsScreen s;
    const auto since = s.desktop->recorder().size();
    const auto foreground = s.desktop->foreground();
    s.desktop->reset_uia_calls();
    s.desktop->reset_win32_calls();
    // One FindAll fetches every control's AutomationId and type; the cached reads cost nothing.
    const auto screen = s.desktop->element_for(s.screen);
    const auto automation = s.desktop->automation();
    const auto found = screen->FindAllBuildCache(
        uia::TreeScope::Descendants, automation->CreateTrueCondition(),
        {.properties = {uia::UIA_AutomationIdPropertyId, uia::UIA_ControlTypePropertyId}});
    ASSERT_GT(found->Length(), 10);
    for (int i = 0; i < found->Length(); ++i) found->GetElement(i)->GetCachedPropertyValue(uia::UIA_AutomationIdPropertyId);
    EXPECT_EQ(s.desktop->uia_calls(), 1u);
    EXPECT_THROW(found->GetElement(0)->GetCachedPropertyValue(uia::UIA_NamePropertyId), uia::ComError);
    EXPECT_THROW(screen->GetCachedPropertyValue(uia::UIA_AutomationIdPropertyId), uia::ComError);

    s.focus("txtDob");
    s.type("08112017");
    s.key(w::VK_TAB);
    EXPECT_EQ(s.desktop->win32_calls(), 10u);  // eight characters and a TAB's down and up
    EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
}

}  // namespace
