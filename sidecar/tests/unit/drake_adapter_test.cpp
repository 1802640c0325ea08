// The readiness check through the Drake adapter on each readiness scenario, and the adapter's own
// wiring: what this build offers, what it refuses, and what a fresh adapter starts with.
#include <filesystem>

#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_signal.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "../support/readiness_cases.hpp"
#include "simulated_drake.hpp"
#include "simulator/focus_free.hpp"
#include "simulator/scenario.hpp"
#include "simulator/system.hpp"

namespace {

using namespace sidecar_test;
namespace connection = drake::connection;
namespace dialogs = drake::dialogs;
namespace models = lumenook_desktop::server::models;
using sim::drake_tax::DialogKind;

std::string dump(const models::PreflightResponse& answer) { return models::to_json(answer).dump(); }

// A scenario file on a stepped clock (see SteppedDrake), with the desktop holder over its seams.
struct LoadedScenario {
    std::shared_ptr<lumenook::common::SteppedClock> clock = std::make_shared<lumenook::common::SteppedClock>();
    lumenook::common::ClockClaim driver = clock->claim_this_thread();
    sim::Scenario scenario;
    drake::DrakeDesktopPtr desktop;

    explicit LoadedScenario(const std::string& name) {
        auto loaded = sim::load_scenario_file(std::filesystem::path(LUMENOOK_SCENARIO_DIR) / name, clock);
        EXPECT_TRUE(loaded.has_value()) << name;
        if (loaded) scenario = std::move(*loaded);
        desktop = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{
            .automation = scenario.desktop->automation(), .win32 = scenario.desktop->win32(), .clock = clock});
    }
    LoadedScenario(const LoadedScenario&) = delete;
    LoadedScenario& operator=(const LoadedScenario&) = delete;
    ~LoadedScenario() { end_stepped_test(*clock, driver, *desktop); }
};

TEST(Readiness, EachScenarioAnswersItsStateAndOnlyReads) {
    for (const auto& c : lumenook_desktop::test_support::readiness_cases()) {
        LoadedScenario loaded(c.scenario);
        const auto mark = loaded.scenario.desktop->recorder().size();
        const auto foreground = loaded.scenario.desktop->foreground();
        // An adapter made for this request alone, with no earlier call.
        drake::DrakeDesktopAdapter adapter(loaded.desktop);
        EXPECT_EQ(dump(adapter.check_ready()), dump(c.expected)) << c.scenario;
        EXPECT_TRUE(sim::only_read(*loaded.scenario.desktop, mark)) << c.scenario;
        EXPECT_EQ(loaded.scenario.desktop->foreground(), foreground) << c.scenario;
    }
}

TEST(Readiness, AShellHungCheckWhoseScanCouldNotLookDoesNotCallDrakeStuck) {
    SteppedDrake s;
    s.drake.launch();
    s.drake.set_open_create_enabled(false);
    s.drake.show_dialog(DialogKind::UnknownModal);
    // The deep scan cannot enumerate Drake's windows; attaching and classifying do not need to.
    s.desktop->set_faults({.find_all_unavailable = true});
    const auto answer = drake::check_drake_ready(s.seams);
    EXPECT_EQ(answer, (drake::Readiness{.ready = false, .drake_open = true, .message = drake::MSG_PREFLIGHT_TIMED_OUT,
                                        .process_running = true}));
}

TEST(Readiness, WithoutADesktopOrWithoutUiAutomationTheCheckSaysSo) {
    SimulatedDrake s;
    s.drake.launch();
    const auto nothing = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.clock = s.clock});
    EXPECT_EQ(drake::check_drake_ready(nothing), (drake::Readiness{.message = drake::MSG_NOT_WINDOWS}));
    const auto no_uia = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{.win32 = s.desktop->win32(), .clock = s.clock});
    EXPECT_EQ(drake::check_drake_ready(no_uia), (drake::Readiness{.message = drake::MSG_UIA_UNAVAILABLE}));

    drake::DrakeDesktopAdapter adapter(nothing);
    EXPECT_EQ(dump(adapter.check_ready()), dump(models::PreflightResponse{false, false, false, drake::MSG_NOT_WINDOWS}));
    EXPECT_FALSE(adapter.preflight_check().ok);
    EXPECT_FALSE(adapter.window_state());
    EXPECT_FALSE(adapter.resolve_drake_process_id());
}

// Windows keeps a program's messages, clicks, keys and UI Automation calls from reaching a program of
// higher integrity, and each would seem to work. A Drake above the sidecar's level (or whose token the
// sidecar may not read, which for the same user means the same) is refused with a sentence of its own;
// one at the sidecar's level, or below it, is checked as usual.
TEST(Readiness, ADrakeAboveTheSidecarsIntegrityLevelIsRefusedUpFront) {
    namespace sys = platform::sys;
    struct Case {
        const char* what;
        sys::DWORD own;
        sys::DWORD drake;
        bool token_unreadable;
        bool refused;
    };
    const Case cases[] = {
        {"both ordinary", sys::SECURITY_MANDATORY_MEDIUM_RID, sys::SECURITY_MANDATORY_MEDIUM_RID, false, false},
        {"Drake elevated", sys::SECURITY_MANDATORY_MEDIUM_RID, sys::SECURITY_MANDATORY_HIGH_RID, false, true},
        {"Drake's token unreadable", sys::SECURITY_MANDATORY_MEDIUM_RID, sys::SECURITY_MANDATORY_HIGH_RID, true, true},
        {"both elevated", sys::SECURITY_MANDATORY_HIGH_RID, sys::SECURITY_MANDATORY_HIGH_RID, false, false},
        {"sidecar elevated", sys::SECURITY_MANDATORY_HIGH_RID, sys::SECURITY_MANDATORY_MEDIUM_RID, false, false},
    };
    for (const auto& c : cases) {
        SteppedDrake s;
        s.drake.launch();
        auto system = std::make_shared<sim::SimulatedSystem>(sim::default_system(s.drake.pid()));
        system->update([&](sim::SystemModel& m) {
            m.integrity_levels[m.own_pid] = c.own;
            m.integrity_levels[s.drake.pid()] = c.drake;
            if (c.token_unreadable) m.unreadable_tokens.insert(s.drake.pid());
        });
        const auto desktop = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{
            .automation = s.desktop->automation(), .win32 = s.desktop->win32(), .sys = system,
            .clock = s.desktop->driver_clock()});
        const auto answer = drake::check_drake_ready(desktop);
        if (c.refused) {
            EXPECT_EQ(answer, (drake::Readiness{.message = drake::MSG_DRAKE_ELEVATED, .process_running = true})) << c.what;
        } else {
            EXPECT_TRUE(answer.ready) << c.what << ": " << answer.message;
        }
    }
}

TEST(DrakeAdapter, NavigationAndPrintWithoutDrakeRefuse) {
    SteppedDrake s;
    drake::DrakeDesktopAdapter adapter(s.seams);
    // Nothing attached: the close has nothing to do.
    EXPECT_TRUE(adapter.close_return_to_main({}).errors.empty());
    const auto navigated = adapter.navigate_to_screen({}, 0);
    EXPECT_FALSE(navigated.ok);
    EXPECT_EQ(navigated.message, "Not connected to Drake.");
    const auto printed = adapter.capture_form_1040_pdf("out.pdf", {});
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.message, "Could not find Drake Tax 2025 window");
    EXPECT_FALSE(adapter.has_pending_field_write());
}

TEST(DrakeAdapter, TheBlockingDialogIsALiveLookAndThePauseSignalReachesTheController) {
    SteppedDrake s;
    s.drake.open_return("DOE, JANE");
    drake::DrakeDesktopAdapter adapter(s.seams);
    EXPECT_FALSE(adapter.run_context().pause->pause_check());
    const auto signal = std::make_shared<dialogs::PauseSignal>();
    adapter.set_pause_signal(signal);
    const auto check = adapter.run_context().pause->pause_check();
    ASSERT_TRUE(check);
    EXPECT_FALSE(check());

    ASSERT_TRUE(adapter.connect_and_verify({}, /*verify_identity=*/false).ok);
    const auto help = s.drake.show_dialog(DialogKind::DataEntryHelp);
    signal->request(dialogs::canned_help_dialog());
    const auto open = adapter.has_blocking_dialog();
    ASSERT_TRUE(open.is_found());
    EXPECT_EQ(open.dialog->rule_id, dialogs::DATA_ENTRY_HELP_RULE.id);
    // The preparer closed it: the live look finds nothing, whatever the watcher latched.
    s.desktop->remove(help);
    EXPECT_EQ(adapter.has_blocking_dialog(), dialogs::DialogScan::none());
    EXPECT_TRUE(signal->is_active());
}

// On a Drake that takes a tenth of a second per call the deep scan behind a disabled main window takes
// about five seconds, more than a first budget: the dialog check /resume makes waits on within its
// growing budget and answers, rather than calling the look undone.
TEST(DrakeAdapter, TheResumeCheckAnswersOnADrakeSlowerThanTheFirstBudget) {
    SteppedDrake s;
    s.drake.open_return("DOE, JANE");
    drake::DrakeDesktopAdapter adapter(s.seams);
    ASSERT_TRUE(adapter.connect_and_verify({}, /*verify_identity=*/false).ok);
    s.drake.main_window()->enabled = false;  // as behind a modal: only the deep scan can tell
    auto faults = s.desktop->faults();
    faults.call_delay = std::chrono::milliseconds(100);
    s.desktop->set_faults(faults);
    const auto asked = s.clock->now();
    EXPECT_EQ(adapter.has_blocking_dialog(), dialogs::DialogScan::none());
    const double took = std::chrono::duration<double>(s.clock->now() - asked).count();
    EXPECT_GT(took, dialogs::DIALOG_SCAN_STALL_SECONDS);
    EXPECT_LE(took, dialogs::DIALOG_SCAN_STALL_SECONDS * 4);
}

TEST(DrakeAdapter, ProgressGoesToTheAttachedReporterAndItsFailuresStayThere) {
    SimulatedDrake s;
    LogCapture logs;
    drake::DrakeDesktopAdapter adapter(s.seams);
    adapter.run_context().report_progress("W-2", 1, 3);  // nothing attached: nothing happens
    std::vector<std::string> seen;
    adapter.set_detail_progress_callback([&](const std::string& label, int done, int total) {
        seen.push_back(label + " " + std::to_string(done) + "/" + std::to_string(total));
    });
    adapter.run_context().report_progress("W-2", 2, 3);
    EXPECT_EQ(seen, std::vector<std::string>{"W-2 2/3"});
    adapter.set_detail_progress_callback([](const std::string&, int, int) { throw std::runtime_error("overlay gone"); });
    EXPECT_NO_THROW(adapter.run_context().report_progress("W-2", 3, 3));
    EXPECT_EQ(count_of(logs.take(), "DrakeDesktopAdapter: detail progress report failed \u2014 overlay gone"), 1);

    EXPECT_FALSE(adapter.run_context().resolve_rows());
    adapter.set_resolve_rows_callback([](const std::string&, const auto&, const auto&, const auto*) {
        return lumenook_desktop::contracts::DesktopResolveRowsResponse{};
    });
    EXPECT_TRUE(adapter.run_context().resolve_rows());
}

TEST(DrakeAdapter, EachAdapterStartsWithItsOwnEmptyRunState) {
    SteppedDrake s;
    s.drake.open_return("DOE, JANE");
    drake::DrakeDesktopAdapter first(s.seams);
    first.run_context().poisoned->set_active_form("W2");
    first.run_context().poisoned->poison("w2.wages");
    first.run_context().flags->cleanup_dismiss_attempted = true;
    ASSERT_TRUE(first.connect_and_verify({}, false).ok);
    first.confirm_return_identity();

    drake::DrakeDesktopAdapter second(s.seams);
    EXPECT_TRUE(second.run_context().poisoned->for_form("W2").empty());
    EXPECT_FALSE(second.run_context().flags->cleanup_dismiss_attempted);
    EXPECT_FALSE(second.resolved_connection().first);
    EXPECT_FALSE(second.session()->identity_confirmed());

    // The context reads the session at the moment of use: a connect is seen at once.
    EXPECT_FALSE(second.run_context().menu());
    ASSERT_TRUE(second.connect_and_verify({}, false).ok);
    EXPECT_EQ(s.node(second.run_context().menu()), s.drake.menu());
    EXPECT_EQ(second.resolve_drake_process_id(), sim::drake_tax::DEFAULT_PID);
    EXPECT_EQ(second.window_state()->hwnd, s.drake.data_entry_window()->hwnd);
}

}  // namespace
