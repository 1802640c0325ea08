// The run commands against the stand-in back end (signed in) and the fake sidecar started through
// ensure_sidecar_ready: what each command sends, what it answers, what it logs, and that the run
// control commands leave the local run and the Drake-operation slot as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <testing/auth_paths.hpp>
#include <testing/fake_backend.hpp>
#include <testing/run_paths.hpp>
#include <testing/sidecar_paths.hpp>

#include "../support/log_capture.hpp"
#include "../support/supervision_fixture.hpp"
#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "commands/runs.hpp"
#include "host_work.hpp"
#include "platform/credentials.hpp"
#include "run_status.hpp"
#include "support/fake_sidecar_control.hpp"
#include "support/test_account.hpp"

namespace fake_sidecar = lumenook_desktop_lib::testing::fake_sidecar;
namespace run_commands_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;
namespace fake = lumenook::testing;
using nlohmann::json;
using platform::Json;
using lumenook_desktop_lib::testing::CapturedEvent;
using lumenook_desktop_lib::testing::LogCapture;

constexpr const char* kRunText = "6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherRunText = "0a0b0c0d-1e1f-4a2b-8c3d-4e5f60718293";
constexpr const char* kAutomationToken = "automation-token-for-the-run";
const Uuid kRun = *Uuid::parse(kRunText);

class RunCommands : public SupervisionTest {
protected:
    fake::FakeBackend backend;
    std::shared_ptr<fake::AuthPaths> auth = std::make_shared<fake::AuthPaths>(clock);
    fake::SidecarPaths sidecar_paths{backend};
    fake::RunPaths runs{backend, auth, sidecar_paths};
    std::shared_ptr<LogCapture> captured;

    void SetUp() override {
        SupervisionTest::SetUp();
        auth->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
        fake::register_auth_paths(backend, auth);
        backend.start();
        ::setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
        captured = LogCapture::install();
        ASSERT_TRUE(auth_storage::setup_auth_credentials(*app, std::make_shared<platform::MemoryCredentials>()));
        ASSERT_TRUE(commands::auth::desktop_login(*app, {kEmail, kPassword, std::nullopt}));
        fake::SidecarRun run;
        run.run_id = kRunText;
        run.token = kAutomationToken;
        run.client_id = "client-7";
        sidecar_paths.add_run(std::move(run));
        commands::runs::register_runs_commands(table);
        backend.clear_requests();
    }

    void TearDown() override {
        for (const auto& token : auth->issued_tokens()) EXPECT_FALSE(logged(token)) << "an access token reached the log";
        EXPECT_FALSE(logged(kAutomationToken)) << "the automation token reached the log";
        const auto record = state->sidecar_slot->get();
        if (record.token) {
            EXPECT_FALSE(logged(*record.token)) << "the sidecar token reached the log";
        }
        SupervisionTest::TearDown();
        logging::set_sink(nullptr);
        backend.stop();
        ::unsetenv("LUMENOOK_BACKEND_URL");
    }

    bool logged(std::string_view text) const {
        return !captured->matching([&](const CapturedEvent& e) { return e.message.find(text) != std::string::npos; })
                    .empty();
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& e : captured->events())
            if (e.level == logging::Level::Warn && e.target == commands::runs::kLogTarget) out.push_back(e.message);
        return out;
    }

    static Json context(const char* run_id = kRunText) {
        return {{"runId", run_id}, {"clientId", "client-7"}, {"taxYear", 2025}, {"platform", "drake_desktop"},
                {"schemaVersion", "2"}};
    }
    commands::CommandResult accept(const Json& ctx = context()) {
        return call("accept_run", {{"runId", kRunText}, {"context", ctx}});
    }
    static Json error(AppErrorKind kind, const std::string& message) { return AppError{kind, message}.wire(); }

    // --- the fake sidecar's control routes ---
    httplib::Result control(const std::string& method, const std::string& path, const json& body = json::object()) {
        return fake_sidecar::control(state->sidecar_slot->get(), path, method == "GET" ? json(nullptr) : body);
    }
    void script_sidecar(const std::string& route, int status, const std::string& body, int delay_ms = 0) {
        ASSERT_TRUE(fake_sidecar::script(state->sidecar_slot->get(), route, status, body, delay_ms));
    }
    void set_sidecar_status(const json& status) {
        auto r = control("POST", "/__fake/status", status);
        ASSERT_TRUE(r && r->status == 200);
    }
    std::vector<json> sidecar_bodies(const std::string& path) { return fake_sidecar::bodies(state->sidecar_slot->get(), path); }
    void start_accepted_run() {
        ASSERT_EQ(accept(), commands::ok());
        ASSERT_EQ(state->active_run->get(), kRun);
    }
};

TEST_F(RunCommands, AcceptRunStartsTheRunAndTheEndedRunStaysReadable) {
    // The context names another run and another schema: the command's runId and "1" are what go out.
    ASSERT_EQ(accept(context(kOtherRunText)), commands::ok());

    const auto device_id = *auth_storage::stored_device_id(**auth_storage::open_auth_store(*app));
    EXPECT_EQ(runs.bodies(".*/accept/"), (std::vector<json>{{{"device_id", device_id},
                                                             {"app_version", "0.27.39"},
                                                             {"schema_version", "1"},
                                                             {"sidecar_protocol_version", "1"}}}));
    EXPECT_EQ(runs.bodies(".*/token/"), (std::vector<json>{{{"device_id", device_id}}}));
    EXPECT_EQ(runs.bodies(".*/accept/|.*/token/").size(), 2u);
    EXPECT_EQ(backend.requests_to(std::string(".*") + kRunText + "/accept/").size(), 1u);
    EXPECT_EQ(sidecar_bodies("/run"), (std::vector<json>{{{"run_id", kRunText},
                                                         {"client_id", "client-7"},
                                                         {"tax_year", 2025},
                                                         {"platform", "drake_desktop"},
                                                         {"schema_version", "1"},
                                                         {"automation_token", kAutomationToken},
                                                         {"backend_base_url", backend.base_url()},
                                                         {"sequential", false}}}));
    EXPECT_EQ(state->active_run->get(), kRun);
    EXPECT_EQ(captured->with_message(std::string("accept_run: sidecar started run ") + kRunText).size(), 1u);

    // While the sidecar drives it, the status is the sidecar's, under the host's run id.
    auto live = call("get_run_status");
    ASSERT_TRUE(live);
    EXPECT_EQ((*live)["runId"], kRunText);
    EXPECT_EQ((*live)["state"], "running");

    // The run ends: the next poll forgets it (slot too) and the final status stays readable.
    ASSERT_TRUE(host_work::acquire_drake_operation(*state, state::ActiveOperationKind::Fill, kRun));
    set_sidecar_status({{"run_id", kRunText},
                        {"state", "completed"},
                        {"progress_events", {{{"form_code", "W2"}, {"fields_written", 3}}}},
                        {"errors", json::array()}});
    EXPECT_EQ(call("poll_next_run"), commands::ok(Json{{"accepted", false}, {"run", nullptr}}));
    EXPECT_FALSE(state->active_run->get());
    EXPECT_FALSE(state->active_operation->get());
    // With the run seen to end, the device is free: the poll goes on to ask for the next run.
    EXPECT_EQ(backend.count(".*/runs/next/"), 1u);
    auto kept = call("get_run_status");
    ASSERT_TRUE(kept);
    std::vector<std::string> keys;
    for (const auto& [key, _] : kept->items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::ElementsAre("runId", "state", "platform", "currentForm", "currentFormLabel",
                                             "progressEvents", "totalForms", "currentTimestepId", "detailProgress",
                                             "drakeWindow", "blockingDialog", "errors", "failureReason", "failureKind",
                                             "failedForm", "safeToAdvance", "supportsSkip"));
    EXPECT_EQ((*kept)["runId"], kRunText);
    EXPECT_EQ((*kept)["state"], "completed");
    EXPECT_EQ((*kept)["progressEvents"][0]["formCode"], "W2");
    EXPECT_EQ((*kept)["progressEvents"][0]["fieldsWritten"], 3);
}

TEST_F(RunCommands, AStartThatFailsAfterTheAcceptRejectsTheRunOnce) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        AppError error;  // an empty message: the parser's own text
    };
    const Case cases[] = {
        {"sidecar refuses /run", [&] { script_sidecar("/run", 422, R"({"detail":[{"msg":"bad"}]})"); },
         AppError::sidecar("Sidecar rejected run: 422 Unprocessable Entity")},
        {"token missing", [&] { backend.fail_next(".*/token/", 1, {200, R"({"automation_token":null})"}); },
         AppError::run("Missing automation_token")},
        {"token refused", [&] { backend.fail_next(".*/token/", 1, {403}); },
         AppError::run("Failed to obtain automation run token")},
        {"token body not JSON", [&] { backend.fail_next(".*/token/", 1, {200, "not json", "text/plain"}); },
         AppError::network("")},
    };
    ASSERT_TRUE(call("start_sidecar"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = runs.bodies(".*/reject/").size();
        c.arrange();
        auto answer = accept();
        ASSERT_FALSE(answer);
        const AppError got{c.error.kind, answer.error()["message"].get<std::string>()};
        EXPECT_EQ(answer.error(), got.wire());
        if (!c.error.message.empty()) {
            EXPECT_EQ(got, c.error);
        }
        EXPECT_FALSE(state->active_run->get());
        const auto rejects = runs.bodies(".*/reject/");
        ASSERT_EQ(rejects.size(), before + 1);
        EXPECT_EQ(rejects.back()["reason"], "run start failed after accept: " + got.display());
        EXPECT_EQ(runs.run_state(kRunText), "rejected");
    }
    // A refused reject changes nothing of the answer; it is a WARN line.
    script_sidecar("/run", 422, "{}");
    backend.fail_next(".*/reject/", 1, {500});
    auto answer = accept();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), error(AppErrorKind::Sidecar, "Sidecar rejected run: 422 Unprocessable Entity"));
    EXPECT_THAT(warnings(), ::testing::Contains(std::string("accept_run: could not reject run ") + kRunText +
                                                " after its start failed: Run error: Backend rejected reject: 500 Internal "
                                                "Server Error"));
}

TEST_F(RunCommands, AStartThatFailsBeforeOrAtTheAcceptSendsNothingBack) {
    // The accept refused: no token request, no reject, no run recorded.
    backend.fail_next(".*/accept/", 1, {409, R"({"detail":"taken"})"});
    EXPECT_EQ(accept(), tl::unexpected(error(AppErrorKind::Run, "Backend rejected run accept: 409 Conflict")));
    EXPECT_TRUE(runs.bodies(".*/token/").empty());
    EXPECT_TRUE(runs.bodies(".*/reject/").empty());
    EXPECT_FALSE(state->active_run->get());

    // An unsupported platform (case counts) is refused before the sidecar is started.
    ASSERT_TRUE(call("stop_sidecar"));
    auto ctx = context();
    ctx["platform"] = "Drake_Desktop";
    EXPECT_EQ(accept(ctx), tl::unexpected(error(AppErrorKind::Run, "Platform 'Drake_Desktop' not supported by this device")));
    EXPECT_FALSE(child_pid());

    // A local run the sidecar still drives: refused, nothing sent; the poll answers nothing.
    ASSERT_TRUE(call("start_sidecar"));
    state->active_run->set(*Uuid::parse(kOtherRunText));
    set_sidecar_status({{"state", "paused"}});
    backend.clear_requests();
    EXPECT_EQ(accept(), tl::unexpected(error(AppErrorKind::Run, "Another run is already active on this device")));
    EXPECT_EQ(call("poll_next_run"), commands::ok(Json{{"accepted", false}, {"run", nullptr}}));
    EXPECT_TRUE(backend.requests().empty());

    // An argument the command layer cannot read never reaches the sequence.
    state->active_run->set(std::nullopt);
    auto bad = context();
    bad.erase("schemaVersion");
    auto refused = accept(bad);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_string());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(RunCommands, AcceptAnswered401OnceRefreshesAndResends) {
    backend.fail_next(".*/accept/", 1, {401, R"({"detail":"expired"})"});
    ASSERT_EQ(accept(), commands::ok());
    EXPECT_EQ(auth->refreshes(), 1u);
    EXPECT_EQ(backend.count(".*/accept/"), 2u);
}

TEST_F(RunCommands, PollStartsTheOfferedRunWithItsDefaults) {
    runs.queue_offer({{"run_id", kRunText}});
    EXPECT_EQ(call("poll_next_run"), commands::ok(Json{{"accepted", true},
                                                       {"run",
                                                        {{"runId", kRunText},
                                                         {"clientId", ""},
                                                         {"taxYear", 0},
                                                         {"platform", "drake_desktop"},
                                                         {"state", "assigned"}}}}));
    EXPECT_EQ(state->active_run->get(), kRun);
    EXPECT_EQ(sidecar_bodies("/run").at(0)["sequential"], false);

    state->active_run->set(std::nullopt);
    for (const json& offer : {json{{"run_id", "run-1"}}, json{{"client_id", "c"}}, json("text")}) {
        SCOPED_TRACE(offer.dump());
        runs.queue_offer(offer);
        EXPECT_EQ(call("poll_next_run"), tl::unexpected(error(AppErrorKind::Run, "Invalid run_id in poll response")));
    }
    EXPECT_EQ(call("poll_next_run"), commands::ok(Json{{"accepted", false}, {"run", nullptr}}));
    backend.fail_next(".*/next/", 1, {503, "{}"});
    EXPECT_EQ(call("poll_next_run"),
              tl::unexpected(error(AppErrorKind::Network, "Failed to poll for next run: 503 Service Unavailable")));
}

TEST_F(RunCommands, ResumeRefusedByTheSidecarRevertsTheBackEndOnce) {
    start_accepted_run();
    script_sidecar("/resume", 409, R"({"detail":"Blocking dialog still open: required_fields_efile"})");
    EXPECT_EQ(call("resume_run"),
              tl::unexpected(error(AppErrorKind::Sidecar, "Blocking dialog still open: required_fields_efile")));
    EXPECT_EQ(runs.bodies(".*/resume/"), (std::vector<json>{{{"action", "resume"}}}));
    EXPECT_EQ(sidecar_bodies("/resume"), (std::vector<json>{{{"run_id", kRunText}, {"action", "resume"}}}));
    EXPECT_EQ(runs.bodies(".*/resume-revert/").size(), 1u);
    EXPECT_EQ(runs.run_state(kRunText), "paused");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "resume_run: sidecar rejected resume (409 Conflict); reverted backend to paused"}));
    EXPECT_EQ(state->active_run->get(), kRun);
}

TEST_F(RunCommands, ResumeNotDeliveredToTheSidecarRevertsTheBackEnd) {
    // The sidecar is gone after the back end resumed.
    state->active_run->set(kRun);
    EXPECT_EQ(call("resume_run", {{"action", "skip"}}), tl::unexpected(error(AppErrorKind::Sidecar, "Sidecar port unknown")));
    EXPECT_EQ(runs.bodies(".*/resume/"), (std::vector<json>{{{"action", "skip"}}}));
    EXPECT_EQ(runs.bodies(".*/resume-revert/").size(), 1u);
    EXPECT_EQ(warnings(), (std::vector<std::string>{"resume_run: resume not delivered to the sidecar (Sidecar port "
                                                    "unknown); reverted backend to paused"}));

    // The sidecar stops listening; the revert itself is refused.
    ASSERT_TRUE(call("start_sidecar"));
    ASSERT_TRUE(control("POST", "/__fake/refuse"));
    ASSERT_TRUE(eventually([&] { return !control("GET", "/__fake/requests"); }));
    backend.fail_next(".*/resume-revert/", 1, {500});
    auto answer = call("resume_run");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error()["kind"], "Sidecar");
    EXPECT_EQ(backend.count(".*/resume-revert/"), 2u);
    EXPECT_THAT(warnings().back(), ::testing::StartsWith("resume_run: resume not delivered to the sidecar ("));
    EXPECT_THAT(warnings().back(), ::testing::EndsWith(") and revert failed (500 Internal Server Error)"));
    EXPECT_EQ(state->active_run->get(), kRun);
}

TEST_F(RunCommands, ResumeRefusalsAndTheirTexts) {
    start_accepted_run();
    ASSERT_TRUE(host_work::acquire_drake_operation(*state, state::ActiveOperationKind::Fill, kRun));
    const auto slot = state->active_operation->get();
    struct Case {
        const char* name;
        Json args;
        std::function<void()> arrange;
        Json error;
        std::size_t sidecar_resumes;  // /resume requests this case adds
        std::size_t reverts;          // resume-revert/ requests this case adds
    };
    const Case cases[] = {
        {"action with a capital", {{"action", "Resume"}}, [] {}, error(AppErrorKind::Run, "Invalid resume action"), 0, 0},
        {"empty action", {{"action", ""}}, [] {}, error(AppErrorKind::Run, "Invalid resume action"), 0, 0},
        {"back end says why", {}, [&] { runs.refuse_resume(409, {{"detail", "Run is not paused"}}); },
         error(AppErrorKind::Run, "Backend rejected resume: Run is not paused"), 0, 0},
        {"blank detail ends the search", {}, [&] { runs.refuse_resume(409, {{"detail", "  "}, {"message", "x"}}); },
         error(AppErrorKind::Run, "Backend rejected resume: 409 Conflict"), 0, 0},
        {"401 twice", {}, [&] { runs.refuse_resume(401, json::object(), 2); },
         error(AppErrorKind::Run, "Backend rejected resume: 401 Unauthorized"), 0, 0},
        {"sidecar 404 not JSON", {}, [&] { script_sidecar("/resume", 404, "Not Found"); },
         error(AppErrorKind::Sidecar, "Sidecar rejected resume: 404 Not Found"), 1, 1},
        {"sidecar detail list", {}, [&] { script_sidecar("/resume", 422, R"({"detail":[{"msg":"x"}]})"); },
         error(AppErrorKind::Sidecar, "Sidecar rejected resume: 422 Unprocessable Entity"), 1, 1},
        {"sidecar body null", {}, [&] { script_sidecar("/resume", 500, "null"); },
         error(AppErrorKind::Sidecar, "Sidecar rejected resume: 500 Internal Server Error"), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resumes = sidecar_bodies("/resume").size();
        const auto reverts = runs.bodies(".*/resume-revert/").size();
        c.arrange();
        EXPECT_EQ(call("resume_run", c.args), tl::unexpected(c.error));
        EXPECT_EQ(sidecar_bodies("/resume").size(), resumes + c.sidecar_resumes);
        EXPECT_EQ(runs.bodies(".*/resume-revert/").size(), reverts + c.reverts);
        EXPECT_EQ(state->active_run->get(), kRun);
        EXPECT_EQ(state->active_operation->get(), slot);
    }
    EXPECT_EQ(call("resume_run", {{"action", "use_current_return"}}), commands::ok());
    EXPECT_EQ(captured->with_message(std::string("resume_run: resumed run ") + kRunText + " action=use_current_return").size(), 1u);
    state->active_run->set(std::nullopt);
    EXPECT_EQ(call("resume_run"), tl::unexpected(error(AppErrorKind::Run, "No active run to resume")));
}

TEST_F(RunCommands, CancelAsksTheSidecarThenTellsTheBackEnd) {
    start_accepted_run();
    ASSERT_TRUE(host_work::acquire_drake_operation(*state, state::ActiveOperationKind::Fill, kRun));
    const auto slot = state->active_operation->get();

    script_sidecar("/cancel", 404, R"({"detail":"No matching active run"})");
    EXPECT_EQ(call("cancel_run"), tl::unexpected(error(AppErrorKind::Sidecar, "Sidecar rejected cancel: 404 Not Found")));
    EXPECT_TRUE(runs.bodies(".*/cancel/").empty());

    backend.fail_next(".*/cancel/", 1, {500});
    EXPECT_EQ(call("cancel_run"),
              tl::unexpected(error(AppErrorKind::Run, "Backend rejected cancel: 500 Internal Server Error")));

    EXPECT_EQ(call("cancel_run"), commands::ok());
    EXPECT_EQ(sidecar_bodies("/cancel").back(), (json{{"run_id", kRunText}}));
    EXPECT_EQ(runs.run_state(kRunText), "cancelled");
    EXPECT_EQ(captured->with_message(std::string("cancel_run: cancellation requested for run ") + kRunText).size(), 1u);
    EXPECT_EQ(state->active_run->get(), kRun);
    EXPECT_EQ(state->active_operation->get(), slot);

    state->active_run->set(std::nullopt);
    EXPECT_EQ(call("cancel_run"), tl::unexpected(error(AppErrorKind::Run, "No active run to cancel")));
}

TEST_F(RunCommands, RejectAnswersNullOnlyWhenTheBackEndTookIt) {
    const Json args = {{"runId", kRunText}, {"reason", "Not this one"}};
    backend.fail_next(".*/reject/", 1, {403});
    EXPECT_EQ(call("reject_run", args), tl::unexpected(error(AppErrorKind::Run, "Backend rejected reject: 403 Forbidden")));
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(call("reject_run", args), commands::ok());
    EXPECT_EQ(runs.bodies(".*/reject/").back(), (json{{"reason", "Not this one"}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{std::string("reject_run: rejected run ") + kRunText + " (Not this one)"}));
    EXPECT_FALSE(state->active_run->get());

    // Arguments the command layer refuses: nothing is sent.
    backend.clear_requests();
    EXPECT_FALSE(call("reject_run", {{"runId", "run-1"}, {"reason", "x"}}));
    EXPECT_FALSE(call("reject_run", {{"runId", kRunText}}));
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(RunCommands, StatusFallsBackWhenTheSidecarCannotBeAsked) {
    // No sidecar: a kept status of another run does not stand in for this one.
    state->run_status_cache->set(run_status::run_status_json(run_status::unreachable_run_status(*Uuid::parse(kOtherRunText))));
    state->active_run->set(kRun);
    auto answer = call("get_run_status");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, run_status::run_status_json(run_status::unreachable_run_status(kRun)));

    // A sidecar that never answers /status: the kept status of the same run, within the 5 s limit.
    ASSERT_TRUE(call("start_sidecar"));
    auto kept = run_status::idle_run_status();
    kept.runId = kRun;
    kept.state = "paused";
    state->run_status_cache->set(run_status::run_status_json(kept));
    script_sidecar("/status", 0, "", 60'000);
    answer = call("get_run_status");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, run_status::run_status_json(kept));

    // 401 from the sidecar: the same fallback. Nothing kept and no local run: idle.
    script_sidecar("/status", 401, R"({"detail":"Invalid sidecar token"})");
    EXPECT_EQ(call("get_run_status"), commands::ok(run_status::run_status_json(kept)));
    state->run_status_cache->set(std::nullopt);
    state->active_run->set(std::nullopt);
    EXPECT_EQ(call("get_run_status"), commands::ok(run_status::run_status_json(run_status::idle_run_status())));
}

TEST_F(RunCommands, DrakeCheckStartsTheSidecarAndReadsItsAnswer) {
    EXPECT_FALSE(child_pid());
    EXPECT_EQ(call("check_drake_window"), commands::ok(Json{{"ready", true},
                                                            {"drakeOpen", true},
                                                            {"returnOpen", false},
                                                            {"setupAvailable", true},
                                                            {"processRunning", true},
                                                            {"message", "Drake is ready"}}));
    EXPECT_TRUE(child_pid());
    EXPECT_EQ(sidecar_bodies("/preflight"), (std::vector<json>{{{"platform", "drake_desktop"}}}));

    script_sidecar("/preflight", 409, R"({"detail":"x"})");
    EXPECT_EQ(call("check_drake_window"),
              tl::unexpected(error(AppErrorKind::SidecarBusy, "Preflight check failed: 409 Conflict \u2014 x")));
    script_sidecar("/preflight", 200, R"({"ready":true,"drake_open":true,"drakeOpen":true,"return_open":false,"setup_available":true,"message":"x"})");
    EXPECT_EQ(call("check_drake_window"), tl::unexpected(error(AppErrorKind::Sidecar, "duplicate field `drakeOpen`")));

    // A sidecar that does not answer in time (the client's time-out, as the HTTP client reports it).
    http->script("/preflight", ScriptedHttpClient::timeout());
    EXPECT_EQ(call("check_drake_window"),
              tl::unexpected(error(AppErrorKind::Sidecar, "Drake preflight timed out after 14 seconds")));
    const auto sent = http->requests();
    const auto preflight = std::find_if(sent.rbegin(), sent.rend(), [](const auto& r) { return r.url.ends_with("/preflight"); });
    ASSERT_NE(preflight, sent.rend());
    // The limit is the application clock's 14 s, handed to the client in the machine's time.
    EXPECT_EQ(preflight->timeout,
              std::chrono::duration_cast<std::chrono::milliseconds>(clock->real_duration(std::chrono::seconds(14))));
    EXPECT_LT(preflight->timeout, std::chrono::seconds(1));
}

TEST_F(RunCommands, SidecarHealthCheckWithoutASidecarOrToken) {
    EXPECT_EQ(call("check_sidecar_health"), tl::unexpected(error(AppErrorKind::Sidecar, "Sidecar not started")));
    state::SidecarProcessInfo port_only;
    port_only.port = 1;
    state->sidecar_slot->set(port_only);
    EXPECT_EQ(call("check_sidecar_health"), tl::unexpected(error(AppErrorKind::Sidecar, "No run token")));
    EXPECT_EQ(state->sidecar_slot->get(), port_only);
    state->sidecar_slot->set({});
    ASSERT_TRUE(call("start_sidecar"));
    ASSERT_TRUE(call("check_sidecar_health"));
    EXPECT_EQ(captured->with_message("check_sidecar_health: sidecar healthy, adapters: [\"drake_tax_2025\"]").size(), 1u);
}

}  // namespace run_commands_test
