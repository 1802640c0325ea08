// Pauses of a real run worker through the sidecar's routes: /status shows the dialog, /resume (with
// its refusals) and /cancel end the wait, a pause that keeps coming back fails its form, and the run's
// screenshots reach the object store before the terminal result.
#include <gtest/gtest.h>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "../support/fake_screen_capture.hpp"
#include "../support/frame_checks.hpp"
#include "../support/route_harness.hpp"
#include "../support/w2_job.hpp"
#include "lumenook_desktop/server/runner.hpp"
#include "simulator/desktop.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook_desktop::server::runner {
namespace {

using test_support::eventually;
using test_support::jpeg_size;
namespace sim = lumenook::simulator;
using automation::drake::FormResult;
using automation::drake::dialogs::BlockingDialog;
using lumenook::testing::FakeBackend;
using lumenook::testing::SidecarPaths;
using lumenook::testing::SidecarRun;
using nlohmann::json;

constexpr const char* RUN_ID = "3c9e2b7a-6d1f-4e0a-8b5c-7a2d9f1e4c30";
constexpr const char* TOKEN = "pause-run-token";
constexpr long long DRAKE_PID = 4242;
const std::string EVENTS_PATH = std::string("/api/desktop/runs/") + RUN_ID + "/events/";
const std::string REPEATED =
    "Repeated Drake validation pause on form W2 after 3 attempts — field(s) keep failing validation.";

BlockingDialog help_dialog(const std::string& message = "Box 1 must be a positive amount.") {
    BlockingDialog d;
    d.rule_id = "help_window";
    d.label = "Drake Help";
    d.title = "Help";
    d.message_preview = message;
    d.user_action = "Read Drake's message, close it, then press Resume.";
    return d;
}

FormResult paused(const BlockingDialog& dialog) {
    FormResult r;
    r.user_pause_required = true;
    r.pause_dialog = dialog;
    return r;
}

class PauseTest : public ::testing::Test {
protected:
    PauseTest() {
        add_run();
        backend.start();

        sim::Node drake;
        drake.is_window = true;
        drake.pid = DRAKE_PID;
        drake.name = "Drake 2025 - Quill, Jane";
        drake.rect = {0, 0, 1700, 1000};
        desktop->add(desktop->root(), drake);
        routes.script->with([](auto& a) {
            a.drake_process_id = DRAKE_PID;
            a.form = test_support::wages_written();
            return 0;
        });
    }
    ~PauseTest() override {
        // A run left waiting would hold the harness's task runner.
        routes.post("/cancel", {{"run_id", run_id}});
    }

    // A run of one form (W2) with a setup timestep, under `run_id` and `token`.
    void add_run() {
        SidecarRun run;
        run.run_id = run_id;
        run.token = token;
        run.job = {{"version", "1"},
                   {"clientRef", {{"ssn", "123456789"}, {"lastName", "Quill"}}},
                   {"startForm", "W2"},
                   {"totalForms", 1},
                   {"supportsSkip", true},
                   {"setupTimestepId", "setup-ts"}};
        run.forms = {test_support::w2_form()};
        paths.add_run(run);
    }

    template <class F>
    void answers(F change) {
        routes.script->with([&](auto& a) {
            change(a);
            return 0;
        });
    }
    test_support::Reply start() {
        auto body = test_support::run_context(run_id);
        body["backend_base_url"] = backend.base_url();
        body["automation_token"] = token;
        body["client_id"] = "client-1";
        return routes.post("/run", body);
    }
    test_support::Reply resume(const std::string& action = "resume") {
        return routes.post("/resume", {{"run_id", run_id}, {"action", action}});
    }
    json status() { return routes.get("/status").body; }
    std::vector<json> events_of(const std::string& type) const {
        std::vector<json> out;
        for (const auto& e : paths.events(run_id)) {
            if (e.value("event_type", "") == type) out.push_back(e);
        }
        return out;
    }
    bool finished() const { return !events_of("RunResult").empty(); }

    std::string run_id = RUN_ID;
    std::string token = TOKEN;
    FakeBackend backend;
    SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(std::make_shared<lumenook::common::ManualClock>());
    std::shared_ptr<test_support::FakeScreenCapture> screen =
        std::make_shared<test_support::FakeScreenCapture>(platform::win32::Rect{0, 0, 3440, 1440});
    test_support::RouteHarness routes{[this](std::shared_ptr<lumenook::common::Clock> clock) {
        return make_run_starter(http, clock, [](std::string_view) { return std::optional<std::string>(); },
                                capture::ScreenSeams{desktop->win32(), screen});
    }};
};

TEST_F(PauseTest, AHelpDialogPausesTheRunUntilResumeAndItsFramesLandBeforeTheResult) {
    answers([](auto& a) { a.passes["W2"] = {paused(help_dialog())}; });  // then clean through resume_form
    routes.script->on("desktop.resume_form", lumenook::testing::Step::blocking());
    ASSERT_EQ(start().status, 200);
    ASSERT_TRUE(routes.wait_status("paused"));

    const json shown = status();
    EXPECT_EQ(shown["current_form"], "W2");
    EXPECT_EQ(shown["blocking_dialog"]["rule_id"], "help_window");
    EXPECT_EQ(shown["blocking_dialog"]["message_preview"], "Box 1 must be a positive amount.");
    ASSERT_TRUE(eventually([&] { return events_of("PauseEvent").size() == 1; }));  // posted once paused
    EXPECT_EQ(events_of("PauseEvent")[0]["form_code"], "W2");
    EXPECT_EQ(events_of("PauseEvent")[0]["rule_id"], "help_window");

    const auto resumed = resume();
    EXPECT_EQ(resumed.status, 200);
    EXPECT_EQ(resumed.body["status"], "resumed");
    ASSERT_TRUE(routes.script->wait_started("desktop.resume_form"));  // the pass repeats through resume_form
    EXPECT_EQ(status()["state"], "running");
    EXPECT_TRUE(status()["blocking_dialog"].is_null());
    routes.script->release("desktop.resume_form");
    ASSERT_TRUE(eventually([&] { return finished(); }));
    EXPECT_EQ(events_of("RunResult")[0]["state"], "completed");
    routes.tasks.wait_idle();
    EXPECT_EQ(resume().status, 404);  // the run is over and forgotten

    // Frames 1..n per timestep, each 1280 x 536 from the 3440 x 1440 monitor.
    std::map<std::string, std::vector<std::pair<int, std::string>>> frames;
    for (const auto& r : paths.screenshot_records(RUN_ID)) {
        EXPECT_TRUE(r["uploaded"].get<bool>()) << r.dump();
        frames[r["timestepId"]].emplace_back(r["sequence"], r["phase"].is_null() ? "heartbeat" : r["phase"]);
    }
    using F = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(frames["setup-ts"], (F{{1, "entry"}, {2, "opened"}}));
    EXPECT_EQ(frames["ts-1"], (F{{1, "before"}, {2, "pause"}, {3, "resume"}, {4, "after"}}));
    for (const auto& key : paths.stored_keys()) {
        const auto object = paths.stored_object(key);
        ASSERT_TRUE(object);
        EXPECT_EQ(jpeg_size(object->data), std::make_pair(1280, 536)) << key;
    }
    EXPECT_EQ(paths.stored_keys().size(), 6u);

    // Every slot, upload and record went out before the terminal result.
    const auto requests = backend.requests();
    std::size_t result_at = requests.size(), last_frame_at = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (r.path == EVENTS_PATH && r.json().value("event_type", "") == "RunResult") result_at = std::min(result_at, i);
        if (r.path.find("/storage/") == 0 || r.path.find("screenshot") != std::string::npos) last_frame_at = i;
    }
    ASSERT_LT(result_at, requests.size());
    EXPECT_LT(last_frame_at, result_at);
}

TEST_F(PauseTest, TheSameDialogAThirdTimeFailsTheFormAfterTwoVisiblePauses) {
    struct Case {
        const char* name;
        const char* run_id;
        std::vector<std::string> messages;  // one pause per pass, then a clean pass
        std::size_t pauses_shown;
        bool gives_up;
    };
    const Case cases[] = {
        {"three alike", "0d3f1a52-7b8c-4e9d-a0b1-c2d3e4f5a6b7",
         {"Box 1 is required.", "Box 1 is required.", "Box 1 is required."}, 2, true},
        {"a new message restarts the count", "1e4a2b63-8c9d-4fa0-b1c2-d3e4f5a6b7c8",
         {"Box 1 is required.", "Box 2 is required.", "Box 2 is required."}, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_id = c.run_id;
        token = std::string("token-") + c.run_id;
        add_run();
        std::deque<FormResult> passes;
        for (const auto& m : c.messages) passes.push_back(paused(help_dialog(m)));
        const int resumes_before = routes.script->count("desktop.resume_form");
        answers([&](auto& a) { a.passes["W2"] = passes; });
        ASSERT_EQ(start().status, 200);
        for (std::size_t shown = 1; shown <= c.pauses_shown; ++shown) {
            ASSERT_TRUE(eventually([&] { return events_of("PauseEvent").size() == shown; }));
            ASSERT_TRUE(routes.wait_status("paused"));
            ASSERT_EQ(resume().status, 200);
        }
        ASSERT_TRUE(eventually([&] { return finished(); }));
        EXPECT_EQ(events_of("PauseEvent").size(), c.pauses_shown);
        const json result = events_of("RunResult")[0];
        const auto errors = result["errors"].dump();
        EXPECT_EQ(errors.find(REPEATED) != std::string::npos, c.gives_up) << errors;
        EXPECT_EQ(result["state"], c.gives_up ? "completed_with_errors" : "completed");
        if (c.gives_up) {
            EXPECT_NE(errors.find("Form W2 (Wages) was given up: " + REPEATED), std::string::npos) << errors;
            // Given up at once, not retried: two repeats after the two pauses shown, no third.
            EXPECT_EQ(routes.script->count("desktop.resume_form") - resumes_before, 2);
        }
        ASSERT_TRUE(eventually([&] { return routes.get("/status").body.value("state", "") != "running"; }));
        routes.tasks.wait_idle();
    }
}

TEST_F(PauseTest, AnotherClientsReturnWaitsForUseThisReturnOrSwitchAndRefusesAPlainResume) {
    BlockingDialog mismatch;
    mismatch.rule_id = "identity_mismatch";
    mismatch.label = "Another client's return is open";
    mismatch.message_preview = "Drake has the return of Roe, John open.";
    struct Case {
        const char* action;
        const char* run_id;
        int confirms;
        int switches;
    };
    const Case cases[] = {
        {"use_current_return", "2f5b3c74-9dae-4b01-82d3-e4f5a6b7c8d9", 1, 0},
        {"switch_return", "3a6c4d85-aebf-4c12-93e4-f5a6b7c8d9e0", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        run_id = c.run_id;
        token = std::string("token-") + c.run_id;
        add_run();
        const int confirms = routes.script->count("desktop.confirm_return_identity");
        const int switches = routes.script->count("desktop.switch_to_expected_return");
        // The same answer serves the switch, which therefore succeeds.
        answers([&](auto& a) {
            a.setup = adapters::ReturnSetupResult{.success = true, .identity_confirm_required = true, .pause_dialog = mismatch};
        });
        ASSERT_EQ(start().status, 200);
        ASSERT_TRUE(routes.wait_status("paused"));
        EXPECT_EQ(status()["current_form"], "return_setup");
        EXPECT_EQ(status()["blocking_dialog"]["rule_id"], "identity_mismatch");

        EXPECT_EQ(resume("resume").status, 409);
        EXPECT_EQ(status()["state"], "paused");
        EXPECT_EQ(resume("skip").status, 409);  // nothing to skip during return setup

        EXPECT_EQ(resume(c.action).status, 200);
        ASSERT_TRUE(eventually([&] { return finished(); }));
        EXPECT_EQ(routes.script->count("desktop.confirm_return_identity") - confirms, c.confirms);
        EXPECT_EQ(routes.script->count("desktop.switch_to_expected_return") - switches, c.switches);
        EXPECT_EQ(events_of("RunResult")[0]["state"], "completed");
        routes.tasks.wait_idle();
    }
}

TEST_F(PauseTest, SkipLeavesThePausedFormOutOnlyOnceDrakeIsClear) {
    answers([](auto& a) {
        a.passes["W2"] = {paused(help_dialog())};
        a.skip_blocker = "The W2 detail window is still open.";
    });
    ASSERT_EQ(start().status, 200);
    ASSERT_TRUE(routes.wait_status("paused"));
    ASSERT_EQ(resume("skip").status, 200);
    // Drake could not be cleared: the run pauses again on its own dialog with the adapter's sentence.
    ASSERT_TRUE(eventually([&] { return events_of("PauseEvent").size() == 2; }));
    ASSERT_TRUE(routes.wait_status("paused"));
    EXPECT_EQ(status()["blocking_dialog"]["rule_id"], "surface_unproven");
    EXPECT_EQ(status()["blocking_dialog"]["message_preview"], "The W2 detail window is still open.");
    answers([](auto& a) { a.skip_blocker.reset(); });
    ASSERT_EQ(resume("skip").status, 200);
    ASSERT_TRUE(eventually([&] { return finished(); }));
    const json result = events_of("RunResult")[0];
    EXPECT_NE(result["errors"].dump().find("Form W2 (Wages) was skipped by the pro."), std::string::npos);
    EXPECT_EQ(routes.script->count("desktop.clear_for_skip"), 2);
    EXPECT_EQ(routes.script->count("desktop.resume_form"), 0);
}

TEST_F(PauseTest, AfterAGiveUpTheRunWaitsUntilDrakeIsOnAKnownSurface) {
    FormResult broken;
    broken.fields_failed = 1;
    broken.add_error("Drake refused the wages amount", /*is_retryable=*/false);
    answers([&](auto& a) {
        a.passes["W2"] = {broken};
        a.surface_problem = "A W2 detail window is still open in Drake.";
    });
    ASSERT_EQ(start().status, 200);
    ASSERT_TRUE(routes.wait_status("paused"));
    EXPECT_EQ(status()["blocking_dialog"]["rule_id"], "surface_unproven");
    EXPECT_EQ(status()["blocking_dialog"]["message_preview"], "A W2 detail window is still open in Drake.");
    ASSERT_EQ(resume().status, 200);  // still not clear: the proof fails again and the run pauses again
    ASSERT_TRUE(eventually([&] { return events_of("PauseEvent").size() == 2; }));
    ASSERT_TRUE(routes.wait_status("paused"));
    answers([](auto& a) { a.surface_problem.reset(); });
    ASSERT_EQ(resume().status, 200);
    ASSERT_TRUE(eventually([&] { return finished(); }));
    EXPECT_EQ(routes.script->count("desktop.prove_known_surface"), 3);
    EXPECT_EQ(events_of("RunResult")[0]["state"], "completed_with_errors");
}

TEST_F(PauseTest, CancelWhilePausedEndsTheRunCancelled) {
    answers([](auto& a) { a.passes["W2"] = {paused(help_dialog())}; });
    ASSERT_EQ(start().status, 200);
    ASSERT_TRUE(routes.wait_status("paused"));
    EXPECT_EQ(routes.post("/cancel", {{"run_id", RUN_ID}}).status, 200);
    ASSERT_TRUE(eventually([&] { return finished(); }));
    EXPECT_EQ(events_of("RunResult")[0]["state"], "cancelled");
    // The cancel's "stop" frame is among the run's frames.
    bool stop_frame = false;
    for (const auto& r : paths.screenshot_records(RUN_ID)) stop_frame = stop_frame || r["phase"] == "stop";
    EXPECT_TRUE(stop_frame);
}

}  // namespace
}  // namespace lumenook_desktop::server::runner
