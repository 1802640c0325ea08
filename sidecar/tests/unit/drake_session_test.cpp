// The Drake session (what the sidecar is connected to) and the relink net under a dead reference, be it
// found dead by a liveness test or answered stale by UI Automation itself.
#include <future>

#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace connection = drake::connection;
using drake::DrakeSession;
using drake::FormResult;
using drake::StaleMenuError;

const lumenook_desktop::contracts::DesktopClientRef kJane{.ssn = "123-45-6789", .last_name = "Doe"};

TEST(DrakeSession, BeforeAnyConnectNothingIsHeldAndTheProcessComesFromTheTitles) {
    SimulatedDrake s;
    s.drake.launch();
    DrakeSession session(s.seams);
    EXPECT_FALSE(session.resolved_connection().first);
    EXPECT_FALSE(session.resolved_connection().second);
    EXPECT_FALSE(session.window_state());
    EXPECT_EQ(session.resolve_drake_process_id(), sim::drake_tax::DEFAULT_PID);

    // Without Win32 there is no process to name.
    DrakeSession nowhere(std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.clock = s.clock}));
    EXPECT_FALSE(nowhere.resolve_drake_process_id());
}

TEST(DrakeSession, TheCachedHandleNamesTheProcessUntilItsWindowIsGone) {
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    DrakeSession session(s.seams);
    session.set_connected_window(s.element(s.drake.data_entry_window()), s.element(s.drake.menu()));
    EXPECT_EQ(session.resolve_drake_process_id(), sim::drake_tax::DEFAULT_PID);
    s.drake.data_entry_window()->pid = 31;  // the handle's owner is what counts
    EXPECT_EQ(session.resolve_drake_process_id(), 31u);
    // The return closed: the handle names no window, and the titles decide again.
    s.desktop->remove(s.drake.data_entry_window());
    EXPECT_EQ(session.resolve_drake_process_id(), sim::drake_tax::DEFAULT_PID);
}

TEST(DrakeSession, PreflightCheckSaysWhetherThisProcessCanDriveDrake) {
    SimulatedDrake s;
    EXPECT_EQ(DrakeSession(s.seams).preflight_check(), (drake::OkMessage{true, ""}));
    const auto no_uia = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.win32 = s.desktop->win32(), .clock = s.clock});
    EXPECT_EQ(DrakeSession(no_uia).preflight_check(), (drake::OkMessage{false, drake::MSG_COM_BINDING_UNAVAILABLE}));
    const auto nothing = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.clock = s.clock});
    EXPECT_EQ(DrakeSession(nothing).preflight_check(), (drake::OkMessage{false, "Drake Desktop automation is Windows-only"}));
}

TEST(DrakeSession, ConnectAndVerifyAttachesOnceAndChecksTheClient) {
    SteppedDrake s;
    LogCapture logs;
    s.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
    DrakeSession session(s.seams);
    EXPECT_EQ(session.connect_and_verify(kJane), (drake::OkMessage{true, ""}));
    EXPECT_EQ(s.node(session.menu()), s.drake.menu());
    EXPECT_EQ(count_of(logs.take(), "connect_to_drake: attaching"), 2);  // the readiness check's and the connect's

    // A held window whose menu is still there: no new connection.
    EXPECT_EQ(session.connect_and_verify(kJane, /*verify_identity=*/false), (drake::OkMessage{true, ""}));
    EXPECT_EQ(count_of(logs.take(), "connect_to_drake: attaching"), 2);

    // Another client: the open return does not match, until the preparer confirms it.
    const lumenook_desktop::contracts::DesktopClientRef other{.ssn = "987-65-4321", .last_name = "Roe"};
    EXPECT_EQ(session.connect_and_verify(other),
              (drake::OkMessage{false, "Open Drake return does not match expected client identity. Detected title: 'DOE, "
                                       "JANE 123-45-6789'. Please open the correct return and try again."}));
    session.confirm_return_identity();
    EXPECT_TRUE(session.connect_and_verify(other).ok);
}

TEST(DrakeSession, ConnectAndVerifyAnswersTheReadinessSentenceWhenDrakeCannotBeUsed) {
    SteppedDrake s;  // the readiness check scans for a dialog on a guard thread
    s.drake.launch();
    s.drake.set_open_create_enabled(false);
    DrakeSession session(s.seams);
    EXPECT_EQ(session.connect_and_verify(kJane), (drake::OkMessage{false, connection::MSG_MAIN_SHELL_HUNG}));
    EXPECT_FALSE(session.window());

    // The main window ready: a pair without a menu is stored.
    s.drake.set_open_create_enabled(true);
    EXPECT_TRUE(session.connect_and_verify(kJane, false).ok);
    EXPECT_EQ(s.node(session.window()), s.drake.main_window());
    EXPECT_FALSE(session.menu());
}

TEST(DrakeSession, WindowStateReadsOnlyTheCachedHandleEvenWhileDrakesUiThreadIsHeld) {
    SimulatedDrake s(/*auto_advance=*/false);
    s.drake.open_return("DOE, JANE");
    DrakeSession session(s.seams);
    session.set_connected_window(s.element(s.drake.main_window()), s.element(s.drake.menu()));
    s.drake.main_window()->rect = {100, 50, 1380, 950};
    s.desktop->block_ui_thread(sim::drake_tax::DEFAULT_PID);
    s.desktop->reset_uia_calls();
    // On a thread of its own, so that a UI Automation call would hang it rather than the test.
    auto state = std::async(std::launch::async, [&] { return session.window_state(); });
    ASSERT_EQ(state.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(state.get(), (drake::WindowState{.hwnd = s.drake.main_window()->hwnd, .x = 100, .y = 50, .width = 1280,
                                               .height = 900, .minimized = false}));
    EXPECT_EQ(s.desktop->uia_calls(), 0u);
    s.drake.main_window()->minimized = true;
    EXPECT_TRUE(session.window_state()->minimized);
    s.desktop->release_ui_thread(sim::drake_tax::DEFAULT_PID);
}

TEST(DrakeSession, ARelinkKeepsTheConfirmedIdentityAndAFailedOneSaysWhy) {
    SteppedDrake s;
    LogCapture logs;
    s.drake.open_return("DOE, JANE");
    DrakeSession session(s.seams);
    session.confirm_return_identity();
    EXPECT_TRUE(session.reresolve_menu());
    EXPECT_TRUE(session.identity_confirmed());
    EXPECT_EQ(s.node(session.menu()), s.drake.menu());
    EXPECT_EQ(count_of(logs.take(), "reresolve_menu: re-resolved Drake windows after a stale reference"), 1);

    SteppedDrake gone;
    DrakeSession lost(gone.seams);
    EXPECT_FALSE(lost.reresolve_menu());
    EXPECT_EQ(count_of(logs.take(), std::string("reresolve_menu: could not reconnect to Drake: ") +
                                        connection::MSG_DRAKE_NOT_OPEN),
              1);
}

// A context whose relink answers as scripted and counts its calls.
struct Relinks {
    bool answer = true;
    int calls = 0;
    drake::FormRunContext context() {
        drake::FormRunContext ctx;
        ctx.relink = [this] {
            ++calls;
            return answer;
        };
        return ctx;
    }
};

TEST(StaleRecovery, AWholeFormIsRerunOnceAfterARelinkThenGivenUpAsLost) {
    struct Case {
        std::string what;
        int stale_runs;  // how many runs raise StaleMenuError first
        bool relink;
        bool lost;
        int runs;
    };
    const std::vector<Case> cases = {
        {"no stale reference", 0, true, false, 1},
        {"stale once, relinked", 1, true, false, 2},
        {"stale twice", 2, true, true, 2},
        {"relink fails", 1, false, true, 1},
    };
    for (const auto& c : cases) {
        Relinks relinks{.answer = c.relink};
        int runs = 0;
        const auto result = drake::form_with_relink(
            relinks.context(),
            [&] {
                if (runs++ < c.stale_runs) throw StaleMenuError("menu tab control missing");
                FormResult ok;
                ok.fields_written = 3;
                return ok;
            },
            "form 1040");
        EXPECT_EQ(runs, c.runs) << c.what;
        if (c.lost) {
            EXPECT_EQ(result.errors, std::vector<std::string>{connection::MSG_DRAKE_REFERENCE_LOST}) << c.what;
            EXPECT_FALSE(result.retryable) << c.what;
            EXPECT_EQ(result.fields_written, 0) << c.what;
        } else {
            EXPECT_EQ(result.fields_written, 3) << c.what;
            EXPECT_TRUE(result.errors.empty()) << c.what;
        }
    }
    // Other failures pass through untouched.
    Relinks relinks;
    EXPECT_THROW(drake::form_with_relink(
                     relinks.context(), []() -> FormResult { throw std::logic_error("bug"); }, "form A"),
                 std::logic_error);
    EXPECT_EQ(relinks.calls, 0);
}

// A UI Automation failure whose HRESULT says the element (or Drake) is gone counts as a dead reference
// at both nets; other failures pass through them untouched.
TEST(StaleRecovery, AStaleHresultRelinksAsADeadReferenceDoesAndOtherCodesPassThrough) {
    namespace uia = platform::uia;
    struct Case {
        std::string what;
        std::int32_t hresult;
        bool relinked;
    };
    const std::vector<Case> cases = {
        {"element not available", uia::UIA_E_ELEMENTNOTAVAILABLE, true},
        {"server died", uia::RPC_E_SERVER_DIED, true},
        {"disconnected", uia::RPC_E_DISCONNECTED, true},
        {"time-out", uia::UIA_E_TIMEOUT, false},
        {"disabled", uia::UIA_E_ELEMENTNOTENABLED, false},
        {"provider failure", uia::E_FAIL, false},
    };
    for (const auto& c : cases) {
        Relinks form_relinks;
        int runs = 0;
        const auto form = [&]() -> FormResult {
            if (runs++ == 0) throw uia::ComError(c.hresult, "IUIAutomationValuePattern::SetValue");
            FormResult ok;
            ok.fields_written = 1;
            return ok;
        };
        Relinks call_relinks;
        int calls = 0;
        const std::function<int()> call = [&]() -> int {
            if (calls++ == 0) throw uia::ComError(c.hresult, "IUIAutomationElement::get_CurrentName");
            return 7;
        };
        if (c.relinked) {
            EXPECT_EQ(drake::form_with_relink(form_relinks.context(), form, "form W2").fields_written, 1)
                << c.what;
            EXPECT_EQ(drake::with_relink<int>(call_relinks.context(), call, "read name"), 7) << c.what;
        } else {
            EXPECT_THROW(drake::form_with_relink(form_relinks.context(), form, "form W2"), uia::ComError)
                << c.what;
            EXPECT_THROW(drake::with_relink<int>(call_relinks.context(), call, "read name"), uia::ComError)
                << c.what;
        }
        EXPECT_EQ(form_relinks.calls, c.relinked ? 1 : 0) << c.what;
        EXPECT_EQ(call_relinks.calls, c.relinked ? 1 : 0) << c.what;
    }
    // Stale again after the relink: the form is given up as lost, and the call raises the dead reference.
    Relinks relinks;
    const auto result = drake::form_with_relink(
        relinks.context(),
        []() -> FormResult { throw uia::ComError(uia::UIA_E_ELEMENTNOTAVAILABLE, "Invoke"); }, "form W2");
    EXPECT_EQ(result.errors, std::vector<std::string>{connection::MSG_DRAKE_REFERENCE_LOST});
    EXPECT_FALSE(result.retryable);
    try {
        drake::with_relink<int>(
            relinks.context(), []() -> int { throw uia::ComError(uia::RPC_E_SERVER_DIED, "FindFirst"); },
            "find");
        FAIL() << "no error";
    } catch (const StaleMenuError& e) {
        EXPECT_NE(std::string(e.what()).find("FindFirst: HRESULT 0x80010007"), std::string::npos) << e.what();
    }
}

// The W2 screen's box answers a write as a control that Drake replaced does (element not available).
// The form is relinked and run again, and the value lands on the new box; the write is not tried
// another way on the dead one, nor counted as a failed field. A box that answers so every time ends
// the form as a lost reference.
TEST(StaleRecovery, AControlGoneUnderItsWriteRerunsTheFormInsteadOfFailingTheField) {
    struct Case {
        std::string what;
        int stale_openings;  // how many openings of the screen show a box that answers stale
        bool lost;
    };
    const std::vector<Case> cases = {{"once", 1, false}, {"every time", 1000, true}};
    for (const auto& c : cases) {
        ScaledDrake s;
        LogCapture logs;
        s.drake.open_return(
            "DOE, JANE", {},
            {{.nav_aid = "btnW2", .tabs = {"W2 - Wages"}, .controls = {{.auto_id = "W2_EIN"}}}});
        const auto button = s.desktop->find_by_auto_id("btnW2", s.drake.menu());
        ASSERT_TRUE(button && button->on_invoke) << c.what;
        int openings = 0;
        button->on_invoke = [&, open = button->on_invoke](sim::Node& pressed) {
            open(pressed);
            if (openings++ < c.stale_openings)
                if (const auto box = s.desktop->find_by_auto_id("W2_EIN")) box->actions_unavailable = true;
        };
        drake::DrakeDesktopAdapter adapter(s.seams);
        ASSERT_TRUE(adapter.connect_and_verify({}, false).ok) << c.what;
        lumenook_desktop::contracts::DesktopFormResponse form;
        form.form_code = "W2";
        form.screen.nav_target = {.value = "btnW2"};
        form.screen.signal_key = "W2 - Wages";
        form.screen.fields.items = {
            {"w2.employer_ein", {.locator = {.value = "W2_EIN"}, .control_type = "Edit"}}};
        form.fields = {{"w2.employer_ein", "12-3456789", false}};

        const auto result = adapter.execute_form(form, {}, {});
        const auto log = logs.take();
        EXPECT_EQ(count_of(log, "relinking and rerunning"), 1) << c.what;
        EXPECT_EQ(result.fields_failed, 0) << c.what;
        EXPECT_EQ(count_of(log, "write_field: failed"), 0) << c.what;
        for (const auto& e : s.desktop->recorder().events())
            EXPECT_FALSE(e.kind == sim::Event::Kind::PostMessage && e.msg == 0x0102)
                << c.what << ": a key was typed";  // WM_CHAR
        if (c.lost) {
            EXPECT_EQ(result.errors, std::vector<std::string>{connection::MSG_DRAKE_REFERENCE_LOST})
                << c.what;
            EXPECT_FALSE(result.retryable) << c.what;
        } else {
            EXPECT_TRUE(result.errors.empty()) << c.what;
            EXPECT_EQ(result.fields_written, 1) << c.what;
            const auto box = s.desktop->find_by_auto_id("W2_EIN");
            ASSERT_TRUE(box) << c.what;
            EXPECT_FALSE(box->actions_unavailable) << c.what;  // the new box
            EXPECT_EQ(box->value, "12-3456789") << c.what;
        }
    }
}

TEST(StaleRecovery, ASingleCallRetriesOnceAndAFailedRelinkRaisesTheFirstError) {
    Relinks failing{.answer = false};
    int runs = 0;
    try {
        drake::with_relink<int>(
            failing.context(),
            [&]() -> int { throw StaleMenuError(runs++ == 0 ? "first lookup" : "second lookup"); }, "read tabs");
        FAIL() << "no error";
    } catch (const StaleMenuError& e) {
        EXPECT_NE(std::string(e.what()).find("(first lookup)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(runs, 1);

    // With a relink that works, the retry is handed the relinked menu.
    SimulatedDrake s;
    s.drake.open_return("DOE, JANE");
    const auto dead = s.element(s.drake.menu());
    drake::MaybeElement current = dead;
    drake::FormRunContext ctx;
    ctx.menu = [&] { return current; };
    ctx.relink = [&] {
        current = s.element(s.drake.menu());  // a fresh reference
        return true;
    };
    std::vector<drake::MaybeElement> handed;
    const int answer = drake::with_live_menu<int>(
        ctx,
        [&](const drake::MaybeElement& menu) {
            handed.push_back(menu);
            if (handed.size() == 1) throw StaleMenuError("first look");
            return 7;
        },
        "list screens");
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0]->raw, dead.raw);
    EXPECT_NE(handed[1]->raw, dead.raw);
}

}  // namespace
