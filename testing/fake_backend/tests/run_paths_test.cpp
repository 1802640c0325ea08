// The host's run paths of the stand-in back end: the access check, the token of a known run, the
// offer queue and a scripted resume refusal.
#include "testing/run_paths.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/http_client.hpp"

namespace {

using namespace lumenook::testing;
using nlohmann::json;

constexpr const char* kRun = "/api/desktop/runs/6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b/";

TEST(FakeRunPaths, AnswerTheHostsRunCalls) {
    FakeBackend backend;
    auto auth = std::make_shared<AuthPaths>(lumenook::common::real_clock());
    auth->add_user({"p@example.com", "pw", "u-1", {{"b-1", "acme", "Acme"}}, true});
    register_auth_paths(backend, auth);
    SidecarPaths sidecar(backend);
    SidecarRun known;
    known.run_id = "6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
    known.token = "automation-1";
    sidecar.add_run(known);
    RunPaths runs(backend, auth, sidecar);
    backend.start();
    const auto access = auth->issue_pair("p@example.com").access;
    auto client = lumenook::common::make_curl_http_client();
    const auto post = [&](const std::string& path, const json& body, const std::string& token) {
        auto request = lumenook::common::json_request("POST", backend.base_url() + path, body.dump());
        request.headers.emplace_back("Authorization", "Bearer " + token);
        return *client->send(request);
    };

    EXPECT_EQ(post(std::string(kRun) + "accept/", {{"device_id", "d"}}, "not-a-token").status, 401);
    EXPECT_EQ(post(std::string(kRun) + "accept/", {{"device_id", "d"}}, access).status, 200);
    EXPECT_EQ(runs.run_state(known.run_id), "accepted");
    const auto token = post(std::string(kRun) + "token/", {{"device_id", "d"}}, access);
    EXPECT_EQ(json::parse(token.body)["automation_token"], "automation-1");
    EXPECT_EQ(post("/api/desktop/runs/00000000-0000-4000-8000-000000000000/token/", {{"device_id", "d"}}, access).status, 404);

    runs.refuse_resume(409, {{"detail", "Run is not paused"}});
    const auto refused = post(std::string(kRun) + "resume/", {{"action", "resume"}}, access);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(json::parse(refused.body)["detail"], "Run is not paused");
    EXPECT_EQ(post(std::string(kRun) + "resume/", {{"action", "resume"}}, access).status, 200);
    EXPECT_EQ(runs.run_state(known.run_id), "running");
    EXPECT_EQ(runs.bodies(".*/resume/").size(), 2u);

    runs.queue_offer({{"run_id", known.run_id}});
    auto next = lumenook::common::json_request("GET", backend.base_url() + "/api/desktop/runs/next/");
    next.headers.emplace_back("Authorization", "Bearer " + access);
    EXPECT_EQ(json::parse(client->send(next)->body)["run"]["run_id"], known.run_id);
    EXPECT_TRUE(json::parse(client->send(next)->body)["run"].is_null());
}

}  // namespace
