// A pause the dialog watcher raises, through a real run worker and the sidecar's routes over the
// simulated Drake: the watcher latches Drake's Help window while a form pass is still running,
// /status shows it with Drake's own words, /resume refuses while a live scan (a real pause
// controller's) still sees it, and a Help window that closes before the pass comes back lets the run
// recover by itself.
#include <gtest/gtest.h>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "../support/fake_screen_capture.hpp"
#include "../support/frame_checks.hpp"
#include "../support/log_capture.hpp"
#include "../support/route_harness.hpp"
#include "../support/w2_job.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/server/runner.hpp"
#include "simulator/desktop.hpp"
#include "simulator/drake_tax/drake_tax.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook_desktop::server::runner {
namespace {

using test_support::eventually;
namespace sim = lumenook::simulator;
namespace drake = automation::drake;
namespace dialogs = automation::drake::dialogs;
using lumenook::testing::FakeBackend;
using lumenook::testing::SidecarPaths;
using lumenook::testing::SidecarRun;
using nlohmann::json;

constexpr const char* RUN_ID = "7d2e9f41-3b6a-4c8d-9e0f-1a2b3c4d5e6f";
constexpr const char* TOKEN = "watcher-run-token";
constexpr const char* HELP_TEXT = "The date of birth cannot be later than today's date.";

// What the adapter's pass answers after the writer stopped for the Help window.
drake::FormResult paused_on_help() {
    drake::FormResult r;
    r.user_pause_required = true;
    r.pause_dialog = dialogs::canned_help_dialog();
    r.last_written_mapping_id = "w2.wages";
    return r;
}

class WatcherPauseTest : public ::testing::Test {
protected:
    WatcherPauseTest() {
        SidecarRun run;
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.job = {{"version", "1"},
                   {"clientRef", {{"ssn", "123456789"}, {"lastName", "Quill"}}},
                   {"startForm", "W2"},
                   {"totalForms", 1},
                   {"setupTimestepId", "setup-ts"}};
        run.forms = {test_support::w2_form()};
        paths.add_run(run);
        backend.start();

        drake_app->open_return("QUILL, JANE");
        // The adapter's live scan is a real pause controller's over the simulated desktop.
        controller = std::make_shared<dialogs::PauseController>(
            seams, std::make_shared<drake::PoisonedFieldLog>(),
            [] { return std::optional<drake::ProcessId>(sim::drake_tax::DEFAULT_PID); },
            [this]() -> drake::MaybeElement { return seams->element(desktop->element_for(drake_app->menu())); });
        routes.script->with([&](auto& a) {
            a.drake_process_id = sim::drake_tax::DEFAULT_PID;
            a.live_scan = [c = controller] { return c->scan(); };
            a.passes["W2"] = {paused_on_help()};
            a.form = test_support::wages_written();  // the repeated pass
            return 0;
        });
        routes.script->on("desktop.execute_form", lumenook::testing::Step::blocking());
    }
    ~WatcherPauseTest() override {
        routes.script->release("desktop.execute_form");
        routes.post("/cancel", {{"run_id", RUN_ID}});
    }

    test_support::Reply start() {
        auto body = test_support::run_context(RUN_ID);
        body["backend_base_url"] = backend.base_url();
        body["automation_token"] = TOKEN;
        body["client_id"] = "client-1";
        return routes.post("/run", body);
    }
    json status() { return routes.get("/status").body; }
    std::vector<json> events_of(const std::string& type) const {
        std::vector<json> out;
        for (const auto& e : paths.events(RUN_ID))
            if (e.value("event_type", "") == type) out.push_back(e);
        return out;
    }
    std::shared_ptr<dialogs::PauseSignal> signal() {
        return routes.script->with([](auto& a) { return a.pause_signal; });
    }
    // Lets the watcher poll (each poll waits 0.1 s on the run's clock) until `done` holds.
    template <class Pred>
    bool watcher_until(Pred done) {
        return eventually([&] {
            routes.clock->advance(drake::timed_call::seconds(dialogs::WATCH_POLL_SECONDS));
            return done();
        });
    }
    // Starts the run and has the watcher latch Drake's Help window while the first pass still runs.
    void latch_help_during_the_pass() {
        ASSERT_EQ(start().status, 200);
        ASSERT_TRUE(routes.script->wait_started("desktop.execute_form"));
        help = drake_app->show_dialog(sim::drake_tax::DialogKind::DataEntryHelp, {.message = HELP_TEXT});
        ASSERT_TRUE(watcher_until([&] {
            const auto s = signal();
            return s && s->is_set() && s->detected_dialog()->message_preview == HELP_TEXT;
        }));
        const json shown = status();
        EXPECT_EQ(shown["state"], "paused");
        EXPECT_EQ(shown["blocking_dialog"]["rule_id"], "data_entry_help");
        EXPECT_EQ(shown["blocking_dialog"]["message_preview"], HELP_TEXT);
        const auto refused = routes.post("/resume", {{"run_id", RUN_ID}, {"action", "resume"}});
        EXPECT_EQ(refused.status, 409);
        EXPECT_EQ(refused.body["detail"], "Blocking dialog still open: data_entry_help");
    }

    FakeBackend backend;
    SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<test_support::FakeScreenCapture> screen =
        std::make_shared<test_support::FakeScreenCapture>(platform::win32::Rect{0, 0, 1920, 1080});
    // Made on the run's clock when the harness builds its run starter (below).
    std::shared_ptr<sim::Desktop> desktop;
    std::shared_ptr<sim::drake_tax::DrakeTax> drake_app;
    drake::DrakeDesktopPtr seams;
    test_support::RouteHarness routes{[this](std::shared_ptr<lumenook::common::Clock> clock) {
        desktop = sim::Desktop::create(clock);
        drake_app = std::make_shared<sim::drake_tax::DrakeTax>(desktop);
        seams = std::make_shared<drake::DrakeDesktop>(
            drake::DesktopSeams{.automation = desktop->automation(), .win32 = desktop->win32(), .clock = clock});
        return make_run_starter(http, clock, [](std::string_view) { return std::optional<std::string>(); },
                                capture::ScreenSeams{desktop->win32(), screen}, seams);
    }};
    std::shared_ptr<dialogs::PauseController> controller;
    sim::NodePtr help;
    test_support::LogCapture logs;
};

TEST_F(WatcherPauseTest, AWatchedHelpPauseIsShownWithDrakesWordsAndPostedWhenThePassComesBack) {
    latch_help_during_the_pass();
    EXPECT_TRUE(events_of("PauseEvent").empty());  // the latch posts nothing

    routes.script->release("desktop.execute_form");
    ASSERT_TRUE(eventually([&] { return events_of("PauseEvent").size() == 1; }));
    const auto event = events_of("PauseEvent")[0];
    EXPECT_EQ(event["rule_id"], "data_entry_help");
    EXPECT_EQ(event["message_preview"], HELP_TEXT);  // read again at the pause
    ASSERT_TRUE(eventually([&] { return !logs.matching(logging::Level::Info, "pause hop=pause_event_posted").empty(); }));
    std::vector<std::size_t> hops;
    const auto records = logs.records();
    for (const char* hop : {"executor_returned", "enter_user_pause", "enriched", "pause_event_posted"}) {
        const auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) {
            return r.message.starts_with(std::string("RunWorker: pause hop=") + hop + " ");
        });
        ASSERT_NE(it, records.end()) << hop;
        hops.push_back(static_cast<std::size_t>(it - records.begin()));
    }
    EXPECT_TRUE(std::is_sorted(hops.begin(), hops.end()));

    // The preparer fixes the value and closes the Help window: Resume now passes.
    desktop->remove(help);
    ASSERT_EQ(routes.post("/resume", {{"run_id", RUN_ID}, {"action", "resume"}}).status, 200);
    ASSERT_TRUE(eventually([&] { return !events_of("RunResult").empty(); }));
    EXPECT_EQ(events_of("RunResult")[0]["state"], "completed");
    EXPECT_FALSE(signal()->is_active());
}

TEST_F(WatcherPauseTest, AHelpWindowThatClosesBeforeThePassReturnsRecoversByItself) {
    latch_help_during_the_pass();
    desktop->remove(help);
    ASSERT_TRUE(watcher_until([&] { return !signal()->is_set(); }));
    EXPECT_TRUE(signal()->is_active());  // the latch outlives the window

    // The repeated pass is held, so the recovered run can be looked at before it ends.
    routes.script->on("desktop.resume_form", lumenook::testing::Step::blocking());
    routes.script->release("desktop.execute_form");
    ASSERT_TRUE(routes.script->wait_started("desktop.resume_form"));  // the pass is repeated through resume_form
    EXPECT_EQ(status()["state"], "running");
    EXPECT_TRUE(status()["blocking_dialog"].is_null());
    EXPECT_FALSE(signal()->is_active());
    routes.script->release("desktop.resume_form");

    ASSERT_TRUE(eventually([&] { return !events_of("RunResult").empty(); }));
    EXPECT_TRUE(events_of("PauseEvent").empty());
    EXPECT_EQ(events_of("RunResult")[0]["state"], "completed");
    EXPECT_EQ(routes.script->count("desktop.resume_form"), 1);
    // The reported pass says that the field behind the dialog was left unwritten.
    const auto progress = events_of("ProgressEvent");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]["message"],
              "Drake raised a validation dialog on form W2 and it closed before it could be shown \u2014 the offending "
              "field was left unwritten. Check this screen in Drake.");
    EXPECT_EQ(logs.matching(logging::Level::Warning, "closed by itself \u2014 recovering automatically").size(), 1u);
    EXPECT_EQ(logs.matching(logging::Level::Info, "DialogWatcher: watched dialog closed").size(), 1u);
}

TEST_F(WatcherPauseTest, AResumeThatArrivesBeforeThePassComesBackIsNotAskedForAgain) {
    latch_help_during_the_pass();
    // The preparer closes the Help window and resumes while the pass is still out.
    desktop->remove(help);
    ASSERT_EQ(routes.post("/resume", {{"run_id", RUN_ID}, {"action", "resume"}}).status, 200);
    EXPECT_EQ(status()["state"], "running");

    routes.script->release("desktop.execute_form");
    ASSERT_TRUE(eventually([&] { return !events_of("RunResult").empty(); }));
    EXPECT_TRUE(events_of("PauseEvent").empty());
    EXPECT_EQ(logs.matching(logging::Level::Info, "RunWorker: applying early watcher resume form=W2").size(), 1u);
    EXPECT_EQ(events_of("RunResult")[0]["state"], "completed");
    EXPECT_EQ(routes.script->count("desktop.resume_form"), 1);
    const auto progress = events_of("ProgressEvent");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_TRUE(progress[0]["message"].get<std::string>().starts_with(
        "Drake raised a validation dialog on form W2 and it closed before it could be shown"));
    EXPECT_FALSE(signal()->is_active());
}

// The run pauses on its own for the Help window; the preparer skips while the pause event is still
// on its way, and the overlay polls on. The window is still up, but it is the answered pause's: no poll
// may make it a second pause that nobody is asked to answer.
TEST_F(WatcherPauseTest, APollBetweenTheAnswerAndTheRunTakingItUpDoesNotPauseTheRunAgain) {
    ASSERT_EQ(start().status, 200);
    ASSERT_TRUE(routes.script->wait_started("desktop.execute_form"));
    help = drake_app->show_dialog(sim::drake_tax::DialogKind::DataEntryHelp, {.message = HELP_TEXT});
    // The watcher sees the window, but no poll shows it while the pass is out.
    ASSERT_TRUE(watcher_until([&] {
        const auto s = signal();
        return s && s->is_set();
    }));
    backend.hold(".*/events/");
    routes.script->release("desktop.execute_form");
    ASSERT_TRUE(backend.wait_until_held(1, std::chrono::seconds(10)));  // the pause event, held
    ASSERT_EQ(status()["state"], "paused");
    ASSERT_EQ(routes.post("/resume", {{"run_id", RUN_ID}, {"action", "skip"}}).status, 200);
    for (int i = 0; i < 3; ++i) (void)status();
    backend.release_held();

    ASSERT_TRUE(eventually([&] { return !events_of("RunResult").empty(); })) << status().dump();
    EXPECT_EQ(events_of("PauseEvent").size(), 1u);
    EXPECT_EQ(routes.script->count("desktop.clear_for_skip"), 1);
}

}  // namespace
}  // namespace lumenook_desktop::server::runner
