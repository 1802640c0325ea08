// The stand-in as the desktop program, its pages and its sidecar meet it: the sample practice's one
// account on every path family, the page origin's cross-origin rules, refresh rotation, a run created
// for a client served to the sidecar with that client's forms, and the state kept across a restart.
#include "testing/whole_backend.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <common/base64.hpp>

#include "stand_in_support.hpp"
#include "testing/state_file.hpp"

namespace lumenook::testing {
namespace {

using nlohmann::json;
using namespace stand_in_test;

class WholeBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto practice = read_practice(sample_practice_file());
        ASSERT_TRUE(practice) << practice.error();
        stand_in.add_practice(*practice);
        stand_in.core.allow_cross_origin(kHostPageOrigin);
        stand_in.core.start();
        caller.emplace(stand_in.core.port());
    }
    Caller& call() { return *caller; }

    std::shared_ptr<common::ManualClock> clock = std::make_shared<common::ManualClock>(std::chrono::system_clock::now());
    WholeBackend stand_in{clock};
    std::optional<Caller> caller;
};

TEST_F(WholeBackendTest, TheDesktopSignInIsGoodOnTheWebPathsToo) {
    const auto pair = call().sign_in();
    const std::string access = pair.value("access_token", "");
    EXPECT_EQ(pair["business_slug"], "north-office");

    const auto check = call().get("/api/auth/token/check/", access);
    ASSERT_EQ(check.status, 200) << check.body.dump();
    const auto& user = check.body["content"]["user"];
    EXPECT_EQ(user["email"], kSampleEmail);
    EXPECT_EQ(user["firstName"], "Pat");
    EXPECT_EQ(user["business"], (json{{"slug", "north-office"}, {"name", "North Office"}}));

    // Every family takes the same token: the host's, the page's and the upload road's paths.
    struct Case {
        const char* method;
        const char* path;
        json body;
        int status;
    };
    const Case cases[] = {
        {"GET", "/api/desktop/devices/health/", nullptr, 200},
        {"GET", "/api/feature-flag/user-flags/", nullptr, 200},
        {"GET", "/api/ext/home/briefing/", nullptr, 200},
        {"GET", "/api/ext/client-list/?tax_year=2025", nullptr, 200},
        {"GET", "/api/desktop/clients/?tax_year=2025&limit=25", nullptr, 200},
        {"GET", "/api/desktop/runs/active/", nullptr, 200},
        {"POST", "/api/desktop/devices/register/", json{{"device_id", kDevice}}, 201},
        {"POST", "/api/integrations/desktop/bootstrap/", json::object(), 200},
        {"POST", "/api/support/logs/", json{{"lines", json::array({"a line"})}}, 200},
        {"POST", "/api/desktop/runs/reset/", json{{"clientId", "c-1001"}, {"taxYear", 2025}}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = std::string(c.method) == "GET" ? call().get(c.path, access) : call().post(c.path, c.body, access);
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        const auto refused = std::string(c.method) == "GET" ? call().get(c.path, "not-a-token") : call().post(c.path, c.body, "not-a-token");
        EXPECT_EQ(refused.status, 401);
    }

    const auto web_list = call().get("/api/ext/client-list/?tax_year=2025", access).body["content"]["clients"];
    ASSERT_EQ(web_list.size(), 2u);
    EXPECT_EQ(web_list[1]["displayName"], "Peter Quill (with Schedule C)");
    EXPECT_FALSE(web_list[0].contains("run")) << "the practice's own members stay out of the list";
    const auto desktop_list = call().get("/api/desktop/clients/?limit=25", access).body["content"];
    EXPECT_EQ(desktop_list["clients"][0],
              (json{{"clientId", "c-1001"}, {"email", "peter.quill@example.com"}, {"firstName", "Peter"}, {"lastName", "Quill"}, {"status", "active"}}));
    EXPECT_EQ(desktop_list["availableTaxYears"], json::array({2025}));
    EXPECT_EQ(call().get("/api/feature-flag/user-flags/", access).body["content"]["flags"]["DOCUMENT_DROP_ENABLED"], true);
    EXPECT_EQ(call().get(kReleaseFeedPath).status, 204) << "no newer release";

    // An expired token is refused on both sides; the refreshed one is taken again.
    clock->advance(std::chrono::hours(2));
    EXPECT_EQ(call().get("/api/auth/token/check/", access).status, 401);
    EXPECT_EQ(call().get("/api/desktop/runs/active/", access).status, 401);
    const auto renewed = call().refresh(pair["refresh_token"]).body.value("access_token", "");
    EXPECT_EQ(call().get("/api/auth/token/check/", renewed).status, 200);
    EXPECT_EQ(call().get("/api/desktop/runs/active/", renewed).status, 200);
}

TEST_F(WholeBackendTest, OnlyTheHostsPageOriginMayCallAcrossOrigins) {
    auto& client = call().raw();
    const auto preflight = [&](const std::string& origin, httplib::Headers more = {}) {
        httplib::Headers headers = {{"Origin", origin}, {"Access-Control-Request-Method", "POST"},
                                    {"Access-Control-Request-Headers", "authorization,content-type,x-user-language"}};
        headers.insert(more.begin(), more.end());
        return client.Options("/api/support/logs/", headers);
    };
    const auto allowed = preflight(kHostPageOrigin);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 204);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), kHostPageOrigin);
    EXPECT_EQ(allowed->get_header_value("Vary"), "Origin");
    for (const char* header : {"Authorization", "Content-Type", "X-User-Language"})
        EXPECT_NE(allowed->get_header_value("Access-Control-Allow-Headers").find(header), std::string::npos) << header;
    EXPECT_NE(allowed->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
    // The page sends no cookies, so none are invited; a loopback address is let in only when asked.
    EXPECT_FALSE(allowed->has_header("Access-Control-Allow-Credentials"));
    EXPECT_FALSE(allowed->has_header("Access-Control-Allow-Private-Network"));
    const auto private_network = preflight(kHostPageOrigin, {{"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(private_network);
    EXPECT_EQ(private_network->get_header_value("Access-Control-Allow-Private-Network"), "true");

    // Exact match only: a look-alike, another scheme or port, the opaque origin and no origin at all.
    for (const char* other : {"https://elsewhere.example", "lumenook://app.elsewhere.example", "lumenook://ap", "LUMENOOK://APP",
                              "lumenook://app:8080", "http://127.0.0.1:5173", "null"}) {
        SCOPED_TRACE(other);
        const auto refused = preflight(other, {{"Access-Control-Request-Private-Network", "true"}});
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->status, 204);
        EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
        EXPECT_FALSE(refused->has_header("Access-Control-Allow-Private-Network"));
        const auto answer = client.Get("/api/auth/token/check/", {{"Origin", other}});
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_header("Access-Control-Allow-Origin"));
    }
    const auto no_origin = client.Get("/api/auth/token/check/");
    ASSERT_TRUE(no_origin);
    EXPECT_FALSE(no_origin->has_header("Access-Control-Allow-Origin"));

    // The page reads every answer, a refusal included.
    const auto access = call().sign_in().value("access_token", "");
    for (const auto& [token, status] : {std::pair{access, 200}, std::pair{std::string("not-a-token"), 401}}) {
        const auto answer = client.Get("/api/auth/token/check/", {{"Origin", kHostPageOrigin}, {"Authorization", "Bearer " + token}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), kHostPageOrigin);
    }
}

// The token a refresh used is retired. Asked again before its new pair is used (its answer was lost),
// it gives another new pair and the unused one is revoked: every refresh answers a pair of its own, and
// one pair of the sign-in is live at a time. Once the new pair is used, the retired token is refused.
TEST_F(WholeBackendTest, ARefreshTokenRotatesAndALostAnswerIsMadeGoodWithANewPair) {
    const auto first = call().sign_in();
    const std::string r1 = first["refresh_token"];
    const auto second = call().refresh(r1);
    ASSERT_EQ(second.status, 200);
    const std::string a2 = second.body["access_token"], r2 = second.body["refresh_token"];
    EXPECT_NE(r2, r1);
    EXPECT_NE(a2, first["access_token"]);

    const auto again = call().refresh(r1);
    ASSERT_EQ(again.status, 200);
    const std::string a3 = again.body["access_token"], r3 = again.body["refresh_token"];
    EXPECT_NE(r3, r2) << "a lost answer is made good with a pair of its own";
    EXPECT_NE(a3, a2);
    EXPECT_FALSE(stand_in.auth->is_live_refresh(r2)) << "the pair whose answer was lost is revoked";
    EXPECT_EQ(call().get("/api/auth/token/check/", a2).status, 401);
    EXPECT_EQ(call().refresh(r2).status, 401);
    EXPECT_EQ(call().refresh(r1, "another-device").status, 401);
    EXPECT_EQ(call().get("/api/auth/token/check/", a3).status, 200);
    EXPECT_EQ(call().refresh(r1).status, 401) << "the new pair is in use";

    const auto fourth = call().refresh(r3);
    ASSERT_EQ(fourth.status, 200);
    const std::string r4 = fourth.body["refresh_token"];
    const auto fourth_again = call().refresh(r3);
    ASSERT_EQ(fourth_again.status, 200);
    const std::string r5 = fourth_again.body["refresh_token"];
    EXPECT_NE(r5, r4);
    const auto sixth = call().refresh(r5);
    ASSERT_EQ(sixth.status, 200);
    EXPECT_EQ(call().refresh(r3).status, 401) << "its successor's refresh token was used";
    const auto sixth_again = call().refresh(r5);
    ASSERT_EQ(sixth_again.status, 200);
    EXPECT_NE(sixth_again.body["refresh_token"], sixth.body["refresh_token"]);

    // Signing out with a retired token ends the pair it was exchanged for.
    ASSERT_EQ(call().post("/api/desktop/auth/logout/", {{"refresh_token", r5}, {"device_id", kDevice}}).status, 200);
    EXPECT_EQ(call().refresh(sixth_again.body["refresh_token"]).status, 401);
    EXPECT_EQ(call().refresh(r5).status, 401);
    for (const auto& token : stand_in.auth->issued_tokens()) EXPECT_FALSE(stand_in.auth->is_live_refresh(token)) << token;
}

// A run the host creates for a client, accepted and with its token fetched, as the sidecar then
// reads it: the client's job and its forms in order, only the ones the create named when it named any.
TEST_F(WholeBackendTest, ARunCreatedForAClientIsServedToTheSidecarWithItsForms) {
    const auto access = call().sign_in().value("access_token", "");
    const auto start = [&](const std::string& client, const json& codes) {
        const auto created = call().post("/api/desktop/runs/", {{"clientId", client}, {"taxYear", 2025}, {"platform", "drake_desktop"},
                                                              {"runKind", "quikpass_fill"}, {"formCodes", codes}}, access);
        EXPECT_EQ(created.status, 201) << created.body.dump();
        const std::string run = created.body["content"]["runId"];
        EXPECT_EQ(call().post("/api/desktop/runs/" + run + "/accept/", {{"device_id", kDevice}}, access).status, 200);
        const auto token = call().post("/api/desktop/runs/" + run + "/token/", {{"device_id", kDevice}}, access);
        EXPECT_EQ(token.status, 200);
        return std::pair{run, token.body.value("automation_token", "")};
    };
    const auto sidecar_post = [&](const std::pair<std::string, std::string>& run, const char* path, json body) {
        const httplib::Headers headers = {{"Authorization", "Bearer " + run.second}, {"X-Run-Id", run.first}};
        const auto answer = call().raw().Post((std::string("/api/ext/quikpass/desktop/") + path).c_str(), headers, body.dump(), "application/json");
        return answer ? json::parse(answer->body, nullptr, false) : json();
    };
    const auto forms_served = [&](const std::pair<std::string, std::string>& run, const std::string& client) {
        const json scope = {{"platform", "drake_desktop"}, {"clientId", client}, {"taxYear", 2025}};
        std::vector<std::string> codes;
        json request = scope;
        for (int i = 0; i < 10; ++i) {
            const auto form = sidecar_post(run, "form/", request);
            if (!form.contains("content")) break;
            const std::string code = form["content"]["formCode"];
            codes.push_back(code);
            request = scope;
            request["lastResult"] = {{"formCode", code}, {"success", true}};
        }
        return std::pair{sidecar_post(run, "job-init/", scope)["content"], codes};
    };

    const auto [job, codes] = forms_served(start("c-1002", json::array()), "c-1002");
    EXPECT_EQ(job["clientRef"], (json{{"ssn", "123456789"}, {"lastName", "Quill"}}));
    EXPECT_EQ(job["totalForms"], 4);
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "W2", "2", "C"}));

    const auto [chosen_job, chosen] = forms_served(start("c-1001", json::array({"W2", "2"})), "c-1001");
    EXPECT_EQ(chosen, (std::vector<std::string>{"W2", "2"}));
    EXPECT_EQ(chosen_job["totalForms"], 2);
    EXPECT_EQ(chosen_job["startForm"], "W2");

    // A run's token serves its own client only; a screen lookup (a jump to a Drake screen) describes the
    // screen of the form with that code.
    const auto other = start("c-1001", json::array());
    EXPECT_TRUE(sidecar_post(other, "form/", {{"platform", "drake_desktop"}, {"clientId", "c-1002"}, {"taxYear", 2025}}).contains("detail"));
    const json lookup = {{"platform", "drake_desktop"}, {"clientId", "c-1001"}, {"taxYear", 2025}, {"formIndex", 1}};
    auto w2 = lookup;
    w2["screenCode"] = "W2";
    const auto screen = sidecar_post(other, "screen/", w2)["content"];
    EXPECT_EQ(screen["formIndex"], 1);
    EXPECT_EQ(screen["screen"]["navTarget"]["value"], "btnW2");
    auto unknown = lookup;
    unknown["screenCode"] = "8879";
    EXPECT_EQ(sidecar_post(other, "screen/", unknown)["detail"], "Unknown screen");
}

// What requests changed, written to the state file and read back by a fresh stand-in: the sign-in
// (its tokens, the device), a run (its state, what the sidecar sent, the next run's id), an upload's
// bytes and a ticket.
TEST_F(WholeBackendTest, TheStateFileCarriesWhatRequestsChangedIntoAFreshStandIn) {
    const ScratchFolder folder("state");
    const auto file = folder.path() / "stand-in.json";
    const auto pair = call().sign_in();
    const std::string access = pair["access_token"];
    ASSERT_EQ(call().post("/api/desktop/devices/register/", {{"device_id", kDevice}}, access).status, 201);
    const auto created = call().post("/api/desktop/runs/", {{"clientId", "c-1001"}, {"taxYear", 2025}, {"platform", "drake_desktop"},
                                                          {"runKind", "quikpass_fill"}}, access);
    const std::string run = created.body["content"]["runId"];
    ASSERT_EQ(call().post("/api/desktop/runs/" + run + "/accept/", {{"device_id", kDevice}}, access).status, 200);
    const std::string bytes = "%PDF-1.7 a W-2\n";
    const auto upload = call().post("/api/forms/document-drop/",
                                  {{"metadata", {{"idempotencyKey", "k-1"}, {"accountId", "7"}, {"logicalDocumentId", "doc-1"},
                                                 {"localBatchId", "b-1"}, {"deviceId", kDevice}, {"correlationId", "c-1"}}},
                                   {"destination", {{"clientId", "c-1001"}, {"taxYear", 2025}}},
                                   {"fileName", "w2.pdf"}, {"mimeType", "application/pdf"}, {"fileData", common::base64_encode(bytes)}},
                                  access);
    ASSERT_EQ(upload.status, 201) << upload.body.dump();
    ASSERT_EQ(call().raw().Post("/api/support/ticket/", {{"Authorization", "Bearer " + access}},
                              httplib::MultipartFormDataItems{{"message", "It froze", "", ""}})->status,
              201);

    ASSERT_TRUE(stand_in.save_state(file));
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds tokens and documents";
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".partial"));

    WholeBackend again(clock);
    again.add_practice(*read_practice(sample_practice_file()));
    const auto saved = read_state_file(file);
    ASSERT_TRUE(saved && *saved) << (saved ? "no file" : saved.error());
    ASSERT_TRUE(again.restore(**saved));
    again.core.start();
    Caller later(again.core.port());
    EXPECT_EQ(later.get("/api/auth/token/check/", access).status, 200);
    EXPECT_EQ(again.auth->registered_devices().size(), 1u);
    EXPECT_EQ(again.runs.run_state(run), "accepted");
    EXPECT_EQ(later.post("/api/desktop/runs/" + run + "/token/", {{"device_id", kDevice}}, access).body["automation_token"], "automation-" + run);
    const auto next = later.post("/api/desktop/runs/", {{"clientId", "c-1001"}, {"taxYear", 2025}, {"platform", "drake_desktop"},
                                                        {"runKind", "quikpass_fill"}}, access);
    EXPECT_NE(next.body["content"]["runId"], run) << "run ids go on where they stopped";
    ASSERT_EQ(again.document_drop.stored_uploads().size(), 1u);
    EXPECT_EQ(again.document_drop.stored_bytes(again.document_drop.stored_uploads()[0]), bytes);
    ASSERT_EQ(again.web.tickets().size(), 1u);
    EXPECT_EQ(again.web.tickets()[0].message, "It froze");
    EXPECT_EQ(later.refresh(pair["refresh_token"]).status, 200);

    // A document of another shape is refused whole, with the reason.
    for (const json& broken : {json{{"version", 99}}, json{{"version", 1}, {"auth", "sessions"}}, json::array()}) {
        WholeBackend fresh(clock);
        const auto restored = fresh.restore(broken);
        ASSERT_FALSE(restored) << broken.dump();
        EXPECT_FALSE(restored.error().empty());
    }
}

TEST(PracticeFile, ABrokenPracticeIsRefusedWithWhatIsWrong) {
    const ScratchFolder folder("practice");
    struct Case {
        const char* text;
        const char* names;
    };
    const Case cases[] = {
        {"not json", "is not JSON"},
        {R"({"clients": []})", "\"account\""},
        {R"({"account": {"email": "a@b", "password": "p", "userId": "1", "business": {"id": "b", "slug": "s"}}})", "\"name\""},
        {R"({"account": {"email": "a@b", "password": "p", "userId": "1", "business": {"id": "b", "slug": "s", "name": "n"}},
             "clients": [{"firstName": "A", "lastName": "B", "taxYear": 2025}]})", "\"id\""},
        {R"({"account": {"email": "a@b", "password": "p", "userId": "1", "business": {"id": "b", "slug": "s", "name": "n"}},
             "clients": [{"id": "c", "firstName": "A", "lastName": "B", "taxYear": 2025, "run": "missing.json"}]})", "missing.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto file = folder.path() / "practice.json";
        std::ofstream(file) << c.text;
        const auto practice = read_practice(file);
        ASSERT_FALSE(practice);
        EXPECT_NE(practice.error().find(c.names), std::string::npos) << practice.error();
        EXPECT_NE(practice.error().find(file.string()), std::string::npos) << practice.error();
    }
}

}  // namespace
}  // namespace lumenook::testing
