#include "testing/fake_backend.hpp"

#include <gtest/gtest.h>

#include "common/http_client.hpp"

using lumenook::testing::FakeBackend;

TEST(FakeBackendCore, ScriptedFailuresThenTheRealRouteAndTheLog) {
    FakeBackend fb;
    fb.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        lumenook::testing::reply_json(res, 200, {{"content", req.body}});
    });
    fb.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        lumenook::testing::reply_json(res, 200, {{"content", "pong"}});
    });
    fb.start();
    fb.fail_next("/pi.*", 2, {503, "{}", "application/json"});
    auto client = lumenook::common::make_curl_http_client();
    const auto req = lumenook::common::json_request("GET", fb.base_url() + "/ping?x=1");
    EXPECT_EQ(client->send(req)->status, 503);
    EXPECT_EQ(client->send(req)->status, 503);
    const auto ok = client->send(req);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, R"({"content":"pong"})");
    ASSERT_EQ(fb.count("/ping"), 3u);
    EXPECT_EQ(fb.requests().front().query.at("x"), "1");

    // Bodies are recorded, also of requests answered by a script.
    fb.fail_next("/echo", 1, {500, "{}", "application/json"});
    EXPECT_EQ(client->send(lumenook::common::json_request("POST", fb.base_url() + "/echo", R"({"a":1})"))->status, 500);
    EXPECT_EQ(client->send(lumenook::common::json_request("POST", fb.base_url() + "/echo", R"({"a":2})"))->status, 200);
    const auto posts = fb.requests_to("/echo");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].json()["a"], 2);
}
