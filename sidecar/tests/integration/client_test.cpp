// The run back-end client against the stand-in back end over loopback.
#include "lumenook_desktop/server/client.hpp"

#include <gtest/gtest.h>

#include <map>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook_desktop::server::client {
namespace {

using lumenook::testing::FakeBackend;
using lumenook::testing::ScriptedAnswer;
using lumenook::testing::SidecarPaths;
using lumenook::testing::SidecarRun;
using nlohmann::json;

constexpr const char* RUN_ID = "7f1c2a4e-1b7d-4c8e-9a51-3f0e2d6b8c90";
constexpr const char* TOKEN = "run-token-abc";
constexpr const char* FORM_PATH = "/api/ext/quikpass/desktop/form/";
const std::string EVENTS_PATH = std::string("/api/desktop/runs/") + RUN_ID + "/events/";

json w2_form() {
    return json::parse(R"({
        "formCode": "W2", "formLabel": "Wages",
        "screen": {"navTarget": {"type": "automationId", "value": "W2"},
                   "fields": {"employee_ssn": {"locator": {"type": "automationId", "value": "txtSsn"}, "controlType": "Edit"},
                              "employee_name": {"locator": {"type": "automationId", "value": "txtName"}, "controlType": "Edit"}}},
        "fields": [{"mappingId": "employee_ssn", "value": "123-45-6789"},
                   {"mappingId": "employee_name", "value": "Jane Quill"}],
        "clientRef": {"ssn": "123456789", "lastName": "Quill"}
    })");
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        SidecarRun run;
        run.run_id = RUN_ID;
        run.token = TOKEN;
        run.revoke_token_on_result = false;  // these tests post events after a result
        run.job = json::parse(R"({"version": "1", "clientRef": {"ssn": "123-45-6789", "lastName": "Quill"},
            "startForm": "W2", "totalForms": 2,
            "createReturn": {"ssn": "123456789", "firstName": "Jane", "lastName": "Quill", "taxYear": 2025}})");
        run.forms = {w2_form(), json{{"formCode", "1099INT"},
                                     {"formLabel", "Interest"},
                                     {"screen", {{"navTarget", {{"type", "automationId"}, {"value", "INT"}}}}},
                                     {"clientRef", json::object()}}};
        run.screens["W2"] = {{"platform", "drake_desktop"}, {"formCode", "W2"}, {"formLabel", "Wages"},
                             {"screen", w2_form()["screen"]}};
        paths.add_run(run);
        backend.start();
        clock->set_auto_advance(true);
    }

    std::unique_ptr<BackendClient> make_client(std::string base_url = {}, std::string token = TOKEN) {
        return std::make_unique<BackendClient>(base_url.empty() ? backend.base_url() : base_url, token, RUN_ID,
                                               "drake_desktop", "client-1", 2025, http, clock,
                                               [this](std::string_view name) -> std::optional<std::string> {
                                                   const auto it = env.find(std::string(name));
                                                   if (it == env.end()) return std::nullopt;
                                                   return it->second;
                                               });
    }

    FakeBackend backend;
    SidecarPaths paths{backend};
    std::shared_ptr<lumenook::common::HttpClient> http = lumenook::common::make_http_client();
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::map<std::string, std::string> env;
};

TEST_F(ClientTest, RunCallsCarryTheTokenAndRunIdAndWalkTheFormQueue) {
    auto client = make_client(backend.base_url() + "//");  // trailing slashes change nothing
    const auto job = client->job_init();
    ASSERT_TRUE(job) << job.error().message;
    EXPECT_EQ(job->start_form, "W2");
    EXPECT_EQ(job->create_return->first_name, "Jane");

    const auto w2 = client->get_form("W2");
    ASSERT_TRUE(w2) << w2.error().message;
    EXPECT_EQ(w2->timestep_id, "ts-1");
    EXPECT_EQ(w2->fields.size(), 2u);

    contracts::LastResult done;
    done.form_code = "W2";
    done.fields_written = 2;
    const auto next = client->get_form(std::nullopt, done, std::nullopt, false);
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->form_code, "1099INT");
    EXPECT_FALSE(next->timestep_id);

    // The back end's "no form remains" answer stays readable for the caller.
    const auto end = client->get_form(std::nullopt, std::nullopt, std::nullopt, false, {"1099INT"});
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, BackendErrorKind::HttpStatus);
    EXPECT_EQ(end.error().status, 400);
    EXPECT_NE(end.error().body.find("No Drake desktop form remains"), std::string::npos);

    const auto screen = client->get_screen("W2");
    ASSERT_TRUE(screen) << screen.error().message;
    EXPECT_EQ(screen->screen.fields.size(), 2u);
    const auto rows = client->resolve_rows("W2", {{"d1", "Acme", std::nullopt, std::nullopt, {}, {}}}, {});
    ASSERT_TRUE(rows) << rows.error().message;

    for (const auto& r : backend.requests_to("/api/ext/quikpass/desktop/.*")) {
        EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + TOKEN);
        EXPECT_EQ(r.header("X-Run-Id"), RUN_ID);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(backend.count(FORM_PATH), 3u);
    ASSERT_EQ(paths.last_results(RUN_ID).size(), 1u);
    EXPECT_EQ(paths.last_results(RUN_ID)[0]["fieldsWritten"], 2);
    EXPECT_EQ(paths.finished_forms(RUN_ID), std::set<std::string>{"W2"});

    // A revoked token, and a token for another run, are refused.
    backend.revoke_token(TOKEN);
    const auto revoked = client->job_init();
    ASSERT_FALSE(revoked);
    EXPECT_EQ(revoked.error().status, 401);
    EXPECT_EQ(make_client({}, "someone-else")->job_init().error().status, 401);

    client->aclose();
    EXPECT_EQ(client->get_screen("W2").error().kind, BackendErrorKind::Closed);
}

TEST_F(ClientTest, EnvelopeAndValidationFailures) {
    struct Case {
        std::string body;
        BackendErrorKind kind;
        std::string message;
    };
    json no_label = w2_form();
    no_label.erase("formLabel");
    no_label["platform"] = "drake_desktop";
    const std::vector<Case> cases = {
        {R"({"content": null})", BackendErrorKind::Envelope, "Backend response missing content envelope"},
        {R"({"data": {}})", BackendErrorKind::Envelope, "Backend response missing content envelope"},
        {R"({"content": [1, 2]})", BackendErrorKind::Envelope, "Backend response content must be an object"},
        {R"({"content": "W2"})", BackendErrorKind::Envelope, "Backend response content must be an object"},
        {"<html>busy</html>", BackendErrorKind::InvalidAnswer, "Backend response is not JSON"},
        // Last-one-wins would let a second value past whatever read the first.
        {R"({"content": {"formCode": "W2", "formCode": "EVIL"}})", BackendErrorKind::InvalidAnswer,
         "Backend response is not JSON: duplicate key \"formCode\""},
        {R"({"content": {"fields": [{"mappingId": "m", "value": "PILOT", "value": "EVIL"}]}})",
         BackendErrorKind::InvalidAnswer, "Backend response is not JSON: duplicate key \"value\""},
        {R"({"content": {}, "content": {"formCode": "W2"}})", BackendErrorKind::InvalidAnswer,
         "Backend response is not JSON: duplicate key \"content\""},
        {lumenook::testing::envelope(no_label), BackendErrorKind::InvalidAnswer,
         "1 validation error for DesktopFormResponse: formLabel: Field required"},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        backend.fail_next(FORM_PATH, 1, ScriptedAnswer{200, c.body});
        const auto form = client->get_form("W2");
        ASSERT_FALSE(form);
        EXPECT_EQ(form.error().kind, c.kind);
        EXPECT_EQ(form.error().message.rfind(c.message, 0), 0u) << form.error().message;
    }
}

TEST_F(ClientTest, TerminalEventsAreRetriedAndOthersAreNot) {
    contracts::ProgressEvent progress;
    progress.run_id = RUN_ID;
    progress.form_code = "W2";
    contracts::PauseEvent pause;
    pause.run_id = RUN_ID;
    pause.rule_id = "prior_year";
    contracts::RunResult result;
    result.run_id = RUN_ID;
    result.state = "completed";

    struct Case {
        const char* name;
        contracts::RunEvent event;
        int failures;
        bool ok;
        std::size_t attempts;
        std::size_t stored;
        double waited_seconds;
    };
    const std::vector<Case> cases = {
        {"result lands on the third attempt", result, 2, true, 3, 1, 1.5},
        {"pause lands on the second attempt", pause, 1, true, 2, 1, 0.5},
        {"result never lands", result, 3, false, 3, 0, 1.5},
        {"progress is not retried and does not fail", progress, 1, true, 1, 0, 0.0},
    };
    auto client = make_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clear_requests();
        const auto stored_before = paths.events(RUN_ID).size();
        backend.fail_next(EVENTS_PATH, c.failures, ScriptedAnswer{503, R"({"detail":"busy"})"});
        const auto start = clock->now();
        const auto posted = client->post_event(c.event);
        EXPECT_EQ(static_cast<bool>(posted), c.ok);
        EXPECT_EQ(backend.count(EVENTS_PATH), c.attempts);
        EXPECT_EQ(paths.events(RUN_ID).size() - stored_before, c.stored);
        EXPECT_DOUBLE_EQ(std::chrono::duration<double>(clock->now() - start).count(), c.waited_seconds);
        backend.clear_scripts();
        if (!c.ok) {
            EXPECT_EQ(posted.error().kind, BackendErrorKind::TerminalEvent);
            EXPECT_EQ(posted.error().message, std::string("Failed to post terminal event RunResult for run ") + RUN_ID);
            ASSERT_TRUE(posted.error().cause);
            EXPECT_EQ(posted.error().cause->status, 503);
        }
    }
    const auto events = paths.events(RUN_ID);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event_type"], "RunResult");
    EXPECT_TRUE(events[0].contains("safe_to_advance"));
    EXPECT_EQ(events[1]["event_type"], "PauseEvent");
}

TEST_F(ClientTest, ScreenshotsGoToObjectStorageAndTheForm1040IsUploaded) {
    auto client = make_client();
    const auto slot = client->screenshot_slot({"ts-1", 1, "before"});
    ASSERT_TRUE(slot) << slot.error().message;
    ASSERT_TRUE(slot->enabled && slot->url);

    lumenook::common::HttpRequest put;
    put.method = "PUT";
    put.url = *slot->url;
    put.headers = {{"Content-Type", *slot->content_type}};
    put.body = "JPEGDATA";
    EXPECT_EQ(http->send(put)->status, 200);
    put.url = slot->url->substr(0, slot->url->find('?')) + "?signature=forged";
    EXPECT_EQ(http->send(put)->status, 403);
    const auto keys = paths.stored_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(paths.stored_object(keys[0])->data, "JPEGDATA");
    EXPECT_EQ(paths.stored_object(keys[0])->content_type, "image/jpeg");

    EXPECT_EQ(client->screenshot_slot({"ts-1", 0, "before"}).error().kind, BackendErrorKind::InvalidRequest);
    ASSERT_TRUE(client->record_screenshot({"ts-1", 1, "before", true, std::nullopt, clock->system_now()}));
    EXPECT_EQ(paths.screenshot_records(RUN_ID).at(0)["uploaded"], true);

    EXPECT_EQ(client->check_drake_1040_fresh(), false);
    ASSERT_TRUE(client->upload_drake_1040("%PDF-1.7 ..."));
    EXPECT_EQ(paths.drake_1040(RUN_ID), "%PDF-1.7 ...");
    EXPECT_EQ(client->check_drake_1040_fresh(), true);
    const auto upload = backend.requests_to("/api/ext/quikpass/desktop/drake-1040/").at(0);
    EXPECT_EQ(upload.header("X-Run-Id"), RUN_ID);
    EXPECT_EQ(upload.header("Content-Type").rfind("multipart/form-data", 0), 0u);
}

TEST_F(ClientTest, PayloadLogsNeverCarryTaxpayerIdentity) {
    struct Case {
        const char* switch_value;
        bool logged;
    };
    const std::vector<Case> cases = {{" TRUE ", true}, {"raw", true}, {"2", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switch_value ? c.switch_value : "(unset)");
        if (c.switch_value) env[std::string(PAYLOAD_LOG_ENV)] = c.switch_value;
        else env.erase(std::string(PAYLOAD_LOG_ENV));
        auto client = make_client();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(client->job_init());
        ASSERT_TRUE(client->get_form("W2"));
        contracts::PauseEvent pause;
        pause.run_id = RUN_ID;
        pause.rule_id = "ssn_check";
        pause.message_preview = "Return 123-45-6789 for QUILL, JANE is already open";
        ASSERT_TRUE(client->post_event(pause));
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(log.find("BackendClient payload request endpoint=/api/ext/quikpass/desktop/form/") != std::string::npos,
                  c.logged);
        EXPECT_EQ(log.find("BackendClient payload response endpoint=/api/ext/quikpass/desktop/job-init/ status=200") !=
                      std::string::npos,
                  c.logged);
        for (const char* secret : {"123-45-6789", "123456789", "Jane", "JANE", "Quill", "QUILL", TOKEN}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
        }
        if (c.logged) {
            EXPECT_NE(log.find("txtSsn"), std::string::npos);  // control ids stay readable
        }
    }
}

TEST(PayloadLogging, LimitAndRendering) {
    struct Case {
        std::optional<std::string> value;
        std::size_t limit;
        bool warns;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 20000, false}, {"", 20000, false}, {"10", 1000, false},
        {"5000", 5000, false},        {"abc", 20000, true}, {"-3", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        const EnvLookup env = [&](std::string_view) { return c.value; };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(payload_log_limit(env), c.limit);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("Invalid SIDECAR_LOG_PAYLOAD_MAX_CHARS='abc'; using default 20000") != std::string::npos,
                  c.warns);
    }

    const std::string long_text(1500, 'x');
    EXPECT_EQ(render_payload(std::string_view(long_text), 1000), std::string(1000, 'x') + "...<truncated 500 chars>");
    // Values are shown only under structural keys (ids, locators, states, counts, mapping ids), and
    // SSN-shaped runs are masked even there.
    const std::vector<std::pair<std::string, std::string>> rendered = {
        {R"({"b":1,"a":{"ssn":"111-22-3333","note":"id 111223333"}})", R"({"a":{"note":"***","ssn":"***"},"b":"***"})"},
        {R"({"spouseSsn":987654321,"spouse_ssn":"987-65-4321"})", R"({"spouseSsn":"***","spouse_ssn":"***"})"},
        {R"({"taxpayerName":"Jane Quill","clientName":"Quill","displayName":"J. Quill","message":"Jane Quill's W-2"})",
         R"({"clientName":"***","displayName":"***","message":"***","taxpayerName":"***"})"},
        {R"({"id":987654321,"sequence":3,"taxYear":2025,"formIndex":-1.5})",
         R"({"formIndex":-1.5,"id":"***-**-****","sequence":3,"taxYear":2025})"},
        {"{\"runId\":\"r 987.65.4321\",\"state\":\"s 987/65/4321\",\"kind\":\"k 987\u201365\u20134321\",\"phase\":\"p 987 65-4321\"}",
         R"({"kind":"k ***-**-****","phase":"p ***-**-****","runId":"r ***-**-****","state":"s ***-**-****"})"},
        {R"({"locator":{"type":"automationId","value":"txtSsn"},"value":"Quill","mappingId":"employee_name"})",
         R"({"locator":{"type":"automationId","value":"txtSsn"},"mappingId":"employee_name","value":"***"})"},
        // Only a locator in a locator's place shows its value: "type" beside a field's value is no locator.
        {R"({"fields":[{"mappingId":"taxpayer.last_name","type":"automationId","value":"Quill"}]})",
         R"({"fields":[{"mappingId":"taxpayer.last_name","type":"automationId","value":"***"}]})"},
        {R"({"type":"automationId","value":"Quill"})", R"({"type":"automationId","value":"***"})"},
        {R"({"nickname":{"type":"automationId","value":"Quill"}})", R"({"nickname":{"type":"automationId","value":"***"}})"},
        {R"({"locator":{"type":"automationId","value":"Quill","label":"Jane"}})",
         R"({"locator":{"label":"***","type":"automationId","value":"***"}})"},
        {R"({"navTarget":{"type":"automationId","value":"btnW2"},"recordList":{"grid":{"type":"automationId","value":"grdMain"},"detailOpen":{"type":"automationId","value":"btnOpen"}}})",
         R"({"navTarget":{"type":"automationId","value":"btnW2"},"recordList":{"detailOpen":{"type":"automationId","value":"btnOpen"},"grid":{"type":"automationId","value":"grdMain"}}})"},
        {R"({"sourceDataIds":["d1","d2"],"cells":["Quill","Jane"],"ok":true,"url":null})",
         R"({"cells":["***","***"],"ok":true,"sourceDataIds":["d1","d2"],"url":null})"},
        {R"([{"state":"ok","name":"Quill"},"Jane",5])", R"([{"name":"***","state":"ok"},"***","***"])"},
        // Text that is not JSON keeps everything but SSN-shaped runs.
        {"phone 5551234567, ssn 111 22 3333", "phone 5551234567, ssn ***-**-****"},
        {"ssn 111.22.3333, 111/22/3333, 111\u201322\u20133333, 111-22 3333, 1111-22-3333",
         "ssn ***-**-****, ***-**-****, ***-**-****, ***-**-****, 1111-22-3333"},
        // Nine digits however they are grouped, at most one separator between two of them.
        {"ssn 123-45-678 9, 1 2 3 4 5 6 7 8 9, 123 456 789, 12-3456789, 1 123-45-6789, 123--45-6789",
         "ssn ***-**-****, ***-**-****, ***-**-****, ***-**-****, 1 ***-**-****, 123--45-6789"},
    };
    for (const auto& [body, expected] : rendered) {
        EXPECT_EQ(render_payload(std::string_view(body), 1000), expected) << body;
    }
    const auto issue = contracts::to_wire(contracts::value_rejected("W2", "Last name", "Quill", "Too long"));
    EXPECT_EQ(render_payload(issue, 1000).find("Quill"), std::string::npos);
}

}  // namespace
}  // namespace lumenook_desktop::server::client
