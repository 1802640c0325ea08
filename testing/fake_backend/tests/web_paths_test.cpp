#include "testing/web_paths.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace lumenook::testing {
namespace {

class WebPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        web.sign_in_web_user("tok", {{"id", 7}, {"email", "p@example.com"}});
        backend.start();
    }
    httplib::Headers bearer(const std::string& token = "tok") { return {{"Authorization", "Bearer " + token}}; }

    FakeBackend backend;
    WebPaths web{backend};
    httplib::Client http() { return httplib::Client("127.0.0.1", backend.port()); }
};

TEST_F(WebPathsTest, TheUserCheckAnswersOnlyTheSignedInToken) {
    auto c = http();
    auto ok = c.Get("/api/auth/token/check/", bearer());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(nlohmann::json::parse(ok->body)["content"]["user"]["email"], "p@example.com");
    for (const auto& headers : {httplib::Headers{}, bearer("other")}) {
        auto refused = c.Get("/api/auth/token/check/", headers);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
    }
    backend.revoke_token("tok");
    EXPECT_EQ(c.Get("/api/desktop/devices/health/", bearer())->status, 401);
}

TEST_F(WebPathsTest, ATicketKeepsItsFilesInOrder) {
    auto c = http();
    httplib::MultipartFormDataItems items = {
        {"message", "It froze", "", ""},
        {"system_info", R"({"platform":"desktop"})", "", ""},
        {"screenshots", "png-1", "mine.png", "image/png"},
        {"screenshots", "png-2", "desktop-screenshot.png", "image/png"},
        {"logs", "lines", "frontend.log", "text/plain"},
        {"logs", "more", "sidecar.log", "text/plain"},
    };
    auto res = c.Post("/api/support/ticket/", bearer(), items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    const auto tickets = web.tickets();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].message, "It froze");
    EXPECT_EQ(tickets[0].system_info["platform"], "desktop");
    std::vector<std::string> names;
    for (const auto& f : tickets[0].files) names.push_back(f.field + ":" + f.filename);
    EXPECT_EQ(names, (std::vector<std::string>{"screenshots:mine.png", "screenshots:desktop-screenshot.png",
                                               "logs:frontend.log", "logs:sidecar.log"}));
}

TEST_F(WebPathsTest, SupportPathsRefuseInTheirModes) {
    auto c = http();
    const std::string body = R"({"platform":"desktop","sessionId":"s","deviceId":null,"lines":["a"],"cursor":{}})";
    struct Case {
        SupportMode mode;
        int status;
    };
    for (const auto& m : {Case{SupportMode::Unauthorized, 401}, Case{SupportMode::Forbidden, 403},
                          Case{SupportMode::Unavailable, 503}, Case{SupportMode::Accept, 200}}) {
        web.set_logs_mode(m.mode);
        EXPECT_EQ(c.Post("/api/support/logs/", bearer(), body, "application/json")->status, m.status);
    }
    EXPECT_EQ(web.log_uploads().size(), 1u);
}

TEST_F(WebPathsTest, TheClientListSearchesFiltersAndPages) {
    web.add_client({{"id", "c1"}, {"firstName", "Alex"}, {"lastName", "Rivera"}, {"taxYear", 2025}});
    web.add_client({{"id", "c2"}, {"firstName", "Sam"}, {"lastName", "Okafor"}, {"taxYear", 2025}});
    web.add_client({{"id", "c3"}, {"firstName", "Ana"}, {"lastName", "Alvarez"}, {"taxYear", 2024}});
    auto c = http();
    auto ids = [&](const std::string& query) {
        const auto answer = nlohmann::json::parse(c.Get("/api/ext/client-list/?" + query, bearer())->body)["content"];
        std::vector<std::string> out;
        for (const auto& client : answer["clients"]) out.push_back(client["id"]);
        return std::pair{out, answer["pagination"]["hasNext"].get<bool>()};
    };
    EXPECT_EQ(ids("search=rIVE").first, (std::vector<std::string>{"c1"}));
    EXPECT_EQ(ids("client_ids=c3,c2&tax_year=2025").first, (std::vector<std::string>{"c2"}));
    EXPECT_EQ(ids("limit=2&page=1"), std::pair(std::vector<std::string>{"c1", "c2"}, true));
    EXPECT_EQ(ids("limit=2&page=2"), std::pair(std::vector<std::string>{"c3"}, false));
}

}  // namespace
}  // namespace lumenook::testing
