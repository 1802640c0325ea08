#include "lumenook_desktop/automation/drake/focus_free.hpp"

#include "lumenook_desktop/automation/drake/form_tabs.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace ff = drake::focus_free;
namespace tabs = drake::form_tabs;
namespace w = platform::win32;
using sim::Event;

constexpr auto kGesturePid = sim::drake_tax::DEFAULT_PID;

// A window with a chain of `depth` window-less elements below it; answers the innermost.
sim::NodePtr chain(SimulatedDrake& s, int depth, bool window_has_handle = true) {
    auto top = s.desktop->add(nullptr, {.automation_id = "host", .control_type = "Window", .pid = kGesturePid,
                                        .is_window = window_has_handle, .rect = {0, 0, 400, 300}});
    auto node = top;
    for (int i = 0; i < depth; ++i)
        node = s.desktop->add(node, {.automation_id = "level" + std::to_string(i), .control_type = "Pane", .pid = kGesturePid});
    return node;
}

std::vector<Event> posted(const SimulatedDrake& s, std::size_t since) {
    std::vector<Event> out;
    const auto events = s.desktop->recorder().events();
    for (std::size_t i = since; i < events.size(); ++i)
        if (events[i].kind == Event::Kind::PostMessage) out.push_back(events[i]);
    return out;
}

TEST(FocusFree, KeysGoToTheNearestWindowWithinSixElements) {
    struct Case {
        const char* what;
        int depth;  // window-less elements between the window and the control (the control included)
        bool delivered;
    };
    for (const auto& c : std::vector<Case>{{"own parent has the window", 1, true},
                                           {"five ancestors up", 5, true},
                                           {"six ancestors up", 6, false}}) {
        SimulatedDrake s;
        auto control = chain(s, c.depth);
        const auto since = s.desktop->recorder().size();
        EXPECT_EQ(ff::post_tab(*s.seams, s.element(control)), c.delivered) << c.what;
        const auto messages = posted(s, since);
        if (!c.delivered) {
            EXPECT_TRUE(messages.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(messages.size(), 2u) << c.what;
        EXPECT_EQ(messages[0].msg, w::WM_KEYDOWN);
        EXPECT_EQ(messages[1].msg, w::WM_KEYUP);
        EXPECT_EQ(messages[0].wparam, static_cast<w::WPARAM>(ff::VK_TAB));
        EXPECT_EQ(messages[0].lparam, 0);
        EXPECT_EQ(messages[0].target, "host");
    }
}

TEST(FocusFree, CommitByTabWithoutTheLegacyBridgePostsNothing) {
    SimulatedDrake s;
    auto control = chain(s, 1);
    control->legacy = false;
    const auto since = s.desktop->recorder().size();
    EXPECT_FALSE(ff::commit_by_tab(*s.seams, s.element(control)));
    EXPECT_TRUE(posted(s, since).empty());
}

TEST(FocusFree, APostedClickCarriesItsPointInTheLparamAndNeverMovesThePointer) {
    SimulatedDrake s;
    auto control = chain(s, 1);
    const auto foreground = s.desktop->foreground();
    const auto since = s.desktop->recorder().size();
    ASSERT_TRUE(ff::post_click(*s.seams, s.element(control), 10, 20));
    const auto messages = posted(s, since);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].msg, w::WM_LBUTTONDOWN);
    EXPECT_EQ(messages[0].wparam, ff::MK_LBUTTON);
    EXPECT_EQ(messages[1].msg, w::WM_LBUTTONUP);
    EXPECT_EQ(messages[1].wparam, 0u);
    for (const auto& m : messages) {
        EXPECT_EQ((m.lparam >> 16) & 0xFFFF, 20);
        EXPECT_EQ(m.lparam & 0xFFFF, 10);
    }
    EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
}

// Typing is posted to Drake's window: WPF's focus moves inside Drake, the preparer's foreground and
// keyboard are untouched.
TEST(FocusFree, TypingIsPostedToTheHostWindowAfterTheFocusMovedInsideDrake) {
    SimulatedDrake s;
    auto control = chain(s, 1);
    const auto foreground = s.desktop->foreground();
    const auto since = s.desktop->recorder().size();
    ASSERT_TRUE(ff::take_wpf_focus(s.element(control)));
    ASSERT_TRUE(ff::post_typing(*s.seams, s.element(control), "7\u00e9", ff::VK_TAB));
    EXPECT_EQ(s.desktop->focused(), control);
    std::vector<w::WPARAM> chars;
    for (const auto& m : posted(s, since)) {
        EXPECT_EQ(m.target, "host");
        if (m.msg == ff::WM_CHAR) chars.push_back(m.wparam);
    }
    EXPECT_EQ(chars, (std::vector<w::WPARAM>{'7', 0xE9}));
    EXPECT_TRUE(sim::stayed_focus_free(*s.desktop, since, foreground));
}

// A text holding a Tab or another control character is not typed at all: the Tab would move the
// focus and send the rest into another box. Line breaks are left to the caller (a multi-line box).
TEST(FocusFree, ATextHoldingAControlCharacterOtherThanALineBreakIsNotTyped) {
    const struct {
        const char* text;
        bool typed;
    } cases[] = {{"12\t345", false}, {"\x1b", false}, {"a\x7f", false}, {"a\xc2\x85", false}, {"\x08", false},
                 {"line one\r\nline two", true}, {"12 345", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SimulatedDrake s;
        auto control = chain(s, 1);
        ASSERT_TRUE(ff::take_wpf_focus(s.element(control)));
        const auto since = s.desktop->recorder().size();
        EXPECT_EQ(ff::post_typing(*s.seams, s.element(control), c.text, ff::VK_TAB), c.typed);
        EXPECT_EQ(posted(s, since).empty(), !c.typed);
    }
}

// A detail screen whose tab control holds a main and a sub-screen tab with AutomationIds.
struct TabbedScreen {
    SimulatedDrake s;
    sim::NodePtr screen;
    sim::NodePtr sub_tab;
    TabbedScreen() {
        s.drake.open_return("DOE, JANE", {}, {sim::drake_tax::ScreenModel{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}}});
        screen = s.drake.open_screen("btnW2");
        auto control = s.desktop->find_by_auto_id("taxTabControl", screen);
        control->children.front()->automation_id = "TAB_322_0";
        control->children.front()->rect = {40, 110, 140, 130};
        sub_tab = s.desktop->add(control, {.automation_id = "TAB_322_1", .name = "W2 - Box 12", .control_type = "TabItem",
                                           .pid = kGesturePid, .rect = {150, 110, 250, 130}, .selection_item = true});
        sub_tab->on_select = [tab = std::weak_ptr<sim::Node>(control)](sim::Node& chosen) {
            if (auto tc = tab.lock())
                for (auto& item : tc->children) item->selected = item.get() == &chosen;
        };
    }
};

TEST(FormTabs, EnsureReachesTheSubScreenTabAndChecksItsSignal) {
    TabbedScreen t;
    const auto window = t.s.element(t.screen);
    const auto before = t.s.clock->now();
    EXPECT_EQ(tabs::ensure_form_tab(*t.s.seams, window, "TAB_322_1", std::string("W2 - Box 12")),
              (tabs::TabAnswer{true, ""}));
    EXPECT_TRUE(t.sub_tab->selected);
    EXPECT_GE(t.s.clock->seconds_since(before), tabs::TAB_SETTLE_SECONDS);
    EXPECT_EQ(tabs::ensure_form_tab(*t.s.seams, window, "TAB_322_1", std::string("W2 - Wages")),
              (tabs::TabAnswer{false,
                               "Form tab signal mismatch for TAB_322_1: expected 'W2 - Wages', detected 'W2 - Box 12'"}));
}

TEST(FormTabs, ARefusingTabIsClickedThroughTheGuardAndAMissingOneAnswersAtOnce) {
    TabbedScreen t;
    t.sub_tab->selection_item = false;  // no SelectionItem: the last-resort click
    t.sub_tab->on_invoke = [](sim::Node& self) { self.selected = true; };
    t.s.desktop->set_foreground(t.screen->hwnd);
    const auto window = t.s.element(t.screen);
    EXPECT_EQ(tabs::activate_form_tab(*t.s.seams, window, "TAB_322_1"), (tabs::TabAnswer{true, ""}));
    EXPECT_TRUE(t.sub_tab->selected);

    // A window of another program over the tab: the guard refuses the click.
    t.sub_tab->selected = false;
    t.s.desktop->add(nullptr, {.name = "Other program", .control_type = "Window", .pid = 99, .is_window = true,
                               .rect = {0, 0, 1280, 960}});
    const auto refused = tabs::activate_form_tab(*t.s.seams, window, "TAB_322_1");
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.starts_with("Failed to activate form tab TAB_322_1: ")) << refused.second;
    EXPECT_FALSE(t.sub_tab->selected);

    const auto before = t.s.clock->now();
    EXPECT_EQ(tabs::activate_form_tab(*t.s.seams, window, "TAB_999_9"),
              (tabs::TabAnswer{false, "Form tab not found: TAB_999_9"}));
    EXPECT_EQ(t.s.clock->now(), before);
}

TEST(FormTabs, RecoveryActsOnlyOnScreensWithAMainTabAndSubScreens) {
    TabbedScreen t;
    const auto window = t.s.element(t.screen);
    lumenook_desktop::contracts::DesktopScreen plain;
    plain.main_form_tab_aid = "TAB_322_0";
    const auto since = t.s.desktop->recorder().size();
    EXPECT_EQ(tabs::recover_main_form_tab(*t.s.seams, window, plain, "W2 - Wages", std::string("W2 - Box 12")),
              (std::pair<bool, std::optional<std::string>>{false, "W2 - Box 12"}));
    EXPECT_EQ(t.s.desktop->recorder().size(), since);

    auto with_subs = plain;
    with_subs.sub_screens.items.push_back({"box12", {}});
    t.sub_tab->selected = true;
    t.screen->children.front()->children.front()->selected = false;
    t.screen->children.front()->children.front()->on_select = t.sub_tab->on_select;
    EXPECT_EQ(tabs::recover_main_form_tab(*t.s.seams, window, with_subs, "W2 - Wages", std::string("W2 - Box 12")),
              (std::pair<bool, std::optional<std::string>>{true, "W2 - Wages"}));
}

}  // namespace
