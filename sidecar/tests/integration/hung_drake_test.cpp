// A Drake that stops answering, and the process's stop, through real processes: lumenook-sidecar in its
// simulated mode, the stand-in back end serving the demo's run. Whatever Drake does, a run ends (by
// itself or on a cancel) with a result at the back end, the next run is taken, and SIGTERM ends the
// program in every state of a run with the status of a normal stop.
#include <signal.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "../support/quikpass_process_run.hpp"
#include "../support/simulated_sidecar.hpp"
#include "lumenook_desktop/server/routes.hpp"

namespace {

using lumenook_desktop::test_support::QuikPassProcessRun;
using lumenook_desktop::test_support::events_of_kind;
using lumenook_desktop::test_support::scenario_control;
using lumenook_desktop::test_support::scratch_folder;
using lumenook_desktop::test_support::SimulatedSidecar;
using nlohmann::json;

constexpr const char* kSecondRun = "7d9f2c1e-5b8a-4e3f-9c2d-1a6b8e4f0c54";
constexpr const char* kSecondToken = "demo-run-token-2";

// The run's terminal results at the stand-in back end.
std::vector<json> run_results(const QuikPassProcessRun& t, const std::string& run_id) {
    std::vector<json> out;
    for (const auto& e : t.paths.events(run_id))
        if (e.value("event_type", "") == "RunResult") out.push_back(e);
    return out;
}

// A second run of the same client under its own id and token.
void add_second_run(QuikPassProcessRun& t) {
    json second = t.run;
    second["run_id"] = kSecondRun;
    second["token"] = kSecondToken;
    t.paths.add_run(lumenook::testing::sidecar_run_from_json(second));
}

// Waits (real time, bounded) until the sidecar's log shows `line`.
bool log_shows(QuikPassProcessRun& t, const std::string& line) {
    lumenook::common::RealClock clock;
    for (int i = 0; i < 1200; ++i) {
        if (t.log().find(line) != std::string::npos) return true;
        clock.sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// SIGTERM, then the exit status within a few seconds (empty while it still runs).
std::optional<int> stop_within_seconds(QuikPassProcessRun& t, int seconds) {
    ::kill(t.sidecar->process().pid(), SIGTERM);
    return t.sidecar->process().wait_exit_within(std::chrono::milliseconds(seconds * 1000));
}

// Drake's UI thread hangs before the run starts (simulator/scenarios/drake_hung.json): every call into
// Drake's windows waits for ever. The run ends by itself, saying Drake does not answer, and the back end
// hears it; a cancel meanwhile is honoured; the next /run is taken, not refused as busy; SIGTERM ends
// the program.
TEST(HungDrake, ARunOnAHungDrakeEndsWithItsResultAndTheNextRunIsTaken) {
    QuikPassProcessRun t("hung", {}, {.scenario_file = "drake_hung.json"});
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    add_second_run(t);
    t.start();
    const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(ended.value("state", ""), "failed") << ended.dump() << t.log();
    const auto results = run_results(t, t.run_id());
    ASSERT_EQ(results.size(), 1u) << t.log();
    EXPECT_EQ(results[0].value("state", ""), "failed");

    // The next run meets the same hung Drake: taken, cancelled at once (unless it has failed already,
    // waiting on the attach still stuck), ended.
    t.start(kSecondRun, kSecondToken);
    const auto cancel = t.sidecar->post("/cancel", {{"run_id", kSecondRun}});
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->status == 200 || cancel->status == 404) << cancel->status << cancel->body;
    const auto second = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_TRUE(second.value("state", "") == "cancelled" || second.value("state", "") == "failed") << second.dump();
    EXPECT_EQ(run_results(t, kSecondRun).size(), 1u) << t.log();

    EXPECT_EQ(stop_within_seconds(t, 10), std::optional<int>(0)) << t.log();
    EXPECT_NE(t.log().find("Lumenook sidecar shutting down"), std::string::npos);
}

// Drake's UI thread hangs in the middle of the run, under whatever call the run makes then. A cancel
// ends the run within its bound (RUN_CANCEL_BOUND_SECONDS of the process's clock, the machine's), its
// result reaches the back end once, the next run is taken, and SIGTERM ends the program.
TEST(HungDrake, ACancelEndsARunStuckBehindAHungDrakeWithinItsBound) {
    QuikPassProcessRun t("hung_midrun", [](json& scenario, json&) {
        scenario["faults"]["call_delay_ms"] = 20;
        scenario["faults"]["ui_thread_blocked_after_ms"] = 4000;
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    add_second_run(t);
    t.start();
    ASSERT_TRUE(log_shows(t, "RunWorker: Drake connection verified")) << t.log();
    lumenook::common::RealClock clock;
    clock.sleep_for(std::chrono::seconds(1));  // Drake has hung by now (0.4 s of the machine's time)
    // Running, or paused at a check Drake did not answer.
    const auto stuck = t.wait_for({"running", "paused"});
    EXPECT_TRUE(stuck.value("state", "") == "running" || stuck.value("state", "") == "paused") << stuck.dump();

    const auto cancel = t.sidecar->post("/cancel", {{"run_id", t.run_id()}});
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status, 200) << cancel->body;
    const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_EQ(ended.value("state", ""), "cancelled") << ended.dump() << t.log();
    const auto results = run_results(t, t.run_id());
    ASSERT_EQ(results.size(), 1u) << t.log();
    EXPECT_EQ(results[0].value("state", ""), "cancelled");

    t.start(kSecondRun, kSecondToken);
    ASSERT_TRUE(t.sidecar->post("/cancel", {{"run_id", kSecondRun}}));
    const auto second = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
    EXPECT_TRUE(second.value("state", "") == "cancelled" || second.value("state", "") == "failed") << second.dump();
    EXPECT_EQ(run_results(t, kSecondRun).size(), 1u) << t.log();

    EXPECT_EQ(stop_within_seconds(t, 10), std::optional<int>(0)) << t.log();
}

// Drake fails as the clean-up closes the last form's screen (the second W-2's; the first W-2's record
// was saved when the run moved on to the second): it hangs, or raises its crash window. Either way the
// run is cancelled with that screen never saved, and the back end, told the W-2s were written when
// their fill ended, is told again that they were not: the last W-2 result it gets is no success, with
// no value written and no record completed. Form 1, whose screen closed on the way to the W-2s, keeps
// its result.
TEST(HungDrake, AScreenDrakeNeverSavedIsReportedNotWrittenWhenTheRunEnds) {
    const struct {
        const char* name;
        json fault;
    } cases[] = {
        {"hang", {{"at", 2}, {"hang", true}}},
        {"crash window", {{"at", 2}, {"dialog", "application_error"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuikPassProcessRun t(std::string("unsaved_") + (c.fault.contains("hang") ? "hang" : "crash"),
                             [&](json& scenario, json&) {
                                 for (auto& screen : scenario["drake"]["return"]["screens"])
                                     if (screen.value("nav_aid", "") == "btnW2") screen["close_fault"] = c.fault;
                             });
        ASSERT_TRUE(t.sidecar->listening()) << t.log();
        t.start();
        if (c.fault.contains("hang")) {
            // The clean-up's close hangs for good: the run's thread never comes back, and the cancel bound ends
            // the run without it.
            ASSERT_TRUE(log_shows(t, "drake: post-run cleanup starting")) << t.log();
        } else {
            // The crash window holds the screen open: the clean-up pauses on it.
            const auto paused = t.wait_for({"paused", "completed", "completed_with_errors", "failed", "cancelled"});
            ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
        }
        ASSERT_TRUE(t.sidecar->post("/cancel", {{"run_id", t.run_id()}}));
        const auto ended = t.wait_for({"completed", "completed_with_errors", "failed", "cancelled"});
        EXPECT_EQ(ended.value("state", ""), "cancelled") << ended.dump() << t.log();

        std::vector<json> w2;
        for (const auto& r : t.paths.last_results(t.run_id())) {
            if (r.value("formCode", "") == "1") {
                EXPECT_TRUE(r.value("success", false)) << r.dump();
            }
            if (r.value("formCode", "") == "W2") w2.push_back(r);
        }
        ASSERT_GE(w2.size(), 2u) << t.log();
        EXPECT_TRUE(w2.front().value("success", false)) << w2.front().dump();
        const auto& told = w2.back();
        EXPECT_FALSE(told.value("success", true)) << told.dump();
        EXPECT_EQ(told.value("fieldsWritten", -1), 0) << told.dump();
        EXPECT_EQ(told.value("completedDataIds", json::array()), json::array()) << told.dump();
        const auto details = told.value("details", json::object());
        EXPECT_FALSE(details.empty()) << told.dump();
        for (const auto& [aid, outcome] : details.items())
            EXPECT_EQ(outcome, "failed: Drake did not save the screen before the run ended") << aid;
        const auto results = run_results(t, t.run_id());
        ASSERT_EQ(results.size(), 1u) << t.log();
        EXPECT_NE(results[0].dump().find("Form W2 (W-2): Drake did not save the screen before the run ended"),
                  std::string::npos)
            << results[0].dump();

        const auto report = t.report_after_exit();
        const auto& records = report.at("records");
        EXPECT_EQ(records.at("btnScreen1").size(), 1u);
        // The first W-2 as the run left it; the record Drake made for the second holds nothing of it.
        ASSERT_EQ(records.at("btnW2").size(), 2u) << records.dump();
        EXPECT_EQ(records.at("btnW2")[0].at("values").value("W2_NAME", ""), "ACME INC") << records.dump();
        EXPECT_TRUE(records.at("btnW2")[1].at("values").empty()) << records.dump();
    }
}

// How many threads the process has.
std::size_t thread_count(pid_t pid) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

// Readiness checks on a hung Drake, eight at a time, twice over: /health stays answered at once
// meanwhile, every check is answered within its budget, and they leave no more threads behind than the
// one check still waiting on Drake and the attach it waits for.
TEST(HungDrake, ParallelReadinessChecksLeaveHealthAnsweredAndNoThreadsBehind) {
    const auto scratch = scratch_folder("hung_preflight");
    SimulatedSidecar sidecar(SimulatedSidecar::scenario("drake_hung.json"), scratch.path());
    ASSERT_TRUE(sidecar.listening()) << sidecar.process().error_stream();
    const auto client = [&] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", sidecar.port());
        c->set_read_timeout(30, 0);
        c->set_default_headers({{"Authorization", std::string("Bearer ") + SimulatedSidecar::TOKEN}});
        return c;
    };
    ASSERT_TRUE(sidecar.get("/health"));
    const auto threads_before = thread_count(sidecar.process().pid());
    lumenook::common::RealClock clock;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::future<httplib::Result>> checks;
        for (int i = 0; i < 8; ++i) {
            checks.push_back(std::async(std::launch::async, [&] {
                return client()->Post("/preflight", R"({"platform":"drake_desktop"})", "application/json");
            }));
        }
        clock.sleep_for(std::chrono::milliseconds(300));
        const auto asked = clock.now();
        const auto health = client()->Get("/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        EXPECT_LT(clock.now() - asked, std::chrono::seconds(1));
        // Those past the few that may wait are refused at once, to try again.
        int waited = 0;
        for (auto& check : checks) {
            const auto reply = check.get();
            ASSERT_TRUE(reply);
            if (reply->status == 429) continue;
            ++waited;
            EXPECT_EQ(reply->status, 200);
            EXPECT_NE(reply->body.find(R"("ready":false)"), std::string::npos) << reply->body;
        }
        EXPECT_EQ(waited, lumenook_desktop::server::routes::PREFLIGHT_MAX_WAITING);
        // The one check still waiting on Drake and the attach it waits for; a connection's thread may
        // take a moment to end.
        const auto settled = [&] { return thread_count(sidecar.process().pid()) <= threads_before + 2; };
        for (int i = 0; i < 40 && !settled(); ++i) clock.sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(thread_count(sidecar.process().pid()), threads_before + 2);
    }
    EXPECT_EQ(sidecar.process().terminate(), 0) << sidecar.process().error_stream();
}

// Drake answers its finds slowly (700 ms each) while a modal it does not know is open, so the dialog
// checks cannot finish within their first budget. The run never writes behind the modal: it pauses, on
// the modal or saying Drake did not answer the dialog check, and Drake holds none of the run's values.
TEST(SlowDrake, AModalTheScanCannotRuleOutInTimeStopsTheRunBeforeAnyWrite) {
    QuikPassProcessRun t("slow_scan_modal", [](json& scenario, json&) {
        scenario["faults"]["find_delay_ms"] = 700;
        scenario["drake"]["dialogs"] = json::array({{{"kind", "unknown_modal"}}});
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto status = t.wait_for();
    ASSERT_EQ(status.value("state", ""), "paused") << status.dump() << t.log();
    const auto dialog = status.value("blocking_dialog", json::object());
    EXPECT_TRUE(dialog.value("rule_id", "") == "unknown_modal" || dialog.value("rule_id", "") == "dialog_check_unanswered")
        << status.dump();
    ASSERT_TRUE(t.sidecar->post("/cancel", {{"run_id", t.run_id()}}));
    EXPECT_EQ(t.wait_for({"cancelled"}).value("state", ""), "cancelled");
    const auto report = t.report_after_exit();
    // Drake holds only the W-2 it was given.
    const auto& records = report.at("records");
    EXPECT_FALSE(records.contains("btnScreen1")) << t.log();
    EXPECT_EQ(records.value("btnW2", json::array()).size(), 1u) << records.dump();
    EXPECT_EQ(events_of_kind(report, "SetValue").size(), 0u);
}

// Drake takes a second of its clock to answer each call. The run pauses on a modal that the preparer
// closes a while later; until then /resume is refused, and then its dialog check, which takes longer
// than one first budget on so slow a Drake, answers within its growing budget and /resume is taken.
TEST(SlowDrake, OnADrakeTakingASecondPerCallResumeIsTakenOnceTheDialogHasGone) {
    QuikPassProcessRun t("slow_resume", [](json& scenario, json&) {
        scenario["faults"]["call_delay_ms"] = 1000;
        scenario["drake"]["dialogs"] = json::array({{{"kind", "unknown_modal"}, {"closed_after_ms", 60000}}});
    });
    ASSERT_TRUE(t.sidecar->listening()) << t.log();
    t.start();
    const auto paused = t.wait_for();
    ASSERT_EQ(paused.value("state", ""), "paused") << paused.dump() << t.log();
    // Paused on the modal, or at a first check that so slow a Drake could not answer.
    const auto rule = paused.value("blocking_dialog", json::object()).value("rule_id", "");
    EXPECT_TRUE(rule == "unknown_modal" || rule == "dialog_check_unanswered") << paused.dump();

    std::vector<std::string> refusals;
    bool taken = false;
    lumenook::common::RealClock clock;
    for (int i = 0; i < 60 && !taken; ++i) {
        const auto reply = t.sidecar->post("/resume", {{"run_id", t.run_id()}, {"action", "resume"}});
        ASSERT_TRUE(reply);
        taken = reply->status == 200;
        if (!taken) refusals.push_back(json::parse(reply->body).value("detail", ""));
        if (!taken) clock.sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(taken) << t.log();
    // While the modal was up, /resume was refused: the modal is there, or the check could not tell.
    ASSERT_FALSE(refusals.empty());
    for (const auto& r : refusals) {
        EXPECT_TRUE(r == "Blocking dialog still open: unknown_modal" ||
                    r == "Blocking dialog check did not complete; try Resume again shortly")
            << r;
    }
    ASSERT_TRUE(t.sidecar->post("/cancel", {{"run_id", t.run_id()}}));
    EXPECT_EQ(t.wait_for({"cancelled"}).value("state", ""), "cancelled");
}

// Drake refuses the date of birth with its Help window and the job does not traverse pop-ups: the run
// pauses there.
void paused_on_a_refused_birth_date(json& scenario, json& run) {
    scenario_control(scenario, "btnScreen1", "txtDob")["refuses"] = {"08112017"};
    run["job"]["autoTraversePopups"] = false;
}

// SIGTERM in each state of a run ends the program within a few seconds, cleanly and with status 0:
// the run is cancelled and ends before the process state it reports to is let go.
TEST(SidecarStop, SigtermEndsTheProgramCleanlyInEveryRunState) {
    struct Case {
        std::string name;
        QuikPassProcessRun::Change change;
        bool start_run;
        std::string state;  // the run's state when the signal is sent
    };
    const std::vector<Case> cases = {
        {"idle", {}, false, ""},
        // A slow Drake: every call takes 50 ms, so the run is well under way when the signal comes.
        {"running", [](json& scenario, json&) { scenario["faults"]["call_delay_ms"] = 50; }, true, "running"},
        {"paused", paused_on_a_refused_birth_date, true, "paused"},
    };
    for (const auto& c : cases) {
        QuikPassProcessRun t("stop_" + c.name, c.change);
        ASSERT_TRUE(t.sidecar->listening()) << c.name << t.log();
        if (c.start_run) {
            t.start();
            if (c.state == "running") {
                ASSERT_TRUE(log_shows(t, "RunWorker: Drake connection verified")) << t.log();
            }
            const auto status = t.wait_for({c.state.c_str()});
            ASSERT_EQ(status.value("state", ""), c.state) << c.name << status.dump();
        }
        EXPECT_EQ(stop_within_seconds(t, 10), std::optional<int>(0)) << c.name << t.log();
        const auto log = t.log();
        EXPECT_NE(log.find("Lumenook sidecar shutting down"), std::string::npos) << c.name << log;
        EXPECT_EQ(log.find("died"), std::string::npos) << c.name << log;
        if (c.start_run) {
            const auto results = run_results(t, t.run_id());
            ASSERT_EQ(results.size(), 1u) << c.name << log;
            EXPECT_EQ(results[0].value("state", ""), "cancelled") << c.name;
        }
    }
}

}  // namespace
