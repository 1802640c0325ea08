#include <algorithm>
#include <future>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include "../support/log_capture.hpp"
#include "../support/route_harness.hpp"

using namespace lumenook_desktop;
using namespace lumenook_desktop::test_support;
using namespace std::chrono_literals;
using models::Json;
using lumenook::testing::Step;

namespace {

struct Route {
    std::string method;
    std::string path;
};

const std::vector<Route> kRoutes = {
    {"GET", "/health"},          {"POST", "/handshake"},     {"POST", "/preflight"},
    {"GET", "/status"},          {"POST", "/run"},           {"POST", "/cancel"},
    {"POST", "/resume"},         {"POST", "/open-return"},   {"POST", "/print-form"},
    {"POST", "/write-notes"},    {"POST", "/navigate"},      {"POST", "/documents/sync"},
    {"POST", "/documents/accounts/list"}, {"POST", "/documents/close"}, {"POST", "/documents/portals/sign-in"},
    {"POST", "/drake/capture-1040"},
};

Json navigate_body() { return operation_body({{"screen_code", "W2"}}); }

}  // namespace

TEST(Routes, EveryRouteChecksTheBearerTokenFirst) {
    RouteHarness h;
    for (const auto& route : kRoutes) {
        for (const auto& [token, detail] : std::vector<std::pair<std::string, std::string>>{
                 {"", "Not authenticated"}, {"route-test-tokem", "Invalid sidecar token"}, {"x", "Invalid sidecar token"}}) {
            const auto reply = route.method == "GET" ? h.get(route.path, token) : h.post_raw(route.path, "{bad", token);
            EXPECT_EQ(reply.status, 401) << route.path;
            EXPECT_EQ(reply.body, Json({{"detail", detail}})) << route.path;
        }
        // The wrong method is the server's refusal, before any token check.
        const auto wrong = route.method == "GET" ? h.post_raw(route.path, "{}", "") : h.get(route.path, "");
        EXPECT_EQ(wrong.status, 405) << route.path;
    }
    EXPECT_EQ(h.get("/nothing-here", "").status, 404);
    EXPECT_TRUE(h.script->calls().empty());
}

TEST(Routes, IdleStatusHealthAndHandshake) {
    RouteHarness h;
    const auto status = h.get("/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body, Json::parse(models::to_json(models::StatusResponse{}).dump()));
    EXPECT_EQ(status.body.size(), 17u);

    const auto health = h.get("/health");
    EXPECT_EQ(health.body, Json::parse(R"({"status":"ok","sidecar_version":"0.1.0","protocol_version":"1",
        "supported_adapters":["drake_desktop","drake_documents"],"uia_available":false})"));

    const auto mismatch = h.post("/handshake", {{"expected_protocol_version", "2"}, {"backend_environment", "dev"}});
    EXPECT_EQ(mismatch.status, 409);
    EXPECT_EQ(mismatch.body["detail"], "Protocol version mismatch: host expects 2, sidecar speaks 1");
    const auto ok = h.post("/handshake", {{"expected_protocol_version", "1"}, {"backend_environment", "dev"}});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body["schema_version"], "1");
    EXPECT_EQ(ok.body["supported_adapters"].size(), 2u);
}

TEST(Routes, BadBodiesAnswer422WithFieldErrorsAndChangeNothing) {
    RouteHarness h;
    struct Case {
        std::string path;
        std::string body;
        std::string loc;  // the first error's location, joined by dots
    };
    auto without = [](Json j, const char* key) {
        j.erase(key);
        return j.dump();
    };
    const std::vector<Case> cases = {
        {"/run", "{\"run_id\": ", "body.12"},
        {"/run", "[]", "body"},
        {"/run", without(run_context(), "schema_version"), "body.schema_version"},
        {"/navigate", without(navigate_body(), "screen_code"), "body.screen_code"},
        {"/navigate", operation_body({{"screen_code", "W2"}, {"form_index", "1"}}).dump(), "body.form_index"},
        {"/write-notes", operation_body({{"notes", Json::array({Json{{"noteId", 1}}})}}).dump(), "body.notes.0.noteId"},
        {"/cancel", R"({"run_id": "not-a-uuid"})", "body.run_id"},
        {"/resume", Json{{"run_id", kRunId}, {"action", "pause"}}.dump(), "body.action"},
        {"/drake/capture-1040", without(capture_body({}), "out_dir"), "body.out_dir"},
        {"/documents/sync", R"({"match_key": 7})", "body.match_key"},
        {"/documents/close", R"({"platform": false})", "body.platform"},
        {"/preflight", R"({"platform": null})", "body.platform"},
        {"/handshake", R"({"expected_protocol_version": 1, "backend_environment": "x"})",
         "body.expected_protocol_version"},
    };
    for (const auto& c : cases) {
        const auto reply = h.post_raw(c.path, c.body);
        ASSERT_EQ(reply.status, 422) << c.path << " " << c.body;
        ASSERT_TRUE(reply.body["detail"].is_array());
        const auto& first = reply.body["detail"][0];
        std::string loc;
        for (const auto& part : first["loc"]) loc += (loc.empty() ? "" : ".") + (part.is_string() ? part.get<std::string>() : part.dump());
        EXPECT_EQ(loc, c.loc) << c.path;
        EXPECT_TRUE(first["msg"].is_string() && first["type"].is_string());
    }
    EXPECT_EQ(h.get("/status").body["state"], "idle");
    EXPECT_TRUE(h.script->calls().empty());
    EXPECT_EQ(h.post("/navigate", navigate_body()).status, 200);
}

TEST(Routes, ABodyThatIsNotUtf8Answers422InUtf8WithoutItsBytes) {
    RouteHarness h;
    for (const std::string& body : {std::string("{\"expected_protocol_version\": \"1\xff\xfe\"}"),
                                   std::string("{\"\xc3\x28\": 1}"), std::string("{\"a\": \"\xe2\x82\"}"),
                                   std::string("\x80\x81"), std::string("{\"a\": \"\xc0\xaf\"}")}) {
        const auto reply = h.post_raw("/handshake", body);
        ASSERT_EQ(reply.status, 422) << body;  // read() parses the reply: a body that is not UTF-8 fails here
        const auto msg = reply.body["detail"][0]["msg"].get<std::string>();
        EXPECT_EQ(msg.rfind("Body is not valid JSON: ", 0), 0u) << msg;
        EXPECT_TRUE(std::all_of(msg.begin(), msg.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) << msg;
        EXPECT_EQ(msg.find("last read"), std::string::npos) << msg;
        EXPECT_EQ(reply.body["detail"][0]["type"], "json_invalid");
    }
}

TEST(Routes, ARunHoldsDrakeWhileStatusPreflightAndCancelStayAnswered) {
    RouteHarness h;
    auto worker = h.start_run();
    ASSERT_TRUE(worker);
    h.clock->advance(5s);

    const auto busy = h.post("/navigate", navigate_body());
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body["detail"], "Drake is busy: operation 'fill' has been active for 5s");
    EXPECT_EQ(h.post("/run", run_context(kOtherRunId)).status, 409);
    const auto other = h.post("/cancel", {{"run_id", kOtherRunId}});
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body["detail"], "No matching active run");
    const auto preflight = h.post("/preflight", Json::object());
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.body["ready"], true);

    const auto status = h.get("/status");
    EXPECT_EQ(status.body["state"], "running");
    EXPECT_EQ(status.body["run_id"], kRunId);
    EXPECT_EQ(h.post("/cancel", {{"run_id", kRunId}}).body, Json({{"status", "cancel_requested"}}));
    EXPECT_EQ(worker->requests(), std::vector<std::string>{"cancel"});
    EXPECT_EQ(h.script->count("op.navigate"), 0);

    // The run ends: its snapshot stands in for it, also after a single operation in between.
    worker->finish("completed");
    ASSERT_TRUE(h.wait_status("completed"));
    h.tasks.wait_idle();
    EXPECT_EQ(h.script->count("client.close"), 1);
    EXPECT_EQ(h.post("/print-form", operation_body()).status, 200);
    const auto after = h.get("/status").body;
    EXPECT_EQ(after["state"], "completed");
    EXPECT_EQ(after["run_id"], kRunId);
    EXPECT_TRUE(after["detail_progress"].is_null());
}

TEST(Routes, APausedRunIsNeverOverriddenHoweverOldItsHold) {
    RouteHarness h;
    test_support::LogCapture capture;
    auto worker = h.start_run();
    ASSERT_TRUE(worker);
    worker->set_state("paused");
    h.clock->advance(11min);

    const auto busy = h.post("/navigate", navigate_body());
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body["detail"], std::string("Drake is busy: run ") + kRunId + " is paused");
    EXPECT_EQ(capture.matching(logging::Level::Warning, "has held the lock for 660s").size(), 1u);
    const auto status = h.get("/status").body;
    EXPECT_EQ(status["state"], "paused");
    EXPECT_EQ(status["run_id"], kRunId);
}

TEST(Routes, ASingleOperationHoldsDrakeAndShowsItsStep) {
    RouteHarness h;
    h.script->on("op.print_form", Step::blocking());
    auto printing = std::async(std::launch::async, [&] { return h.post("/print-form", operation_body()); });
    ASSERT_TRUE(h.script->wait_started("op.print_form"));

    const auto status = h.get("/status").body;
    EXPECT_EQ(status["state"], "capturing");
    EXPECT_EQ(status["current_form"], "Opening View/Print");
    EXPECT_EQ(status["current_form_label"], "Opening View/Print");
    EXPECT_TRUE(status["run_id"].is_null());
    const auto busy = h.post("/open-return", operation_body());
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body["detail"], "Drake is busy: operation 'print_form' has been active for 0s");
    EXPECT_EQ(h.post("/run", run_context()).status, 409);
    h.script->release("op.print_form");
    const auto printed = printing.get();
    EXPECT_EQ(printed.status, 200);
    EXPECT_EQ(printed.body, Json::parse(R"({"success":true,"message":"Form 1040 uploaded.","pauseRuleId":""})"));

    // /cancel during an operation sets the flag whatever the run id; write-notes sees it.
    h.script->on("op.write_notes", Step::blocking());
    auto writing = std::async(std::launch::async, [&] {
        return h.post("/write-notes", operation_body({{"notes", Json::array({Json{
                                                        {"noteId", "n1"}, {"screenCode", "W2"}, {"label", "W-2"},
                                                        {"text", "check box 12"}}})}}));
    });
    ASSERT_TRUE(h.script->wait_started("op.write_notes"));
    EXPECT_EQ(h.get("/status").body["state"], "running");
    EXPECT_EQ(h.post("/cancel", {{"run_id", kOtherRunId}}).body, Json({{"status", "cancel_requested"}}));
    h.script->release("op.write_notes");
    const auto written = writing.get();
    EXPECT_EQ(written.body["success"], false);
    EXPECT_EQ(written.body["writtenNoteIds"], Json::array());

    // The hold is free again and the next operation starts with the flag cleared.
    h.script->release("op.write_notes");
    EXPECT_EQ(h.post("/write-notes", operation_body()).body["success"], true);
    EXPECT_EQ(h.get("/status").body["state"], "idle");

    // An error escaping a runner is the server's 500, and the hold is given back first.
    h.script->on("op.open_return", Step::failing("adapter exploded"));
    const auto crashed = h.post("/open-return", operation_body());
    EXPECT_EQ(crashed.status, 500);
    EXPECT_EQ(crashed.body, Json({{"detail", "Internal Server Error"}}));
    EXPECT_EQ(h.post("/navigate", navigate_body()).status, 200);
}

TEST(Routes, AStrandedWorkerKeepsTheHoldUntilItReturns) {
    const lumenook::testing::TempFolder out_dir("lumenook-capture-out");
    RouteHarness h;
    test_support::LogCapture capture;
    h.script->on("op.capture_worker", Step::blocking());
    const auto reply = h.post("/drake/capture-1040", capture_body(out_dir.path()));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["reason"], "capture_failed");
    ASSERT_TRUE(h.script->wait_started("op.capture_worker"));

    const auto busy = h.post("/navigate", navigate_body());
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body["detail"], "Drake is busy: operation 'capture_1040' has been active for 0s");
    h.script->release("op.capture_worker");
    ASSERT_TRUE(h.wait_status("idle"));
    EXPECT_EQ(h.post("/navigate", navigate_body()).status, 200);

    // Nothing of the SSN, the names or the folder reaches the log.
    EXPECT_EQ(capture.matching(logging::Level::Info, "capture_1040: tax_year=2025").size(), 1u);
    for (const auto& record : capture.records()) {
        for (const char* secret : {"123-45-6789", "Jane", "Roe", "secret-folder", "run-token"}) {
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
        }
    }
}

TEST(Routes, DocumentsRoutesRunTheirAdapterUnderTheHold) {
    RouteHarness h;
    struct Case {
        std::string path;
        Json body;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"/documents/sync", {{"match_key", "Roe, Jane (6789)"}, {"tax_year", 2025}}, "documents.sync_client"},
        {"/documents/accounts/list", Json::object(), "documents.read_portal_accounts"},
        {"/documents/close", Json::object(), "documents.close_documents"},
        {"/documents/portals/sign-in", {{"platform", "drake_documents"}}, "documents.open_portals_sign_in"},
    };
    for (const auto& c : cases) {
        const int before = *h.fakes.created;
        const auto reply = h.post(c.path, c.body);
        EXPECT_EQ(reply.status, 200) << c.path;
        EXPECT_TRUE(reply.body.contains("success") && reply.body.contains("message")) << c.path;
        EXPECT_EQ(h.script->count(c.call), 1) << c.path;
        EXPECT_EQ(*h.fakes.created, before + 1) << "a fresh adapter for each request";
    }
    EXPECT_EQ(h.post("/documents/close", {{"platform", "drake_web"}}).body["detail"],
              "Platform 'drake_web' not supported by this sidecar");

    h.script->on("documents.close_documents", Step::blocking());
    auto closing = std::async(std::launch::async, [&] { return h.post("/documents/close", Json::object()); });
    ASSERT_TRUE(h.script->wait_started("documents.close_documents", 2));
    EXPECT_EQ(h.get("/status").body["state"], "running");
    EXPECT_EQ(h.post("/documents/sync", {{"match_key", "x"}}).body["detail"],
              "Drake is busy: operation 'documents_close' has been active for 0s");
    h.script->release("documents.close_documents");
    EXPECT_EQ(closing.get().status, 200);
}

TEST(Routes, PreflightPlatformsBudgetAndFailure) {
    RouteHarness h;
    EXPECT_EQ(h.post("/preflight", {{"platform", "drake_web"}}).body["detail"],
              "Platform 'drake_web' not supported by this sidecar");
    EXPECT_EQ(h.post("/preflight", {{"platform", "drake_documents"}}).body["detail"],
              "Platform 'drake_documents' does not support preflight checks");

    h.script->on("desktop.check_ready", Step::blocking());
    auto checking = std::async(std::launch::async, [&] { return h.post("/preflight", Json::object()); });
    ASSERT_TRUE(h.script->wait_started("desktop.check_ready"));
    ASSERT_TRUE(h.clock->wait_for_sleepers(2));  // the route's wait and the blocked check
    h.clock->advance(10s);
    const auto timed_out = checking.get();
    EXPECT_EQ(timed_out.status, 200);
    EXPECT_EQ(timed_out.body, Json::parse(R"({"ready":false,"drake_open":false,"return_open":false,
        "message":"Drake preflight timed out. Close any Drake dialogs and try again.","setup_available":false,
        "process_running":false})"));
    h.script->release("desktop.check_ready");

    h.script->on("desktop.check_ready", Step::failing("UIA gone"));
    const auto failed = h.post("/preflight", Json::object());
    EXPECT_EQ(failed.body["message"], "Drake preflight failed: UIA gone");
    EXPECT_EQ(failed.body["ready"], false);
}

TEST(Routes, ARunThatCannotStartLeavesNothingHeld) {
    RouteHarness h;
    h.start_failure = "back-end client could not be created";
    const auto reply = h.post("/run", run_context());
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(h.post("/run", run_context(kRunId, "drake_web")).body["detail"],
              "Platform 'drake_web' not supported by this sidecar");
    EXPECT_EQ(h.get("/status").body["state"], "idle");
    EXPECT_EQ(h.post("/navigate", navigate_body()).status, 200);
    h.start_failure.reset();
    EXPECT_EQ(h.post("/run", run_context()).body["message"], "Run accepted");
}

TEST(Routes, ResumeChecksInOrder) {
    RouteHarness h;
    auto worker = h.start_run();
    ASSERT_TRUE(worker);
    struct Case {
        std::string setup;
        std::string action;
        int status;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"running", "resume", 409, "Run is not paused"},
        {"identity", "resume", 409, "Identity mismatch requires use_current_return or switch_return"},
        {"return_setup", "skip", 409, "Skip needs a paused form to leave out"},
        {"field_write", "resume", 409, "Timed-out field write is still unwinding; try Resume again shortly"},
        {"dialog", "resume", 409, "Blocking dialog still open: data_entry_help"},
        {"scan_unanswered", "resume", 409, "Blocking dialog check did not complete; try Resume again shortly"},
        {"dialog", "skip", 200, ""},
        {"identity", "switch_return", 200, ""},
    };
    for (const auto& c : cases) {
        worker->set_state(c.setup == "running" ? "running" : "paused");
        worker->set_identity_pause(c.setup == "identity");
        worker->set_form(c.setup == "return_setup" ? "return_setup" : "W2", "W-2");
        h.script->with([&](auto& a) {
            a.pending_field_write = c.setup == "field_write";
            a.dialog = c.setup == "dialog" ? std::optional<automation::drake::dialogs::BlockingDialog>(
                                               automation::drake::dialogs::BlockingDialog{.rule_id = "data_entry_help"})
                                           : std::nullopt;
            a.live_scan = nullptr;
            if (c.setup == "scan_unanswered") a.live_scan = [] { return automation::drake::dialogs::DialogScan::unknown(); };
            return 0;
        });
        const auto reply = h.post("/resume", {{"run_id", kRunId}, {"action", c.action}});
        EXPECT_EQ(reply.status, c.status) << c.setup << "/" << c.action;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, Json({{"status", "resumed"}}));
        } else {
            EXPECT_EQ(reply.body["detail"], c.detail);
        }
    }
    EXPECT_EQ(worker->requests(), (std::vector<std::string>{"resume:skip", "resume:switch_return"}));
    EXPECT_EQ(h.post("/resume", {{"run_id", kOtherRunId}}).status, 404);
    // A skip does not scan Drake for a dialog.
    EXPECT_EQ(h.script->count("desktop.has_blocking_dialog"), 3);
}
