// Closing Drake's tax screens and the Win32 window helpers, on the simulated desktop with a virtual
// clock; the recorder shows every message posted.
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace connection = drake::connection;
namespace w = platform::win32;
using connection::CloseFormsResult;
using sim::Event;
using sim::drake_tax::ScreenModel;

const ScreenModel kScreenA{.nav_aid = "btnA", .tabs = {"A"}};
const ScreenModel kScreenB{.nav_aid = "btnB", .tabs = {"B"}};
const ScreenModel kStuck{.nav_aid = "btnStuck", .tabs = {"Stuck"}, .ignores_escape = true};

std::vector<Event> posts_since(const SimulatedDrake& s, std::size_t mark) {
    std::vector<Event> out;
    const auto events = s.desktop->recorder().events();
    for (std::size_t i = mark; i < events.size(); ++i)
        if (events[i].kind == Event::Kind::PostMessage) out.push_back(events[i]);
    return out;
}

bool is_escape_down(const Event& e) { return e.msg == w::WM_KEYDOWN && e.wparam == static_cast<w::WPARAM>(w::VK_ESCAPE); }

struct OpenScreens {
    SimulatedDrake s;
    LogCapture logs;
    std::size_t mark = 0;
    explicit OpenScreens(const std::vector<ScreenModel>& screens) { s.drake.open_return("DOE, JANE", {}, screens); }
    drake::MaybeElement menu() const { return s.element(s.drake.menu()); }
    void start() { mark = s.desktop->recorder().size(); }
};

TEST(CloseAllForms, WithoutAMenuOrWithNothingOpenNothingIsPosted) {
    OpenScreens o({kScreenA});
    o.start();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, std::nullopt), (CloseFormsResult{true, 0}));
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu()), (CloseFormsResult{true, 0}));
    EXPECT_TRUE(posts_since(o.s, o.mark).empty());
    EXPECT_EQ(count_of(o.logs.take(), "close_all_forms: no form windows open"), 1);
}

TEST(CloseAllForms, ADeadMenuWithNoScreensIsAStaleReferenceNotSuccess) {
    OpenScreens o({});
    const auto menu = o.menu();
    o.s.desktop->remove(o.s.drake.menu());
    try {
        connection::close_all_forms(*o.s.seams, menu);
        FAIL() << "no StaleMenuError";
    } catch (const drake::StaleMenuError& e) {
        EXPECT_EQ(std::string(e.what()), std::string(connection::MSG_DRAKE_REFERENCE_LOST) +
                                             " (menuScreenWindow reported no open forms but is no longer a live element)");
    }
}

TEST(CloseAllForms, AScreenTakingEscClosesInOnePass) {
    OpenScreens o({kScreenA});
    const auto screen = o.s.drake.open_screen("btnA");
    o.start();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu()), (CloseFormsResult{true, 0}));
    // One ESC down; the screen went with it, so the key-up found no window to take it.
    const auto posts = posts_since(o.s, o.mark);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(is_escape_down(posts[0]));
    EXPECT_EQ(posts[0].hwnd, screen->hwnd);
    EXPECT_EQ(count_of(o.logs.take(), "close_all_forms: all form windows closed"), 1);
}

TEST(CloseAllForms, AScreenIgnoringEscGetsEscEveryPollThenWmCloseAfterSixTenthsOfTheBudget) {
    OpenScreens o({kStuck});
    o.s.drake.open_screen("btnStuck");
    o.start();
    const auto started = o.s.clock->now();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu()), (CloseFormsResult{true, 0}));
    // WM_CLOSE at 7.2 s; the next poll finds the screen gone.
    EXPECT_NEAR(o.s.clock->seconds_since(started), 7.25, 1e-6);
    const auto posts = posts_since(o.s, o.mark);
    int escapes = 0;
    int closes = 0;
    for (const auto& p : posts) {
        if (is_escape_down(p)) {
            EXPECT_EQ(closes, 0) << "ESC after WM_CLOSE";
            ++escapes;
        }
        if (p.msg == w::WM_CLOSE) ++closes;
    }
    EXPECT_EQ(escapes, 144);  // t = 0, 0.05, ... 7.15
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(count_of(o.logs.take(), "close_all_forms: ESC left 1 window(s) open after 7.2s \u2014 falling back to WM_CLOSE"),
              1);
}

TEST(CloseAllForms, AScreenThatNothingClosesIsReportedOpenAtTheDeadline) {
    OpenScreens o({kStuck});
    o.s.drake.open_screen("btnStuck")->on_message = [](sim::Node&, w::UINT, w::WPARAM, w::LPARAM) -> std::int64_t {
        return 0;
    };
    const auto started = o.s.clock->now();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu(), 1.0), (CloseFormsResult{false, 1}));
    EXPECT_NEAR(o.s.clock->seconds_since(started), 1.0, 1e-6);
    EXPECT_EQ(count_of(o.logs.take(), "close_all_forms: 1 form window(s) still open"), 1);
}

TEST(CloseAllForms, ADrakeModalUpFromTheStartMeansNothingIsPosted) {
    OpenScreens o({kScreenA});
    o.s.drake.open_screen("btnA");
    o.start();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu(), connection::CLOSE_FORMS_TIMEOUT, {}, [] { return true; }),
              (CloseFormsResult{false, 1}));
    EXPECT_TRUE(posts_since(o.s, o.mark).empty());
    EXPECT_EQ(count_of(o.logs.take(), "close_all_forms: a Drake modal is up; leaving 1 window(s) to it"), 1);
}

TEST(CloseAllForms, AnExcludedScreenIsNeitherPostedToNorCounted) {
    OpenScreens o({kScreenA, kScreenB});
    const auto kept = o.s.drake.open_screen("btnA");
    const auto other = o.s.drake.open_screen("btnB");
    o.start();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu(), connection::CLOSE_FORMS_TIMEOUT, {kept->hwnd}),
              (CloseFormsResult{true, 0}));
    for (const auto& p : posts_since(o.s, o.mark)) EXPECT_EQ(p.hwnd, other->hwnd);
    EXPECT_FALSE(kept->dead);
    EXPECT_TRUE(other->dead);
}

TEST(CloseAllForms, AnOwnedScreenIsClosedBeforeItsOwner) {
    OpenScreens o({kScreenA, kScreenB});
    const auto owner = o.s.drake.open_screen("btnA");
    const auto owned = o.s.drake.open_screen("btnB", owner);
    o.start();
    EXPECT_EQ(connection::close_all_forms(*o.s.seams, o.menu()), (CloseFormsResult{true, 0}));
    std::vector<w::HWND> escaped;
    for (const auto& p : posts_since(o.s, o.mark))
        if (is_escape_down(p)) escaped.push_back(p.hwnd);
    EXPECT_EQ(escaped, (std::vector<w::HWND>{owned->hwnd, owner->hwnd}));

    // The ordering itself: owned first; unrelated windows keep their order.
    OpenScreens again({kScreenA, kScreenB});
    const auto a = again.s.drake.open_screen("btnA");
    const auto b = again.s.drake.open_screen("btnB", a);
    EXPECT_EQ(connection::sort_innermost_first(*again.s.seams, {a->hwnd, b->hwnd}), (std::vector<w::HWND>{b->hwnd, a->hwnd}));
    const auto x = again.s.desktop->add(nullptr, {.name = "X", .is_window = true});
    const auto y = again.s.desktop->add(nullptr, {.name = "Y", .is_window = true});
    EXPECT_EQ(connection::sort_innermost_first(*again.s.seams, {x->hwnd, y->hwnd}), (std::vector<w::HWND>{x->hwnd, y->hwnd}));
}

TEST(TaxScreens, TheActiveFormIsTheLastVisibleScreen) {
    OpenScreens o({kScreenA, kScreenB});
    EXPECT_FALSE(connection::get_active_form(std::nullopt));
    EXPECT_FALSE(connection::get_active_form(o.menu()));
    const auto a = o.s.drake.open_screen("btnA");
    const auto b = o.s.drake.open_screen("btnB");
    EXPECT_EQ(connection::list_tax_windows(o.menu()).size(), 2u);
    EXPECT_EQ(o.s.node(connection::get_active_form(o.menu())), b);
    b->offscreen = true;
    EXPECT_EQ(o.s.node(connection::get_active_form(o.menu())), a);
    a->offscreen = true;
    EXPECT_EQ(o.s.node(connection::get_active_form(o.menu())), b);
}

TEST(WindowHelpers, HandlesAreJudgedByWin32AndNeutralWithoutIt) {
    OpenScreens o({kScreenA});
    const auto screen = o.s.drake.open_screen("btnA");
    const auto no_win32 = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.clock = o.s.clock});
    EXPECT_FALSE(connection::window_is_gone(*o.s.seams, 0));
    EXPECT_FALSE(connection::window_is_gone(*no_win32, screen->hwnd));
    EXPECT_FALSE(connection::window_is_gone(*o.s.seams, screen->hwnd));
    EXPECT_FALSE(connection::post_escape(*o.s.seams, 0));
    EXPECT_FALSE(connection::post_escape(*no_win32, screen->hwnd));
    EXPECT_TRUE(connection::wait_for_window_closed(*o.s.seams, 0, 1.0));
    EXPECT_EQ(connection::get_hwnd(std::nullopt), 0);
    EXPECT_EQ(connection::get_hwnd(o.s.element(screen)), screen->hwnd);

    const auto started = o.s.clock->now();
    EXPECT_FALSE(connection::wait_for_window_closed(*o.s.seams, screen->hwnd, 1.0));
    EXPECT_NEAR(o.s.clock->seconds_since(started), 1.0, 0.051);
    o.s.desktop->remove(screen);
    EXPECT_TRUE(connection::window_is_gone(*o.s.seams, screen->hwnd));
    EXPECT_TRUE(connection::wait_for_window_closed(*o.s.seams, screen->hwnd, 1.0));

    EXPECT_FALSE(connection::is_window_minimized(*o.s.seams, 0));
    EXPECT_FALSE(connection::get_window_rect(*no_win32, o.s.drake.main_window()->hwnd));
    o.s.drake.main_window()->minimized = true;
    EXPECT_TRUE(connection::is_window_minimized(*o.s.seams, o.s.drake.main_window()->hwnd));
    EXPECT_EQ(connection::get_window_rect(*o.s.seams, o.s.drake.main_window()->hwnd), (w::Rect{0, 0, 1280, 900}));
}

TEST(WindowHelpers, FocusRestoresOnlyAMinimizedWindowAndAcceptsEitherKindOfFocus) {
    struct Case {
        std::string what;
        bool minimized;
        bool foreground_refused;
        bool focusable;
        bool focused;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"a normal window", false, false, true, true, false},
        {"a minimized window", true, false, true, true, true},
        {"foreground refused, automation focus taken", false, true, true, true, false},
        {"foreground refused, automation focus refused", false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SimulatedDrake s;
        const auto main = s.drake.launch();
        main->minimized = c.minimized;
        main->enabled = c.focusable;
        s.desktop->set_faults({.foreground_refused = c.foreground_refused});
        s.desktop->set_foreground(0);
        const auto mark = s.desktop->recorder().size();
        EXPECT_EQ(connection::focus_window(*s.seams, s.element(main)), c.focused) << c.what;
        int restores = 0;
        const auto events = s.desktop->recorder().events();
        for (std::size_t i = mark; i < events.size(); ++i)
            if (events[i].kind == Event::Kind::ShowWindow && events[i].wparam == static_cast<w::WPARAM>(w::SW_RESTORE))
                ++restores;
        EXPECT_EQ(restores, c.restored ? 1 : 0) << c.what;
        EXPECT_FALSE(main->minimized) << c.what;
    }
}

}  // namespace
