#include "testing/fake_backend.hpp"

#include <gtest/gtest.h>

#include "common/http_client.hpp"

using lumenook::testing::FakeBackend;

TEST(FakeBackendCore, ScriptedFailuresThenTheRealRouteAndTheLog) {
    FakeBackend fb;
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
}
