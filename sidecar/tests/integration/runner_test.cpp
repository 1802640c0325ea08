// The run worker from job start to its terminal result, against the scripted adapter and the stand-in
// back end over loopback.
#include "lumenook_desktop/server/runner.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include <httplib.h>

#include "lumenook_desktop/runtime/request_pool.hpp"
#include "lumenook_desktop/runtime/supervised_tasks.hpp"
#include "lumenook_desktop/server/routes.hpp"
#include "lumenook_desktop/server/state.hpp"
#include "testing/fake_adapters.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

// Its own namespace: the test programs are unity builds, and the pause tests share these names.
namespace lumenook_desktop::server::runner::runner_test {
namespace {

using lumenook::testing::FakeBackend;
using lumenook::testing::ScriptedAnswer;
using lumenook::testing::SidecarPaths;
using lumenook::testing::SidecarRun;
using nlohmann::json;
using automation::drake::FormResult;
using lumenook::testing::FakeScript;

constexpr const char* RUN_ID = "5b0e8c1a-2f4d-4a6b-8c9e-1d2f3a4b5c6d";
constexpr const char* TOKEN = "automation-token-1";
constexpr const char* FORM_PATH = "/api/ext/quikpass/desktop/form/";
const std::string EVENTS_PATH = std::string("/api/desktop/runs/") + RUN_ID + "/events/";
const ScriptedAnswer NO_FORM_REMAINS{400, R"({"message": "No Drake desktop form remains for this client"})"};

FormResult clean_pass() {
    FormResult r;
    r.record(automation::drake::OUTCOME_WRITTEN, "txtAmount");
    r.record(automation::drake::OUTCOME_WRITTEN, "txtPayer");
    return r;
}

FormResult failed_pass(const std::string& error) {
    FormResult r;
    r.fields_failed = 1;
    r.add_error(error);
    return r;
}

FormResult with_error(const std::string& error) {
    FormResult r;
    r.add_error(error);
    return r;
}

FormResult paused_pass(automation::drake::dialogs::BlockingDialog dialog) {
    FormResult r;
    r.user_pause_required = true;
    r.pause_dialog = std::move(dialog);
    return r;
}

// A form with two values on a single-record screen.
json form(const std::string& code, const std::string& label) {
    return {{"formCode", code},
            {"formLabel", label},
            {"screen",
             {{"navTarget", {{"type", "automationId"}, {"value", code}}},
              {"fields",
               {{code + ".amount", {{"locator", {{"type", "automationId"}, {"value", "txtAmount"}}}, {"controlType", "Edit"}}},
                {code + ".payer_name", {{"locator", {{"type", "automationId"}, {"value", "txtPayer"}}}, {"controlType", "Edit"}}}}}}},
            {"fields", {{{"mappingId", code + ".amount"}, {"value", "100"}}, {{"mappingId", code + ".payer_name"}, {"value", "Acme"}}}},
            {"clientRef", {{"ssn", "123456789"}, {"lastName", "Quill"}}}};
}

std::vector<std::string> types_of(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.value("event_type", ""));
    return out;
}

// One stand-in back end with the three-form job, a script and the events the worker emitted.
class RunEnv {
public:
    explicit RunEnv(std::shared_ptr<lumenook::common::Clock> run_clock = nullptr) {
        if (run_clock) {
            clock = std::move(run_clock);
        } else {
            manual->set_auto_advance(true);
        }
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.job = {{"version", "1"},
                   {"clientRef", {{"ssn", "123456789"}, {"lastName", "Quill"}}},
                   {"startForm", "W2"},
                   {"totalForms", 3}};
        run.forms = {form("W2", "Wages"), form("1099INT", "Interest"), form("1098", "Mortgage")};
        paths.add_run(run);
        backend.start();
        answers([](auto& a) { a.form = clean_pass(); });
    }

    template <class F>
    void answers(F change) {
        script->with([&](auto& a) {
            change(a);
            return 0;
        });
    }
    // Called inside each form pass with its form code.
    void during_pass(std::function<void(const std::string&)> f) {
        script->during_call = [f](const std::string& call, const std::string& subject) {
            if (call == "desktop.execute_form" || call == "desktop.resume_form") f(subject);
        };
    }
    void during_cleanup(std::function<void()> f) {
        script->during_call = [f](const std::string& call, const std::string&) {
            if (call == "desktop.cleanup_after_run") f();
        };
    }

    std::shared_ptr<client::BackendClient> make_client() {
        return std::make_shared<client::BackendClient>(backend.base_url(), TOKEN, RUN_ID, "drake_desktop", "client-1",
                                                       2025, http, clock,
                                                       [](std::string_view) { return std::optional<std::string>(); });
    }

    std::unique_ptr<RunWorker> make_worker(bool sequential = false) {
        models::RunContext context;
        context.run_id = RUN_ID;
        context.client_id = "client-1";
        context.tax_year = 2025;
        context.platform = "drake_desktop";
        context.automation_token = TOKEN;
        context.backend_base_url = backend.base_url();
        context.sequential = sequential;
        return std::make_unique<RunWorker>(
            context, make_client(),
            [this](const state::WorkerEvent& e) {
                std::lock_guard lock(mu);
                emitted.push_back(e);
            },
            *fakes.registry, clock);
    }

    std::vector<std::string> failure_kinds() {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& e : emitted) {
            if (const auto* f = std::get_if<contracts::FailureEvent>(&e)) out.push_back(f->failure_kind);
        }
        return out;
    }

    int count_calls(const std::string& call) { return script->count("desktop." + call); }

    std::vector<json> run_results() {
        std::vector<json> out;
        for (const auto& e : paths.events(RUN_ID)) {
            if (e.value("event_type", "") == "RunResult") out.push_back(e);
        }
        return out;
    }

    // Sets the job up again with a change (before the run starts).
    void change_job(const std::function<void(json&)>& change) {
        change(run.job);
        paths.add_run(run);
    }

    SidecarRun run;
    FakeBackend backend;
    SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<lumenook::common::ManualClock> manual = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<lumenook::common::Clock> clock = manual;
    // The script's own clock: a blocking step waits for release(), whatever the run's clock does.
    std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>(std::make_shared<lumenook::common::ManualClock>());
    lumenook::testing::FakeRegistry fakes = lumenook::testing::make_fake_registry(script);
    std::mutex mu;
    std::vector<state::WorkerEvent> emitted;
};

TEST(RunnerTest, ThreeFormsCompleteWithOneResultAfterWhichTheTokenIsRefused) {
    RunEnv t;
    auto& script = t.script;
    auto& paths = t.paths;
    auto worker = t.make_worker();
    EXPECT_EQ(wire_name(worker->state()), "starting");
    std::vector<std::string> seen;  // state, form and label inside return setup and each pass
    t.answers([](auto& a) { a.narration = {"Checking Drake"}; });
    t.script->during_call = [&](const std::string& call, const std::string&) {
        if (call == "desktop.ensure_return_open" || call == "desktop.execute_form") {
            seen.push_back(std::string(wire_name(worker->state())) + " | " + worker->current_form().value_or("") +
                           " | " + worker->current_form_label().value_or(""));
        }
    };

    const auto result = worker->run_to_end();
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(seen, (std::vector<std::string>{"running | return_setup | Checking Drake",
                                              "running | W2 | Wages — Checking Drake",
                                              "running | 1099INT | Interest — Checking Drake",
                                              "running | 1098 | Mortgage — Checking Drake"}));
    EXPECT_EQ(wire_name(worker->state()), "completed");
    // The last form's step is over with the run; its name stays.
    EXPECT_EQ(worker->current_form_label(), "Mortgage");
    EXPECT_EQ(worker->total_forms(), 3);
    EXPECT_EQ(result->state, "completed");
    EXPECT_EQ(result->total_forms, 3);
    EXPECT_EQ(result->fields_written, 6);
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(result->safe_to_advance, true);

    const auto events = paths.events(RUN_ID);
    EXPECT_EQ(types_of(events),
              (std::vector<std::string>{"ProgressEvent", "ProgressEvent", "ProgressEvent", "RunResult"}));
    EXPECT_EQ(events[1]["form_code"], "1099INT");
    EXPECT_EQ(events[1]["fields_written"], 2);
    EXPECT_EQ(events[3]["state"], "completed");

    // Each follow-up request carried the form's result; the queue ended at the back end's answer.
    const auto reported = paths.last_results(RUN_ID);
    ASSERT_EQ(reported.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reported[i]["formCode"], (std::vector<std::string>{"W2", "1099INT", "1098"}[i]));
        EXPECT_EQ(reported[i]["success"], true);
        EXPECT_EQ(reported[i]["fieldsWritten"], 2);
        EXPECT_EQ(reported[i]["issues"], json::array());
        EXPECT_TRUE(reported[i].contains("uiaHealth"));
    }
    EXPECT_EQ(script->calls(),
              (std::vector<std::string>{"desktop.set_pause_signal", "desktop.set_detail_progress_callback",
                                        "desktop.set_resolve_rows_callback", "desktop.preflight_check",
                                        "desktop.resolve_drake_process_id",
                                        "desktop.ensure_return_open", "desktop.connect_and_verify",
                                        "desktop.execute_form", "desktop.execute_form", "desktop.execute_form",
                                        "desktop.cleanup_after_run", "desktop.restore_focus"}));

    const auto after = t.make_client()->job_init();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().status, 401);
}

// How runs end: each case scripts the adapter and the back end, then checks the one terminal result.
TEST(RunnerTest, EachEndingPostsOneTerminalResult) {
    struct Case {
        const char* name;
        bool sequential;
        std::function<void(RunEnv&, RunWorker&)> arrange;
        std::string state;
        std::optional<std::string> failure_kind;
        std::vector<std::string> errors;  // exact, in order
        std::optional<bool> safe_to_advance;
        std::size_t progress_events;  // stored by the back end
        int cleanups;
        int closes = 0;
        int switches = 0;
    };
    const auto another_clients_return = [](RunEnv& t, RunWorker&) {
        automation::drake::dialogs::BlockingDialog mismatch;
        mismatch.rule_id = "return_identity_mismatch";
        mismatch.message_preview = "Expected QUILL (SSN ending 6789).";
        // The same answer serves the switch, which therefore succeeds.
        t.answers([&](auto& a) { a.setup = {.success = true, .identity_confirm_required = true, .pause_dialog = mismatch}; });
    };
    const std::string refused = "txtAmount: Drake refused the value";
    // A clean-up that did not get every screen closed left the last form unsaved.
    const std::string last_form_unsaved = "Form 1098 (Mortgage): Drake did not save the screen before the run ended "
                                          "\u2014 its values are not in the return. Check this screen in Drake.";
    const std::vector<Case> cases = {
        {"three forms failing three times each",
         false,
         [&](RunEnv& t, RunWorker&) {
             t.answers([&](auto& a) { a.form = failed_pass(refused); });
         },
         "failed",
         "form_entry_failed",
         {"3 forms in a row could not be completed, so the run stopped. Last: Form 1098 (Mortgage) was given up after "
          "3 attempts: " + refused},
         true,
         9,
         0},
        {"a failed pass whose retry is answered that no form remains",
         false,
         [&](RunEnv& t, RunWorker&) {
             t.answers([&](auto& a) { a.passes["W2"] = {failed_pass(refused)}; });
             t.during_pass([&t](const std::string&) { t.backend.fail_next(FORM_PATH, 1, NO_FORM_REMAINS); });
         },
         "completed_with_errors",
         std::nullopt,
         {refused},
         true,
         1,
         0},
        {"a bulk run whose clean-up needs the preparer",
         true,
         [](RunEnv& t, RunWorker&) {
             automation::drake::dialogs::BlockingDialog dialog;
             dialog.rule_id = "required_fields_efile";
             dialog.message_preview = "There are fields on this screen that must contain data.";
             t.answers([&](auto& a) { a.cleanups = {paused_pass(dialog)}; });
         },
         "failed",
         "return_close_failed",
         {"Could not close the Drake return to the main page",
          "There are fields on this screen that must contain data.", last_form_unsaved},
         false,
         3,
         1},
        {"cancel during the second form",
         false,
         [](RunEnv& t, RunWorker& w) {
             t.during_pass([&w](const std::string& code) {
                 if (code == "1099INT") w.request_cancel();
             });
         },
         "cancelled",
         std::nullopt,
         {},
         true,
         1,
         0},
        {"event posts failing: a lost progress event and a result that lands on its third attempt",
         false,
         [](RunEnv& t, RunWorker&) {
             t.script->during_call = [&t](const std::string& call, const std::string& code) {
                 if (call == "desktop.execute_form" && code == "W2") {
                     t.backend.fail_next(EVENTS_PATH, 1, ScriptedAnswer{503, R"({"detail":"busy"})"});
                 }
                 if (call == "desktop.cleanup_after_run") {
                     t.backend.fail_next(EVENTS_PATH, 2, ScriptedAnswer{503, R"({"detail":"busy"})"});
                 }
             };
         },
         "completed",
         std::nullopt,
         {},
         true,
         2,
         1},
        {"a 500 on the follow-up form call",
         false,
         [](RunEnv& t, RunWorker&) {
             t.during_pass([&t](const std::string& code) {
                 if (code == "W2") t.backend.fail_next(FORM_PATH, 1);
             });
         },
         "failed",
         std::nullopt,
         {"Backend answered 500 Internal Server Error for /api/ext/quikpass/desktop/form/"},
         true,
         1,
         0},
        {"a form whose pass wrote nothing but warned",
         false,
         [](RunEnv& t, RunWorker&) {
             FormResult nothing;
             nothing.add_warning("txtAmount: control not found");
             t.answers([&](auto& a) { a.passes["1099INT"] = {nothing}; });
         },
         "completed_with_errors",
         std::nullopt,
         {"Form 1099INT wrote nothing and still had data to enter — its data was left unfilled. Check this screen in "
          "Drake."},
         true,
         3,
         1},
        {"a cancel during return setup",
         false,
         [](RunEnv& t, RunWorker& w) {
             t.script->during_call = [&w](const std::string& call, const std::string&) {
                 if (call == "desktop.resolve_drake_process_id") w.request_cancel();
             };
         },
         "failed",
         "cancelled",
         {"Run cancelled during return setup"},
         true,
         0,
         0},
        {"a bulk run on another client's return switches to the expected one",
         true,
         another_clients_return,
         "completed",
         std::nullopt,
         {},
         true,
         3,
         1,
         1,
         1},
        {"an interactive run on another client's return asks the preparer and, cancelled there, switches nothing",
         false,
         [&](RunEnv& t, RunWorker& w) {
             another_clients_return(t, w);
             t.script->during_call = [&w](const std::string& call, const std::string&) {
                 if (call == "desktop.ensure_return_open") w.request_cancel();
             };
         },
         "cancelled",
         std::nullopt,
         {},
         std::nullopt,
         1,  // the pause event
         0},
        {"Drake cannot be reached after setup",
         false,
         [](RunEnv& t, RunWorker&) {
             t.answers([](auto& a) { a.connect = {false, "Could not find Drake Tax 2025 window"}; });
         },
         "failed",
         "drake_not_found",
         {"Could not find Drake Tax 2025 window"},
         true,
         0,
         0},
        {"a form payload the back end marks unusable",
         false,
         [](RunEnv& t, RunWorker&) {
             t.run.forms[0]["ok"] = false;
             t.paths.add_run(t.run);
         },
         "failed",
         "backend_error",
         {"Backend returned unusable payload for form W2"},
         true,
         0,
         0},
        {"a job without a start form",
         false,
         [](RunEnv& t, RunWorker&) { t.change_job([](json& job) { job.erase("startForm"); }); },
         "completed",
         std::nullopt,
         {},
         std::nullopt,  // nothing but the state is set
         0,
         0},
        {"the adapter's preflight refuses",
         false,
         [](RunEnv& t, RunWorker&) {
             t.answers([](auto& a) { a.preflight = {false, "Drake Desktop automation is Windows-only"}; });
         },
         "failed",
         "uia_unavailable",
         {"Drake Desktop automation is Windows-only"},
         true,
         0,
         0},
        {"an interactive run whose clean-up reports an error",
         false,
         [](RunEnv& t, RunWorker&) {
             t.answers([](auto& a) { a.cleanups = {with_error("Post-run grid save failed: no grid")}; });
         },
         "completed_with_errors",
         std::nullopt,
         {"Post-run grid save failed: no grid", last_form_unsaved},
         true,
         3,
         1},
        {"a bulk run that closes its return",
         true,
         [](RunEnv&, RunWorker&) {},
         "completed",
         std::nullopt,
         {},
         true,
         3,
         1,
         1},
        {"a bulk run whose return will not close",
         true,
         [](RunEnv& t, RunWorker&) {
             t.answers([](auto& a) { a.closes = {with_error("Drake would not close the return")}; });
         },
         "failed",
         "return_close_failed",
         {"Drake would not close the return"},
         false,
         3,
         1,
         1},
        {"a bulk run cancelled during a form closes nothing",
         true,
         [](RunEnv& t, RunWorker& w) {
             t.during_pass([&w](const std::string&) { w.request_cancel(); });
         },
         "cancelled",
         std::nullopt,
         {},
         false,
         0,
         1},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunEnv t;
        auto worker = t.make_worker(c.sequential);
        c.arrange(t, *worker);
        const auto result = worker->run_to_end();
        ASSERT_TRUE(result) << result.error().message;

        EXPECT_EQ(result->state, c.state);
        EXPECT_EQ(wire_name(worker->state()), c.state);
        EXPECT_EQ(result->errors, c.errors);
        EXPECT_EQ(result->safe_to_advance, c.safe_to_advance);
        EXPECT_EQ(t.failure_kinds(), c.failure_kind ? std::vector<std::string>{*c.failure_kind}
                                                  : std::vector<std::string>{});
        const auto posted = t.run_results();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0]["state"], c.state);
        EXPECT_EQ(posted[0]["errors"], json(c.errors));
        EXPECT_EQ(posted[0]["safe_to_advance"], c.safe_to_advance ? json(*c.safe_to_advance) : json());
        EXPECT_EQ(t.paths.events(RUN_ID).size() - 1, c.progress_events);
        EXPECT_EQ(t.count_calls("cleanup_after_run"), c.cleanups);
        EXPECT_EQ(t.count_calls("close_return_to_main"), c.closes);
        EXPECT_EQ(t.count_calls("switch_to_expected_return"), c.switches);
    }
}

// A run that stops short, cancelled or failed, asks the adapter to close what it left open in Drake
// (a picker, a screen) as it ends; one that runs to its end leaves that to its closing clean-up.
TEST(RunnerTest, ARunThatStopsShortClosesWhatItLeftOpenInDrake) {
    const struct {
        const char* name;
        std::function<void(RunEnv&, RunWorker&)> arrange;
        std::string state;
        int closes;
    } cases[] = {
        {"cancelled during a form",
         [](RunEnv& t, RunWorker& w) {
             t.during_pass([&w](const std::string& code) {
                 if (code == "1099INT") w.request_cancel();
             });
         },
         "cancelled", 1},
        {"failed by the back end",
         [](RunEnv& t, RunWorker&) {
             t.during_pass([&t](const std::string& code) {
                 if (code == "W2") t.backend.fail_next(FORM_PATH, 1);
             });
         },
         "failed", 1},
        {"run to its end", [](RunEnv&, RunWorker&) {}, "completed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunEnv t;
        auto worker = t.make_worker();
        c.arrange(t, *worker);
        const auto result = worker->run_to_end();
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->state, c.state);
        EXPECT_EQ(t.count_calls("close_after_stopped_run"), c.closes);
    }
}

// Drake saves a screen only as it closes, after the form's result has gone. A run that ends with the
// last reported form's screen never closed tells the back end that form's values are not in the return;
// one whose screen a later close cleared (the next form's way in, the close after a stop) leaves it.
TEST(RunnerTest, AReportedFormWhoseScreenDrakeNeverSavedIsWithdrawnWhenTheRunEnds) {
    automation::drake::dialogs::BlockingDialog crash;
    crash.rule_id = "application_error";
    crash.label = "Drake Application Error";
    const struct {
        const char* name;
        std::function<void(RunEnv&, RunWorker&)> arrange;
        bool abandoned;  // in the clean-up, from another thread; else as the case arranges
        const char* withdrawn;
        std::size_t reported;  // form results the back end got
    } cases[] = {
        {"Drake hangs in the clean-up's close; the run is abandoned",
         [](RunEnv& t, RunWorker&) {
             t.script->on("desktop.cleanup_after_run", lumenook::testing::Step::blocking());
         },
         true, "1098", 4},
        {"the run is abandoned in the next form's pass, after its way in closed the screen",
         [](RunEnv& t, RunWorker& w) {
             t.during_pass([&w](const std::string& code) {
                 if (code == "1098") w.abandon();
             });
         },
         false, nullptr, 2},
        {"the clean-up stops at Drake's crash window, which keeps the screen after the cancel",
         [&crash](RunEnv& t, RunWorker& w) {
             t.answers([&crash](auto& a) {
                 a.cleanups = {paused_pass(crash)};
                 a.stopped_closes = {with_error("Drake's 'Drake Application Error' window was open when the run stopped")};
             });
             t.during_cleanup([&w] { w.request_cancel(); });
         },
         false, "1098", 4},
        {"the clean-up stops at a dialog, and the close after the cancel saves the screen",
         [&crash](RunEnv& t, RunWorker& w) {
             t.answers([&crash](auto& a) { a.cleanups = {paused_pass(crash)}; });
             t.during_cleanup([&w] { w.request_cancel(); });
         },
         false, nullptr, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunEnv t;
        auto worker = t.make_worker();
        c.arrange(t, *worker);
        std::optional<tl::expected<contracts::RunResult, client::BackendError>> ended;
        if (c.abandoned) {
            // The run's thread stays in the blocked call while another ends the run.
            std::thread running([&] { ended = worker->run_to_end(); });
            const bool started = t.script->wait_started("desktop.cleanup_after_run");
            if (started) worker->abandon();
            t.script->release("desktop.cleanup_after_run");
            running.join();
            ASSERT_TRUE(started);
        } else {
            ended = worker->run_to_end();
        }
        ASSERT_TRUE(ended && *ended) << (ended ? ended->error().message : "");

        const auto results = t.run_results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]["state"], "cancelled");
        const auto reported = t.paths.last_results(RUN_ID);
        ASSERT_EQ(reported.size(), c.reported);
        for (std::size_t k = 0; k < 3 && k < c.reported; ++k) EXPECT_EQ(reported[k]["success"], true) << k;
        const auto errors = results[0].value("errors", std::vector<std::string>{});
        const std::string told = "Form 1098 (Mortgage): Drake did not save the screen before the run ended";
        const auto tells = [&] {
            return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.rfind(told, 0) == 0; });
        };
        if (!c.withdrawn) {
            EXPECT_FALSE(tells()) << results[0].dump();
            continue;
        }
        EXPECT_TRUE(tells()) << results[0].dump();
        // The form's result as sent, then as withdrawn.
        EXPECT_EQ(reported[2]["formCode"], "1098");
        EXPECT_EQ(reported[2]["success"], true);
        const auto& withdrawn = reported[3];
        EXPECT_EQ(withdrawn["formCode"], "1098");
        EXPECT_EQ(withdrawn["success"], false);
        EXPECT_EQ(withdrawn["fieldsWritten"], 0);
        EXPECT_EQ(withdrawn["fieldsFailed"], 2);
        EXPECT_EQ(withdrawn["details"], json({{"txtAmount", "failed: Drake did not save the screen before the run ended"},
                                              {"txtPayer", "failed: Drake did not save the screen before the run ended"}}));
        EXPECT_EQ(withdrawn.value("completedDataIds", json::array()), json::array());
        if (!c.abandoned) {
            // The run's totals: the two forms before it wrote, this one failed.
            EXPECT_EQ(results[0]["fields_written"], 4);
            EXPECT_EQ(results[0]["fields_failed"], 2);
        }
    }
}

TEST(RunnerTest, RetriedFormsCarryTheirAttemptsAndAGivenUpFormItsIssue) {
    RunEnv t;
    const std::string refused = "txtAmount: Drake refused the value";
    t.answers([&](auto& a) {
        a.passes["W2"] = {failed_pass(refused), failed_pass(refused)};  // the third pass succeeds
        a.passes["1099INT"] = {failed_pass(refused), failed_pass(refused), failed_pass(refused)};
    });
    auto worker = t.make_worker();
    const auto result = worker->run_to_end();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->state, "completed_with_errors");
    EXPECT_EQ(result->total_forms, 7);

    struct Reported {
        std::string form;
        json attempt;
        bool exhausted;
    };
    const std::vector<Reported> expected = {{"W2", 1, false},      {"W2", 2, false},      {"W2", nullptr, false},
                                            {"1099INT", 1, false}, {"1099INT", 2, false}, {"1099INT", 3, true},
                                            {"1098", nullptr, false}};
    const auto reported = t.paths.last_results(RUN_ID);
    ASSERT_EQ(reported.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reported[i]["formCode"], expected[i].form);
        EXPECT_EQ(reported[i].value("attemptNumber", json()), expected[i].attempt);
        EXPECT_EQ(reported[i].value("exhaustedRetries", false), expected[i].exhausted);
    }
    const auto& issues = reported[5]["issues"];
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0]["kind"], "form_given_up");
    EXPECT_EQ(issues[0]["message"], "Not entered: Quik-Pass tried this screen 3 times and could not finish it.");

    // The given-up form is named to the back end from then on, and the run's errors say what happened.
    const auto last_request = t.backend.requests_to(FORM_PATH).back().json();
    EXPECT_EQ(last_request["givenUpForms"], json::array({"1099INT"}));
    EXPECT_EQ(result->errors.back(), "Form 1099INT (Interest) was given up after 3 attempts: " + refused);
}

// The last form's screen is left by the clean-up; the required-fields pop-up that raises is got past
// and the form's result is reported once more with what Drake wanted.
TEST(RunnerTest, APopUpRaisedByTheCleanUpIsGotPastAndReportedWithTheLastForm) {
    RunEnv t;
    t.change_job([](json& job) { job["autoTraversePopups"] = true; });
    automation::drake::dialogs::BlockingDialog required;
    required.rule_id = "required_fields_efile";
    t.answers([&](auto& a) {
        a.cleanups = {paused_pass(required)};
        a.traversal = adapters::TraversalOutcome{.ok = true, .fields = {"EIN"}, .unnamed = 1};
    });
    auto worker = t.make_worker();
    const auto result = worker->run_to_end();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->state, "completed");
    EXPECT_EQ(t.count_calls("cleanup_after_run"), 2);
    EXPECT_EQ(t.count_calls("traverse_blocking_dialog"), 1);

    const auto reported = t.paths.last_results(RUN_ID);
    ASSERT_EQ(reported.size(), 4u);
    EXPECT_EQ(reported[3]["formCode"], "1098");
    ASSERT_EQ(reported[3]["issues"].size(), 1u);
    EXPECT_EQ(reported[3]["issues"][0]["kind"], "drake_needs_data");
    EXPECT_EQ(reported[3]["issues"][0]["message"], "Drake needs EIN and 1 more field before this return can e-file.");
    EXPECT_EQ(t.run_results().size(), 1u);
}

TEST(RunnerTest, AResultThatCannotBePostedFailsTheRunInsteadOfReadingAsDone) {
    RunEnv t;
    t.during_cleanup([&t] { t.backend.fail_next(EVENTS_PATH, 3, ScriptedAnswer{503, R"({"detail":"busy"})"}); });
    auto worker = t.make_worker();
    const auto result = worker->run_to_end();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, client::BackendErrorKind::TerminalEvent);
    EXPECT_TRUE(t.run_results().empty());
    EXPECT_THROW(t.make_worker()->run({}), std::runtime_error);  // how the run task hears of it
    worker->force_failed();  // what the run task then does
    EXPECT_EQ(wire_name(worker->state()), "failed");
}

// A form whose payload has nothing to write never reaches Drake; its empty result travels with the
// request for the next form and again with that form's own request.
TEST(RunnerTest, AnEmptyPayloadIsReportedWithoutTouchingDrake) {
    RunEnv t;
    t.run.forms[0].erase("fields");
    t.paths.add_run(t.run);
    const auto result = t.make_worker()->run_to_end();
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->state, "completed");
    EXPECT_EQ(result->total_forms, 2);
    EXPECT_EQ(t.count_calls("execute_form"), 2);
    const auto reported = t.paths.last_results(RUN_ID);
    ASSERT_EQ(reported.size(), 4u);
    for (int i : {0, 1}) {
        EXPECT_EQ(reported[i]["formCode"], "W2");
        EXPECT_EQ(reported[i]["success"], true);
        EXPECT_EQ(reported[i]["fieldsWritten"], 0);
        EXPECT_FALSE(reported[i].contains("issues"));
    }
    EXPECT_EQ(t.backend.requests_to(FORM_PATH)[2].json()["formCode"], "1099INT");
}

// The adapter asks the back end for a row plan from its own thread while a form is filled; a failed
// call reaches the adapter as an error.
TEST(RunnerTest, TheAdapterAsksForRowPlansThroughTheRun) {
    RunEnv t(std::make_shared<lumenook::common::ScaledClock>(100.0));  // real threads meet in the bridge
    std::vector<std::string> answers;
    t.during_pass([&](const std::string& code) {
        if (code != "W2") return;
        const auto bridge = t.script->with([](auto& a) { return a.resolve_rows; });
        ASSERT_TRUE(bridge);
        contracts::DesktopResolveGroup group;
        group.data_id = "w2-1";
        group.match_value = "Acme";
        const auto plan = (*bridge)("W2", {group}, {}, nullptr);
        answers.push_back("assignments=" + std::to_string(plan.assignments.size()));
        t.backend.fail_next("/api/ext/quikpass/desktop/resolve-rows/", 1);
        try {
            (*bridge)("W2", {group}, {}, nullptr);
        } catch (const std::exception& e) {
            answers.push_back(e.what());
        }
    });
    ASSERT_TRUE(t.make_worker()->run_to_end());
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "assignments=1",  // the stand-in's matcher: no row holds it, so create it
                           "Backend answered 500 Internal Server Error for /api/ext/quikpass/desktop/resolve-rows/"}));
    const auto asked = t.backend.requests_to("/api/ext/quikpass/desktop/resolve-rows/");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].json()["formCode"], "W2");
    EXPECT_EQ(asked[0].json()["groups"][0]["dataId"], "w2-1");
}

// A back end that takes longer than the bridge's 40 s leaves the adapter with the bridge's error, which
// placement lets through: nothing is guessed from a plan that never came.
TEST(RunnerTest, ARowPlanSlowerThanFortySecondsRaisesInTheAdapter) {
    RunEnv t(std::make_shared<lumenook::common::ScaledClock>(100.0));  // 40 s of the run's time is 0.4 s
    std::vector<std::string> answers;
    t.during_pass([&](const std::string& code) {
        if (code != "W2") return;
        const auto bridge = t.script->with([](auto& a) { return a.resolve_rows; });
        ASSERT_TRUE(bridge);
        t.backend.hold("/api/ext/quikpass/desktop/resolve-rows/");
        contracts::DesktopResolveGroup group;
        group.data_id = "w2-1";
        try {
            (*bridge)("W2", {group}, {}, nullptr);
            answers.push_back("answered");
        } catch (const std::exception& e) {
            answers.push_back(e.what());
        }
        t.backend.release_held();
    });
    ASSERT_TRUE(t.make_worker()->run_to_end());
    EXPECT_EQ(answers, std::vector<std::string>{"Row resolution for form W2 got no answer within 40 s"});
}

// /run starts the worker through the process state; /status shows it live and then the terminal snapshot.
TEST(RunnerTest, StatusFollowsARunFromItsStartToItsCompletion) {
    RunEnv t(std::make_shared<lumenook::common::ScaledClock>(100.0));
    const std::string sidecar_token = "sidecar-token";
    runtime::RequestPool pool{4};
    runtime::SupervisedTasks tasks;
    auto process = std::make_shared<state::ProcessState>(t.clock, pool.poster(), tasks);
    std::vector<std::string> created_states;
    const auto starter = make_run_starter(t.http, t.clock, [](std::string_view) { return std::optional<std::string>(); });
    routes::RouteDependencies deps;
    deps.token = sidecar_token;
    deps.registry = t.fakes.registry;
    deps.clock = t.clock;
    deps.fingerprint = [] { return std::string("commit=unknown"); };
    deps.stale_source = [] { return std::optional<std::string>(); };
    deps.state = process;
    deps.run_starter = [&](const models::RunContext& context, state::ProgressCallback callback,
                           const adapters::AdapterRegistry& registry) {
        auto handle = starter(context, std::move(callback), registry);
        if (handle) created_states.push_back(std::string(wire_name(handle->worker->state())));
        return handle;
    };
    httplib::Server server;
    server.new_task_queue = pool.task_queue_factory();
    routes::register_routes(server, std::move(deps));
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    httplib::Client sidecar("127.0.0.1", port);
    const httplib::Headers auth{{"Authorization", "Bearer " + sidecar_token}};
    const auto status = [&] {
        const auto reply = sidecar.Get("/status", auth);
        return reply ? json::parse(reply->body, nullptr, false) : json();
    };

    t.script->on("desktop.execute_form", lumenook::testing::Step::blocking());
    const json context = {{"run_id", RUN_ID},         {"client_id", "client-1"},
                          {"tax_year", 2025},         {"platform", "drake_desktop"},
                          {"schema_version", "1"},    {"automation_token", TOKEN},
                          {"backend_base_url", t.backend.base_url()}};
    const auto accepted = sidecar.Post("/run", auth, context.dump(), "application/json");
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->status, 200) << accepted->body;
    EXPECT_EQ(created_states, std::vector<std::string>{"starting"});

    ASSERT_TRUE(t.script->wait_started("desktop.execute_form"));
    const auto live = status();
    EXPECT_EQ(live["state"], "running");
    EXPECT_EQ(live["run_id"], RUN_ID);
    EXPECT_EQ(live["current_form"], "W2");
    EXPECT_EQ(live["current_form_label"], "Wages");
    EXPECT_EQ(live["total_forms"], 3);

    t.script->release("desktop.execute_form");
    tasks.wait_idle();  // the run task has ended
    const auto done = status();
    EXPECT_EQ(done["state"], "completed");
    EXPECT_EQ(done["progress_events"].size(), 3u);
    EXPECT_EQ(done["safe_to_advance"], true);
    EXPECT_EQ(types_of(t.paths.events(RUN_ID)),
              (std::vector<std::string>{"ProgressEvent", "ProgressEvent", "ProgressEvent", "RunResult"}));
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace lumenook_desktop::server::runner::runner_test
