// The client-operation commands against the stand-in back end (signed in) and the fake sidecar
// started through ensure_sidecar_ready: the run each operation carries, what reaches the sidecar, what
// is given back on every way out, the QuikPass start and reset, and the client list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <regex>
#include <thread>

#include <httplib.h>

#include <testing/auth_paths.hpp>
#include <testing/fake_backend.hpp>
#include <testing/run_paths.hpp>
#include <testing/sidecar_paths.hpp>

#include "../support/log_capture.hpp"
#include "../support/supervision_fixture.hpp"
#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "commands/clients.hpp"
#include "commands/dispatch.hpp"
#include "commands/overlay.hpp"
#include "commands/runs.hpp"
#include "host_work.hpp"
#include "platform/credentials.hpp"
#include "support/fake_sidecar_control.hpp"
#include "support/test_account.hpp"

namespace fake_sidecar = lumenook_desktop_lib::testing::fake_sidecar;
namespace {

namespace lib = lumenook_desktop_lib;
namespace fake = lumenook::testing;
using lib::AppError;
using lib::AppErrorKind;
using lib::Uuid;
using lib::platform::Json;
using lib::testing::CapturedEvent;
using lib::testing::LogCapture;
using nlohmann::json;

using lumenook_desktop_lib::test_support::kEmail;
using lumenook_desktop_lib::test_support::kPassword;
constexpr const char* kStaleRun = "0a0b0c0d-1e1f-4a2b-8c3d-4e5f60718293";

class ClientOperations : public lib::test_support::SupervisionTest {
protected:
    fake::FakeBackend backend;
    std::shared_ptr<fake::AuthPaths> auth = std::make_shared<fake::AuthPaths>(clock);
    fake::SidecarPaths sidecar_paths{backend};
    fake::RunPaths runs{backend, auth, sidecar_paths};
    std::shared_ptr<LogCapture> captured;
    std::string device_id;
    // The stand-in back end and the sidecars answer in the machine's time, not the fixture's fast
    // clock: the product's limits are given in machine time unless a test shortens them.
    std::shared_ptr<lib::commands::clients::ClientOperationLimits> limits = [this] {
        lib::commands::clients::ClientOperationLimits l;
        for (auto* limit : {&l.backend_connect, &l.backend_total, &l.form_call, &l.screen_call})
            *limit = std::chrono::duration_cast<std::chrono::milliseconds>(*limit * clock->factor());
        return std::make_shared<lib::commands::clients::ClientOperationLimits>(l);
    }();

    void SetUp() override {
        SupervisionTest::SetUp();
        auth->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
        fake::register_auth_paths(backend, auth);
        backend.start();
        ::setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
        captured = LogCapture::install();
        ASSERT_TRUE(lib::auth_storage::setup_auth_credentials(*app, std::make_shared<lib::platform::MemoryCredentials>()));
        ASSERT_TRUE(lib::commands::auth::desktop_login(*app, {kEmail, kPassword, std::nullopt}));
        device_id = *lib::auth_storage::stored_device_id(**lib::auth_storage::open_auth_store(*app));
        lib::commands::runs::register_runs_commands(table);
        lib::commands::clients::register_clients_commands(table);
        ASSERT_TRUE(app->manage(limits));
        start_event_loop();
        ASSERT_TRUE(call("start_sidecar"));
        backend.clear_requests();
    }

    void TearDown() override {
        if (loop.joinable()) {
            desktop.exit(0);
            loop.join();
        }
        for (const auto& token : auth->issued_tokens()) EXPECT_FALSE(logged(token)) << "an access token reached the log";
        EXPECT_FALSE(logged("automation-")) << "an automation token reached the log";
        SupervisionTest::TearDown();
        lib::logging::set_sink(nullptr);
        backend.stop();
        ::unsetenv("LUMENOOK_BACKEND_URL");
    }

    // The desktop's event loop on a thread of the test, its calls routed by the host's dispatcher over
    // this table: `invoke` calls a command as a window's page does.
    std::unique_ptr<lib::commands::Dispatcher> dispatcher;
    std::thread loop;
    void start_event_loop() {
        dispatcher = std::make_unique<lib::commands::Dispatcher>(
            *app, std::shared_ptr<const lib::commands::CommandTable>(std::shared_ptr<void>(), &table));
        lib::platform::AppHooks hooks;
        hooks.invoke = [this](lib::platform::Desktop&, lib::platform::InvokeRequest& r) { return dispatcher->invoke(r); };
        loop = std::thread([this, hooks = std::move(hooks)]() mutable { (void)desktop.run({}, std::move(hooks)); });
        ASSERT_TRUE(desktop.wait_until_running());
    }
    lib::platform::headless::InvokeAnswer invoke(const std::string& name, const json& args) {
        return desktop.invoke("main", name, args).get();
    }

    bool logged(std::string_view text) const {
        return !captured->matching([&](const CapturedEvent& e) { return e.message.find(text) != std::string::npos; }).empty();
    }
    static Json error(AppErrorKind kind, const std::string& message) { return AppError{kind, message}.wire(); }
    static json print_args(bool force = true) { return {{"clientId", "client-7"}, {"taxYear", 2025}, {"force", force}}; }

    // --- the fake sidecar's control routes ---
    httplib::Result control(const std::string& method, const std::string& path, const json& body = json::object()) {
        return fake_sidecar::control(state->sidecar_slot->get(), path, method == "GET" ? json(nullptr) : body);
    }
    void script_sidecar(const std::string& route, int status, const std::string& body, int delay_ms = 0) {
        ASSERT_TRUE(fake_sidecar::script(state->sidecar_slot->get(), route, status, body, delay_ms));
    }
    std::vector<json> sidecar_bodies(const std::string& path) { return fake_sidecar::bodies(state->sidecar_slot->get(), path); }
    // The back-end requests in order, as "METHOD /path" with the run ids left out.
    std::vector<std::string> backend_trail() const {
        std::vector<std::string> out;
        for (const auto& r : backend.requests()) {
            if (r.path.rfind("/api/desktop/", 0) != 0) continue;
            std::string path = r.path;
            static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/");
            out.push_back(r.method + " " + std::regex_replace(path, id, ""));
        }
        return out;
    }
    std::vector<std::string> main_window_ops() const {
        std::vector<std::string> out;
        for (const auto& c : desktop.window_calls("main"))
            if (c.op == "show" || c.op == "set_focus" || c.op == "unminimize") out.push_back(c.op);
        return out;
    }
    std::vector<std::string> main_ops_since(std::size_t count) const {
        const auto ops = main_window_ops();
        return {ops.begin() + static_cast<std::ptrdiff_t>(std::min(count, ops.size())), ops.end()};
    }
    std::string last_run() const { return runs.created_runs().empty() ? std::string() : runs.created_runs().back(); }
    std::vector<std::string> reasons(const std::string& action) const {
        std::vector<std::string> out;
        for (const auto& body : runs.bodies(".*/" + action + "/")) out.push_back(body.value("reason", "<none>"));
        return out;
    }
    void expect_nothing_held() {
        EXPECT_FALSE(state->active_operation->get());
        EXPECT_FALSE(state->active_run->get());
    }
    // The slot and the local run given back, and the last run `settled` ("rejected" or "aborted") at the
    // back end with `reason`.
    void expect_settled(const std::string& settled, const std::string& reason) {
        expect_nothing_held();
        EXPECT_EQ(runs.run_state(last_run()), settled);
        const auto sent = reasons(settled == "rejected" ? "reject" : "abort");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), reason);
    }
};

TEST_F(ClientOperations, PrintFormCarriesItsRunFromTheStaleCheckToTheSidecarAndGivesTheSlotBack) {
    runs.set_active_run(json{{"runId", kStaleRun}});
    const auto main_before = main_window_ops().size();
    auto answer = invoke("print_client_1040", print_args());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value.dump(), R"({"success":true,"message":"Form 1040 captured.","pauseRuleId":""})");

    EXPECT_THAT(backend_trail(), ::testing::ElementsAre("GET /api/desktop/runs/active/", "POST /api/desktop/runs/reject/",
                                                        "POST /api/desktop/runs/", "POST /api/desktop/runs/accept/",
                                                        "POST /api/desktop/runs/token/"));
    const auto active = backend.requests_to("/api/desktop/runs/active/");
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].query.at("device_id"), device_id);
    EXPECT_EQ(runs.run_state(kStaleRun), "rejected");
    EXPECT_THAT(reasons("reject"), ::testing::ElementsAre("superseded \u2014 device had no active local run"));
    const auto created = backend.requests_to("/api/desktop/runs/");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"clientId":"client-7","platform":"drake_desktop","runKind":"open_return","taxYear":2025})");
    EXPECT_EQ(backend.requests_to(".*/accept/")[0].body,
              R"({"app_version":"0.27.39","device_id":")" + device_id +
                  R"(","schema_version":"1","sidecar_protocol_version":"1"})");

    const auto run = last_run();
    EXPECT_EQ(sidecar_bodies("/print-form"), (std::vector<json>{{{"run_id", run},
                                                                 {"client_id", "client-7"},
                                                                 {"tax_year", 2025},
                                                                 {"platform", "drake_desktop"},
                                                                 {"automation_token", "automation-" + run},
                                                                 {"backend_base_url", backend.base_url()},
                                                                 {"force", true}}}));
    expect_nothing_held();
    EXPECT_EQ(runs.run_state(run), "accepted") << "a successful operation sends nothing more for its run";
    EXPECT_EQ(captured->with_message("print_client_1040: client client-7 tax year 2025 success=true").size(), 1u);
    EXPECT_EQ(captured->with_message("clear_stale_backend_run_if_idle: rejecting stale run " + std::string(kStaleRun)).size(), 1u);
    EXPECT_THAT(main_ops_since(main_before),
                ::testing::ElementsAre("show", "set_focus"));

    // `success` false: the reply is the answer, the run aborted with its message, the slot free.
    script_sidecar("/print-form", 200, R"({"success":false,"message":"Drake shows a dialog","pauseRuleId":"rule-7"})");
    answer = invoke("print_client_1040", print_args(false));
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value.dump(), R"({"success":false,"message":"Drake shows a dialog","pauseRuleId":"rule-7"})");
    EXPECT_EQ(runs.run_state(last_run()), "aborted");
    EXPECT_THAT(reasons("abort"), ::testing::ElementsAre("Drake shows a dialog"));
    EXPECT_EQ(sidecar_bodies("/print-form").back()["force"], false);
    expect_nothing_held();
    EXPECT_EQ(captured->with_message("print_client_1040: client client-7 tax year 2025 success=true").size(), 1u);

    // A call without `force` is refused by the command layer: nothing reaches the back end.
    backend.clear_requests();
    const auto refused = invoke("print_client_1040", {{"clientId", "client-7"}, {"taxYear", 2025}});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.is_string());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(ClientOperations, AnActiveRunOfAnotherDeviceIsLeftAloneAndARefusedRejectDoesNotStopTheOperation) {
    runs.set_active_run(json{{"runId", kStaleRun}, {"deviceId", "another-device"}});
    const auto main_before = main_window_ops();
    ASSERT_TRUE(call("open_client_return", {{"clientId", "c"}, {"taxYear", 2025}}));
    EXPECT_TRUE(reasons("reject").empty());

    runs.set_active_run(json{{"run_id", kStaleRun}, {"device_id", device_id}});
    backend.fail_next(".*/reject/", 1, {500});
    ASSERT_TRUE(call("open_client_return", {{"clientId", "c"}, {"taxYear", 2025}}));
    EXPECT_THAT(captured->with_message("reject_backend_run: failed to reject run " + std::string(kStaleRun) +
                                       ": 500 Internal Server Error"),
                ::testing::SizeIs(1));
    EXPECT_EQ(main_window_ops(), main_before) << "opening a return leaves the main window alone";
}

TEST_F(ClientOperations, ACreateRefusedOnceIsSentAgainAfterARefreshAndASecondRefusalIsTheAnswer) {
    backend.fail_next("/api/desktop/runs/", 1, {401, R"({"detail":"expired"})"});
    const auto refreshes = auth->refreshes();
    ASSERT_TRUE(call("print_client_1040", print_args()));
    EXPECT_EQ(auth->refreshes(), refreshes + 1);
    EXPECT_EQ(backend.count("/api/desktop/runs/"), 2u);

    backend.fail_next("/api/desktop/runs/", 2, {401, ""});
    EXPECT_EQ(call("print_client_1040", print_args()),
              tl::unexpected(error(AppErrorKind::Run, "Failed to create run for print-form: 401 Unauthorized")));
    EXPECT_EQ(auth->refreshes(), refreshes + 2);
    expect_nothing_held();

    // The create's other failures: nothing exists yet, so nothing is sent back.
    struct Case {
        const char* name;
        fake::ScriptedAnswer answer;
        Json error;
    };
    const Case cases[] = {
        {"message", {400, R"({"message":"Client not found","detail":"x"})"}, error(AppErrorKind::Run, "Client not found")},
        {"detail", {400, R"({"message":"  ","detail":"No such year"})"}, error(AppErrorKind::Run, "No such year")},
        {"body", {503, "down for maintenance", "text/plain"},
         error(AppErrorKind::Run, "Failed to create run for print-form: 503 Service Unavailable \u2014 down for maintenance")},
        {"no content", {201, R"({"id":1})"}, error(AppErrorKind::Run, "Missing content in create run response")},
        {"no platform",
         {201, R"({"content":{"runId":"5e1d0c00-0000-4000-8000-000000000099","state":"created","clientId":"c","taxYear":2025}})"},
         error(AppErrorKind::Run, "Invalid create run payload: missing field `platform`")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.fail_next("/api/desktop/runs/", 1, c.answer);
        EXPECT_EQ(call("print_client_1040", print_args()), tl::unexpected(c.error));
        expect_nothing_held();
    }
    backend.fail_next("/api/desktop/runs/", 1, {201, "<html>", "text/html"});
    auto not_json = call("print_client_1040", print_args());
    ASSERT_FALSE(not_json);
    EXPECT_EQ(not_json.error()["kind"], "Network");
    EXPECT_TRUE(reasons("reject").empty());
    EXPECT_TRUE(reasons("abort").empty());
}

TEST_F(ClientOperations, EveryFailureAfterTheClaimGivesTheSlotBackAndSettlesTheRun) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string settled;  // the run's state afterwards
        std::string reason;
        Json error;           // a null message: only the kind is compared
    };
    const Case cases[] = {
        {"accept refused", [&] { backend.fail_next(".*/accept/", 1, {409, R"({"detail":"taken"})"}); }, "rejected",
         "accept failed before print-form", error(AppErrorKind::Run, "Backend rejected run accept: 409 Conflict")},
        {"token refused", [&] { backend.fail_next(".*/token/", 1, {403}); }, "aborted", "token failed before print-form",
         error(AppErrorKind::Run, "Failed to obtain automation run token")},
        {"no automation token", [&] { backend.fail_next(".*/token/", 1, {200, R"({"token":"x"})"}); }, "aborted",
         "token reply unreadable before print-form", error(AppErrorKind::Run, "Missing automation_token")},
        {"sidecar busy", [&] { script_sidecar("/print-form", 409, R"({"detail":"Drake is busy: a run is active"})"); },
         "aborted", "print-form sidecar call failed",
         error(AppErrorKind::SidecarBusy, "Failed to capture Form 1040: 409 Conflict \u2014 Drake is busy: a run is active")},
        {"sidecar reply without message", [&] { script_sidecar("/print-form", 200, R"({"success":true})"); }, "aborted",
         "print-form sidecar reply unreadable", error(AppErrorKind::Sidecar, "missing field `message`")},
        {"sidecar reply with a key twice",
         [&] { script_sidecar("/print-form", 200, R"({"success":true,"success":false,"message":"m"})"); }, "aborted",
         "print-form sidecar reply unreadable", Json()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto answer = call("print_client_1040", print_args());
        ASSERT_FALSE(answer);
        if (c.error.is_null()) EXPECT_EQ(answer.error()["kind"], "Sidecar");
        else EXPECT_EQ(answer.error(), c.error);
        expect_settled(c.settled, c.reason);
    }
}

// A back end or sidecar that keeps its answer past the limits: the command ends at its limit with the
// slot and the local run given back and the run settled. The limits are the application clock's, here
// made short: half a second of the machine's time.
TEST_F(ClientOperations, AnAnswerHeldPastItsLimitEndsTheOperationAndGivesTheSlotBack) {
    limits->backend_total = std::chrono::milliseconds(25'000);
    limits->form_call = std::chrono::milliseconds(25'000);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string settled;
        std::string reason;
        Json error;  // a null message: only the kind is compared
    };
    const std::string sidecar_timeout =
        "Print-form timed out after 300 seconds. Drake may be waiting on a dialog, or have a different client open.";
    const Case cases[] = {
        // The accept's reply never comes: the run is not ours yet, so it is rejected.
        {"accept reply lost", [&] { backend.hold(".*/accept/"); }, "rejected", "accept request failed before print-form",
         error(AppErrorKind::Network, "")},
        {"token request hung", [&] { backend.hold(".*/token/"); }, "aborted", "token request failed before print-form",
         error(AppErrorKind::Network, "")},
        {"sidecar past its budget", [&] { script_sidecar("/print-form", 200, R"({"success":true,"message":"late"})", 5000); },
         "aborted", "print-form sidecar request failed: Sidecar error: " + sidecar_timeout,
         error(AppErrorKind::Sidecar, sidecar_timeout)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto answer = call("print_client_1040", print_args());
        ASSERT_FALSE(answer);
        if (c.error["kind"] == "Network") EXPECT_EQ(answer.error()["kind"], "Network");
        else EXPECT_EQ(answer.error(), c.error);
        expect_settled(c.settled, c.reason);
        backend.release_held();
    }
}

TEST_F(ClientOperations, OfTwoOperationsRacingForTheSlotOneWinsAndTheOtherRejectsItsOwnRun) {
    backend.hold("/api/desktop/runs/");
    script_sidecar("/print-form", 0, "", 300);
    script_sidecar("/navigate", 0, "", 300);
    auto first = std::async(std::launch::async, [&] { return call("print_client_1040", print_args()); });
    auto second = std::async(std::launch::async, [&] {
        return call("navigate_drake_form", {{"clientId", "c"}, {"taxYear", 2025}, {"screenCode", "W2"}, {"formIndex", 0}});
    });
    ASSERT_TRUE(backend.wait_until_held(2, std::chrono::seconds(10)));
    backend.release_held();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_NE(bool(a), bool(b)) << "exactly one wins";
    const auto& lost = a ? b : a;
    EXPECT_EQ(lost.error(), error(AppErrorKind::Run, "Another Drake operation is already active on this device"));
    EXPECT_THAT(reasons("reject"), ::testing::ElementsAre("operation lock unavailable"));
    expect_nothing_held();
}

TEST_F(ClientOperations, InReviewModeTheMainWindowStaysWhereItIs) {
    state->overlay_state->write([](lib::state::RunOverlayState& s) { s.review_active = true; });
    const auto main_before = main_window_ops();
    ASSERT_TRUE(call("print_client_1040", print_args()));
    script_sidecar("/navigate", 200, R"({"success":false,"message":"No such screen"})");
    ASSERT_TRUE(call("navigate_drake_form", {{"clientId", "c"}, {"taxYear", 2025}, {"screenCode", "ZZ"}, {"formIndex", 0}}));
    EXPECT_EQ(main_window_ops(), main_before);
}

TEST_F(ClientOperations, NotesAndNavigationSendTheirOwnKeysAndBadArgumentsNeverReachTheBackEnd) {
    // An empty list still runs the whole sequence; the target defaults; absent fields are left out.
    auto answer = call("write_client_notes", {{"clientId", "c"}, {"taxYear", 2025}, {"notes", json::array()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"success":true,"writtenNoteIds":[],"errorMessage":"","capacityReached":false})");
    auto sent = sidecar_bodies("/write-notes");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["notes"], json::array());
    EXPECT_EQ(sent[0]["preparer"], "");
    EXPECT_EQ(sent[0]["target"], "return_notes");
    EXPECT_EQ(captured->with_message("write_client_notes: client c tax year 2025 wrote 0 of 0 note(s) capacity_reached=false").size(),
              1u);

    const json notes = {{{"noteId", "n1"}, {"screenCode", "W2"}, {"label", "Wages"}, {"text", "check box 12"}},
                        {{"noteId", "n2"}, {"screenCode", "1099"}, {"label", "Interest"}, {"text", "t"},
                         {"updatedAt", "2026-01-02T03:04:05Z"}, {"extra", 1}},
                        {{"noteId", "n3"}, {"screenCode", "A"}, {"label", "L"}, {"text", "t"}, {"updatedAt", nullptr}}};
    script_sidecar("/write-notes", 200, R"({"success": true})");
    answer = call("write_client_notes", {{"clientId", "c"}, {"taxYear", 2025}, {"notes", notes}, {"preparer", "Pat"},
                                         {"notesTarget", "preparer_notes"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"success":true,"writtenNoteIds":[],"errorMessage":"","capacityReached":false})");
    sent = sidecar_bodies("/write-notes");
    EXPECT_EQ(sent[1]["notes"], (json{{{"noteId", "n1"}, {"screenCode", "W2"}, {"label", "Wages"}, {"text", "check box 12"}},
                                      {{"noteId", "n2"}, {"screenCode", "1099"}, {"label", "Interest"}, {"text", "t"},
                                       {"updatedAt", "2026-01-02T03:04:05Z"}},
                                      {{"noteId", "n3"}, {"screenCode", "A"}, {"label", "L"}, {"text", "t"}}}));
    EXPECT_EQ(sent[1]["preparer"], "Pat");
    EXPECT_EQ(sent[1]["target"], "preparer_notes");
    EXPECT_FALSE(logged("check box 12")) << "a note's text reached the log";

    // No `success`: unreadable, the run aborted; `success` false with no message: aborted with "".
    script_sidecar("/write-notes", 200, R"({"writtenNoteIds":[]})");
    auto refused = call("write_client_notes", {{"clientId", "c"}, {"taxYear", 2025}, {"notes", json::array()}});
    EXPECT_EQ(refused, tl::unexpected(error(AppErrorKind::Sidecar, "missing field `success`")));
    script_sidecar("/write-notes", 200, R"({"success":false,"capacityReached":true})");
    answer = call("write_client_notes", {{"clientId", "c"}, {"taxYear", 2025}, {"notes", json::array()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["capacityReached"], true);
    EXPECT_THAT(reasons("abort"), ::testing::ElementsAre("write-notes sidecar reply unreadable", ""));
    expect_nothing_held();

    // Navigation: form_index 0 is sent, the log line names screen and instance.
    ASSERT_TRUE(call("navigate_drake_form", {{"clientId", "c"}, {"taxYear", 2025}, {"screenCode", "W2"}, {"formIndex", 0}}));
    EXPECT_EQ(sidecar_bodies("/navigate").back()["form_index"], 0);
    EXPECT_EQ(sidecar_bodies("/navigate").back()["screen_code"], "W2");
    EXPECT_EQ(captured->with_message("navigate_drake_form: client c tax year 2025 screen W2 instance 0 success=true").size(), 1u);

    backend.clear_requests();
    const json bad[] = {
        {{"clientId", "c"}, {"taxYear", 2025}, {"screenCode", "W2"}, {"formIndex", -1}},
        {{"clientId", "c"}, {"taxYear", 2025}, {"screenCode", "W2"}, {"formIndex", 1.5}},
        {{"clientId", "c"}, {"taxYear", 2025}, {"screenCode", "W2"}, {"formIndex", nullptr}},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.dump());
        auto r = call("navigate_drake_form", args);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is_string());
    }
    auto no_force = call("print_client_1040", {{"clientId", "c"}, {"taxYear", 2025}});
    ASSERT_FALSE(no_force);
    EXPECT_TRUE(no_force.error().is_string());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(ClientOperations, ResetThenStartHandsTheRunToTheSidecarAsTheBackEndDescribesIt) {
    // Reset without a local run: no cancel anywhere, the slots emptied anyway.
    ASSERT_TRUE(lib::host_work::acquire_drake_operation(*state, lib::state::ActiveOperationKind::Navigate,
                                                        *Uuid::parse(kStaleRun)));
    state->run_status_cache->set(nlohmann::ordered_json{{"runId", kStaleRun}});
    const auto shown_before = main_window_ops().size();
    ASSERT_EQ(call("reset_quikpass_run_state", {{"clientId", "client-7"}, {"taxYear", 2025}}), lib::commands::ok());
    EXPECT_TRUE(sidecar_bodies("/cancel").empty());
    EXPECT_EQ(backend.count(".*/cancel/"), 0u);
    EXPECT_EQ(runs.bodies(".*/runs/reset/"), (std::vector<json>{{{"clientId", "client-7"}, {"taxYear", 2025}}}));
    EXPECT_FALSE(state->active_operation->get());
    EXPECT_FALSE(state->run_status_cache->get());
    EXPECT_EQ(captured->with_message("reset_quikpass_run_state: cleared for client client-7 tax year 2025 sequential=false").size(),
              1u);
    EXPECT_THAT(main_ops_since(shown_before),
                ::testing::ElementsAre("show", "set_focus"));

    // The back end answers with its own client and year: they win everywhere.
    const std::string run_id = "5e1d0c00-0000-4000-8000-0000000000aa";
    fake::SidecarRun known;
    known.run_id = run_id;
    known.token = "automation-" + run_id;
    sidecar_paths.add_run(known);
    backend.fail_next("/api/desktop/runs/", 1,
                      {201, json{{"content", {{"runId", run_id}, {"state", "created"}, {"clientId", "client-9"}, {"taxYear", 2024},
                                              {"platform", "drake_desktop"}}}}
                                .dump()});
    state->overlay_state->write([](lib::state::RunOverlayState& s) { s.review_active = true; });
    auto answer = call("start_client_run", {{"clientId", "client-7"}, {"taxYear", 2025}, {"sequential", true},
                                            {"clientName", "Ana Diaz"}, {"formCodes", {"W2", "1099-INT"}}});
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ(answer->dump(), R"({"accepted":true,"run":{"runId":")" + run_id +
                                  R"(","clientId":"client-9","taxYear":2024,"platform":"drake_desktop","state":"created"}})");
    EXPECT_EQ(state->active_operation->get(),
              (lib::state::ActiveOperation{lib::state::ActiveOperationKind::Fill, *Uuid::parse(run_id)}));
    EXPECT_EQ(state->active_run->get(), Uuid::parse(run_id));
    EXPECT_EQ(state->last_run_review_target->get(), (lib::state::OverlayReviewTarget{"client-9", 2024, "Ana Diaz"}));
    EXPECT_FALSE(state->overlay_state->get().review_active);
    const auto sent = sidecar_bodies("/run");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["client_id"], "client-9");
    EXPECT_EQ(sent[0]["tax_year"], 2024);
    EXPECT_EQ(sent[0]["sequential"], true);
    EXPECT_EQ(captured->with_message("start_client_run: created run " + run_id + " for client client-9").size(), 1u);

    // A sequential reset with the run going: both cancels, overlay and main left alone.
    const auto main_before = main_window_ops();
    ASSERT_EQ(call("reset_quikpass_run_state", {{"clientId", "client-9"}, {"taxYear", 2024}, {"sequential", true}}),
              lib::commands::ok());
    EXPECT_EQ(sidecar_bodies("/cancel"), (std::vector<json>{{{"run_id", run_id}}}));
    EXPECT_EQ(runs.run_state(run_id), "cancelled");
    EXPECT_EQ(main_window_ops(), main_before);
    expect_nothing_held();

    // A refused reset: the back end's sentence, the slots kept.
    ASSERT_TRUE(lib::host_work::acquire_drake_operation(*state, lib::state::ActiveOperationKind::Fill, *Uuid::parse(run_id)));
    backend.fail_next(".*/runs/reset/", 1, {400, R"({"detail":"Run still finishing"})"});
    EXPECT_EQ(call("reset_quikpass_run_state", {{"clientId", "client-9"}, {"taxYear", 2024}}),
              tl::unexpected(error(AppErrorKind::Run, "Run still finishing")));
    EXPECT_TRUE(state->active_operation->get());
}

TEST_F(ClientOperations, AStartWhoseSidecarStartFailsRejectsItsRunOnceAndFreesTheSlot) {
    // The sidecar still ends the cancelled run: busy, with its sentence.
    script_sidecar("/run", 409, R"({"detail":"Drake is busy: a run is active"})");
    EXPECT_EQ(call("start_client_run", {{"clientId", "client-7"}, {"taxYear", 2025}, {"formCodes", {"W2", "1099-INT"}}}),
              tl::unexpected(error(AppErrorKind::SidecarBusy, "Drake is busy: a run is active")));
    EXPECT_EQ(reasons("reject").size(), 1u) << "rejected by the start sequence, not twice";
    expect_nothing_held();
    EXPECT_EQ(backend.requests_to("/api/desktop/runs/")[0].body,
              R"({"clientId":"client-7","formCodes":["W2","1099-INT"],"platform":"drake_desktop","runKind":"quikpass_fill","taxYear":2025})");

    // Refused at the accept: the start sequence did not reject, so this command does.
    backend.fail_next(".*/accept/", 1, {409});
    EXPECT_EQ(call("start_client_run", {{"clientId", "c"}, {"taxYear", 2025}, {"formCodes", nullptr}}),
              tl::unexpected(error(AppErrorKind::Run, "Backend rejected run accept: 409 Conflict")));
    EXPECT_EQ(reasons("reject").back(), "accept failed after run creation");
    EXPECT_EQ(reasons("reject").size(), 2u);
    EXPECT_EQ(backend.requests_to("/api/desktop/runs/")[1].json()["formCodes"], json::array());
    expect_nothing_held();

    // The slot taken while the run is being created: the new run is rejected.
    backend.hold("/api/desktop/runs/");
    auto started = std::async(std::launch::async, [&] { return call("start_client_run", {{"clientId", "c"}, {"taxYear", 2025}}); });
    ASSERT_TRUE(backend.wait_until_held(1, std::chrono::seconds(10)));
    ASSERT_TRUE(lib::host_work::acquire_drake_operation(*state, lib::state::ActiveOperationKind::Navigate, *Uuid::parse(kStaleRun)));
    backend.release_held();
    EXPECT_EQ(started.get(), tl::unexpected(error(AppErrorKind::Run, "Another Drake operation is already active on this device")));
    EXPECT_EQ(reasons("reject").back(), "operation lock unavailable");
}

TEST_F(ClientOperations, TheClientListAsksForOnePageAndKeepsWhatReadsOfTheReply) {
    struct Query {
        json args;
        std::string target;
    };
    const Query queries[] = {
        {json::object(), "/api/desktop/clients/?limit=25"},
        {{{"search", "  John Smith "}}, "/api/desktop/clients/?search=John+Smith&limit=25"},
        {{{"search", "   "}, {"limit", 0}}, "/api/desktop/clients/?limit=0"},
        {{{"taxYear", 2025}, {"search", "O'Brien&Co"}, {"page", 3}, {"limit", 50}},
         "/api/desktop/clients/?tax_year=2025&search=O%27Brien%26Co&page=3&limit=50"},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.args.dump());
        ASSERT_TRUE(call("list_clients", q.args));
        EXPECT_EQ(runs.client_list_targets().back(), q.target);
    }

    const json good = {{"clientId", "c1"}, {"email", "a@example.com"}, {"firstName", "Ana"}, {"lastName", "Diaz"},
                       {"status", "active"}, {"extra", 1}};
    runs.set_client_list({{"clients", {good, {{"clientId", "c2"}, {"firstName", "Secret"}, {"lastName", "Name"}, {"status", "x"}}}},
                          {"availableTaxYears", {2025, 2024}},
                          {"pagination", {{"totalClients", 2}, {"totalPages", 1}, {"currentPage", 1}, {"pageSize", 25},
                                          {"hasNext", false}, {"hasPrevious", false}}}});
    auto answer = call("list_clients");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(),
              R"({"clients":[{"clientId":"c1","email":"a@example.com","firstName":"Ana","lastName":"Diaz","status":"active"}],)"
              R"("availableTaxYears":[2025,2024],"pagination":{"totalClients":2,"totalPages":1,"currentPage":1,"pageSize":25,)"
              R"("hasNext":false,"hasPrevious":false}})");
    EXPECT_EQ(captured->with_message("list_clients: dropped client item 1: missing field `email`").size(), 1u);
    EXPECT_FALSE(logged("Secret"));

    runs.set_client_list(nullptr);
    EXPECT_EQ(call("list_clients")->dump(), R"({"clients":[],"availableTaxYears":[],"pagination":null})");
    runs.set_client_list({{"availableTaxYears", {2025, 70000}}, {"pagination", json::object()}});
    EXPECT_EQ(call("list_clients")->dump(), R"({"clients":[],"availableTaxYears":[],"pagination":null})");

    backend.fail_next(".*/clients/", 1, {500, R"({"detail":"boom"})"});
    EXPECT_EQ(call("list_clients"), tl::unexpected(error(AppErrorKind::Network, "Failed to list clients: 500 Internal Server Error")));
    backend.fail_next(".*/clients/", 2, {401, ""});
    EXPECT_EQ(call("list_clients"), tl::unexpected(error(AppErrorKind::Network, "Failed to list clients: 401 Unauthorized")));
    backend.fail_next(".*/clients/", 1, {200, R"([1])"});
    EXPECT_EQ(call("list_clients"), tl::unexpected(error(AppErrorKind::Network, "Missing content in client list response")));
}

// The real sidecar on the simulated desktop (the demo's Drake, the client's return on screen): the
// host's sequence carries the operation end to end and the back end holds its completed result.
class ClientOperationsOnTheRealSidecar : public ClientOperations {
protected:
    std::filesystem::path source_program() const override { return lib::test_support::real_sidecar_program(); }
    void SetUp() override {
        // Drake at its main window, holding one other client's return.
        const auto scenario = std::filesystem::path(LUMENOOK_SOURCE_DIR) / "simulator" / "scenarios" / "return_book.json";
        ::setenv("LUMENOOK_SIMULATED_DESKTOP", scenario.c_str(), 1);
        ClientOperations::SetUp();
    }
    void TearDown() override {
        ClientOperations::TearDown();
        ::unsetenv("LUMENOOK_SIMULATED_DESKTOP");
    }
};

TEST_F(ClientOperationsOnTheRealSidecar, OpeningANewClientsReturnCreatesItAndEndsWithTheResultAtTheBackEnd) {
    runs.set_created_job({{"platform", "drake_desktop"},
                          {"version", "1"},
                          {"clientRef", {{"ssn", "555-66-7777"}, {"lastName", "Lee"}}},
                          {"createReturn",
                           {{"ssn", "555-66-7777"}, {"firstName", "Ann"}, {"lastName", "Lee"}, {"taxYear", 2025}}}});
    auto answer = call("open_client_return", {{"clientId", "client-7"}, {"taxYear", 2025}});
    ASSERT_TRUE(answer) << answer.error().dump();
    ASSERT_EQ((*answer)["success"], true) << answer->dump();
    EXPECT_EQ((*answer)["pauseRuleId"], "");
    expect_nothing_held();
    std::vector<std::string> results;
    for (const auto& e : sidecar_paths.events(last_run()))
        if (e.value("event_type", "") == "RunResult") results.push_back(e.value("state", ""));
    EXPECT_EQ(results, std::vector<std::string>{"completed"});
    EXPECT_TRUE(reasons("abort").empty());
}

}  // namespace
