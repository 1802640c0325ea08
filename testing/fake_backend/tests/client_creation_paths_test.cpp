#include "testing/client_creation_paths.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace lumenook::testing {
namespace {

class ClientCreationPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        web.sign_in_web_user("tok", {{"id", 7}, {"email", "p@example.com"}});
        backend.start();
    }
    httplib::Headers bearer() { return {{"Authorization", "Bearer tok"}}; }
    nlohmann::json content(const httplib::Result& res) { return nlohmann::json::parse(res->body)["content"]; }
    httplib::Result stage(const std::string& name) {
        return http().Post("/api/client-creation/uploads/", bearer(), httplib::MultipartFormDataItems{{"file", "bytes", name, "application/pdf"}});
    }

    FakeBackend backend;
    WebPaths web{backend};
    ClientCreationPaths paths{backend, web};
    httplib::Client http() { return httplib::Client("127.0.0.1", backend.port()); }
};

TEST_F(ClientCreationPathsTest, ASessionSwitchesTheSourceOnAndOffInTheBootstrap) {
    auto c = http();
    EXPECT_EQ(c.Post("/api/integrations/desktop/bootstrap/")->status, 401);
    EXPECT_FALSE(content(c.Post("/api/integrations/desktop/bootstrap/", bearer(), "", "application/json"))["accounts"][0]["connected"]);
    EXPECT_EQ(c.Post("/api/integrations/drake-documents/session/", bearer(), "{}", "application/json")->status, 200);
    const auto on = content(c.Post("/api/integrations/desktop/bootstrap/", bearer(), "", "application/json"))["accounts"][0];
    EXPECT_EQ(on["source"], "Drake Documents");
    EXPECT_TRUE(on["connected"]);
    EXPECT_EQ(c.Delete("/api/integrations/drake-documents/session/", bearer())->status, 200);
    EXPECT_TRUE(paths.connected_sources().empty());
    EXPECT_EQ(c.Post("/api/integrations/elsewhere/session/", bearer(), "{}", "application/json")->status, 404);
}

TEST_F(ClientCreationPathsTest, StagingAnswersAsScriptedPerFileName) {
    paths.set_upload_outcome("bad.pdf", UploadOutcome::Failed);
    paths.set_upload_outcome("half.pdf", UploadOutcome::SomeFailed);
    struct Case { std::string name; std::vector<std::string> statuses; };
    for (const auto& [name, statuses] : std::vector<Case>{{"ok.pdf", {"stored"}}, {"bad.pdf", {"failed"}}, {"half.pdf", {"stored", "failed"}}}) {
        auto res = stage(name);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 201) << res->body;
        const auto answer = content(res);
        std::vector<std::string> seen;
        for (const auto& entry : answer["uploads"]) seen.push_back(entry["status"]);
        EXPECT_EQ(seen, statuses) << name;
    }
    ASSERT_EQ(paths.uploads().size(), 2u);
    EXPECT_EQ(paths.uploads()[1].filename, "half.pdf");
    EXPECT_EQ(http().Post("/api/client-creation/uploads/", bearer(), "{}", "application/json")->status, 400);
}

TEST_F(ClientCreationPathsTest, ABatchEndsOnItsSecondFollowUpAndArchivesItsSubmissions) {
    auto c = http();
    const nlohmann::json request = {
        {"taxYear", 2025}, {"pipeline", "standard"}, {"invites", {{"clientIds", nlohmann::json::array()}, {"emails", nlohmann::json::array()}}},
        {"items", {{{"itemId", "submission:a"}, {"destination", {{"kind", "new"}}},
                    {"sources", {{{"kind", "submission"}, {"source", "drakeDocuments"}, {"submissionId", "DOE, JANE|1234"}}}}}}}};
    EXPECT_EQ(c.Post("/api/client-creation/batches/", bearer(), R"({"taxYear":2025})", "application/json")->status, 400);
    const auto submitted = content(c.Post("/api/client-creation/batches/", bearer(), request.dump(), "application/json"));
    const std::string id = submitted["batchId"];
    EXPECT_EQ(submitted["items"][0]["status"], "pending");
    EXPECT_EQ(content(c.Get("/api/client-creation/batches/" + id + "/", bearer()))["status"], "running");
    const auto done = content(c.Get("/api/client-creation/batches/" + id + "/", bearer()));
    EXPECT_EQ(done["status"], "completed");
    EXPECT_EQ(done["items"][0]["status"], "succeeded");
    EXPECT_EQ(content(c.Get("/api/integrations/drake-documents/submissions/archive/", bearer()))["importIds"],
              nlohmann::json::array({"DOE, JANE|1234"}));

    paths.set_batches_never_end(true);
    const std::string endless = content(c.Post("/api/client-creation/batches/", bearer(), request.dump(), "application/json"))["batchId"];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(content(c.Get("/api/client-creation/batches/" + endless + "/", bearer()))["status"], "running");
    EXPECT_EQ(c.Get("/api/client-creation/batches/none/", bearer())->status, 404);
}

}  // namespace
}  // namespace lumenook::testing
