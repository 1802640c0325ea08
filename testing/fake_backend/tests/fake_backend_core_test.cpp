#include "testing/fake_backend.hpp"

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include <filesystem>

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

// Over HTTPS with a certificate made here, as a browser page of another origin meets it: the
// preflight of a request with an Authorization header is answered, and so is the request itself,
// also when a route refuses it; another origin gets no cross-origin headers.
TEST(FakeBackendCore, ServesHttpsAndAnswersOneOriginsPreflights) {
    const lumenook::testing::TempFolder folder("lumenook-fake-tls");
    const auto tls = lumenook::testing::write_test_certificate(folder.path(), "api.example.test");
    FakeBackend fb(tls);
    fb.server().Get("/ping", [&fb](const httplib::Request& req, httplib::Response& res) {
        if (fb.check_bearer(req, res, "tok")) lumenook::testing::reply_json(res, 200, {{"content", "pong"}});
    });
    fb.allow_cross_origin("lumenook://app");
    fb.start();
    ASSERT_EQ(fb.base_url(), "https://127.0.0.1:" + std::to_string(fb.port()));

    httplib::SSLClient client("127.0.0.1", fb.port());
    client.set_ca_cert_path(tls.certificate_file.c_str());
    client.enable_server_certificate_verification(true);
    const httplib::Headers preflight = {{"Origin", "lumenook://app"}, {"Access-Control-Request-Method", "GET"},
                                        {"Access-Control-Request-Headers", "authorization,x-user-language"}};
    const auto options = client.Options("/ping", preflight);
    ASSERT_TRUE(options) << httplib::to_string(options.error());
    EXPECT_EQ(options->status, 204);
    EXPECT_EQ(options->get_header_value("Access-Control-Allow-Origin"), "lumenook://app");
    EXPECT_NE(options->get_header_value("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);

    for (const auto& [token, status] : {std::pair{"tok", 200}, std::pair{"other", 401}}) {
        const auto get = client.Get("/ping", {{"Origin", "lumenook://app"}, {"Authorization", std::string("Bearer ") + token}});
        ASSERT_TRUE(get);
        EXPECT_EQ(get->status, status);
        EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), "lumenook://app") << token;
    }

    const auto elsewhere = client.Options("/ping", {{"Origin", "https://elsewhere.example"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere->has_header("Access-Control-Allow-Origin"));
    EXPECT_NE(elsewhere->status, 204);
}
