// The stand-in's Document Drop paths as a client meets them: the checks before anything is done, the
// session state machine, the upload refusals, idempotency and the seeded server errors.
#include "testing/document_drop_paths.hpp"

#include <gtest/gtest.h>

#include <common/base64.hpp>
#include <common/clock.hpp>

namespace {

namespace fake = lumenook::testing;
using nlohmann::json;
using fake::DocumentDropEndpoint;

constexpr const char* kEmail = "preparer@example.com";

struct Stand {
    std::shared_ptr<lumenook::common::ManualClock> clock =
        std::make_shared<lumenook::common::ManualClock>(lumenook::common::SystemTime(std::chrono::seconds(1'800'000'000)));
    fake::FakeBackend backend;
    std::shared_ptr<fake::AuthPaths> auth = std::make_shared<fake::AuthPaths>(clock);
    std::unique_ptr<fake::DocumentDropPaths> drop;
    std::string token;
    std::unique_ptr<httplib::Client> client;

    Stand() {
        auth->add_user({kEmail, "pw", "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
        fake::register_auth_paths(backend, auth);
        drop = std::make_unique<fake::DocumentDropPaths>(backend, auth);
        backend.start();
        token = auth->issue_pair(kEmail).access;
        client = std::make_unique<httplib::Client>("127.0.0.1", backend.port());
        // The too-large case sends a 42 MB body that the stand-in parses and decodes before it can answer;
        // on a loaded two-core machine that takes longer than the client's five-second default.
        client->set_read_timeout(std::chrono::seconds(60));
        client->set_write_timeout(std::chrono::seconds(60));
    }
    ~Stand() {
        backend.stop();
        drop.reset();
    }

    httplib::Headers bearer() const { return {{"Authorization", "Bearer " + token}}; }
    // status and parsed body
    std::pair<int, json> post(const std::string& path, const json& body, const std::string& type = "application/json") {
        return post_text(path, body.dump(), type);
    }
    std::pair<int, json> post_text(const std::string& path, const std::string& body,
                                   const std::string& type = "application/json") {
        auto res = client->Post(path, bearer(), body, type);
        if (!res) return {0, json()};
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    std::pair<int, json> get(const std::string& path) {
        auto res = client->Get(path, bearer());
        if (!res) return {0, json()};
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    std::string create_session(const std::string& key = "create-session:b1") {
        return post("/api/ext/sessions/", {{"clientInfo", json::object()}, {"metadata", meta(key)}})
            .second["content"]["sessionId"];
    }
    static json meta(const std::string& key, const std::string& file = "") {
        json m = {{"accountId", "user-1"}, {"businessId", "biz-1"}, {"idempotencyKey", key},
                  {"localBatchId", "b1"}, {"deviceId", "d1"}, {"correlationId", "c1"}};
        if (!file.empty()) m["logicalDocumentId"] = file;
        return m;
    }
    static json upload(const std::string& bytes, const std::string& key = "upload:b1:f1") {
        return {{"fileData", lumenook::common::base64_encode(bytes)}, {"fileName", "w2.pdf"},
                {"fileSize", bytes.size()}, {"fileType", "application/pdf"}, {"metadata", meta(key, "f1")}};
    }
};

TEST(FakeDocumentDrop, RequestsAreCheckedBeforeAnythingIsDone) {
    Stand s;
    const json body = {{"clientInfo", json::object()}, {"metadata", Stand::meta("k")}};
    EXPECT_EQ(s.client->Post("/api/ext/sessions/", body.dump(), "application/json")->status, 401);
    s.backend.revoke_token(s.token);
    EXPECT_EQ(s.post("/api/ext/sessions/", body).first, 401);
    s.token = s.auth->issue_pair(kEmail).access;
    EXPECT_EQ(s.post("/api/ext/sessions/", body, "text/plain").first, 415);
    EXPECT_EQ(s.post_text("/api/ext/sessions/", "not json").first, 400);
    EXPECT_EQ(s.post("/api/ext/sessions/", {{"metadata", {{"accountId", "user-1"}}}}).first, 400);
    // Every request was recorded as it came, refused ones included.
    const auto received = s.drop->received(DocumentDropEndpoint::CreateSession);
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].body, body.dump());
    EXPECT_EQ(received[3].body, "not json");
}

TEST(FakeDocumentDrop, SessionsAreAStateMachineAndUploadsLandInTheObjectStore) {
    Stand s;
    EXPECT_EQ(s.post("/api/ext/sessions/00000000-0000-4000-8000-000000000000/upload/", Stand::upload("%PDF")).first, 404);
    const std::string session = s.create_session();
    auto [status, reply] = s.post("/api/ext/sessions/" + session + "/upload/", Stand::upload("%PDF-1.4 w2"));
    ASSERT_EQ(status, 201);
    const json ack = reply["content"]["uploadAcknowledgement"];
    EXPECT_EQ(ack["logicalDocumentId"], "f1");
    const auto object = s.backend.stored_object(ack["storedDocuments"][0]["s3Key"]);
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(object->data, "%PDF-1.4 w2");

    auto [finalized, final_reply] = s.post("/api/ext/sessions/" + session + "/finalize/", {{"metadata", Stand::meta("finalize:b1")}});
    ASSERT_EQ(finalized, 200);
    EXPECT_TRUE(final_reply["content"]["finalizeAcknowledgement"]["finalizedAt"].is_string());
    EXPECT_EQ(s.post("/api/ext/sessions/" + session + "/upload/", Stand::upload("%PDF 2", "upload:b1:f2")).first, 409);
    auto [read, content] = s.get("/api/ext/sessions/" + session + "/");
    ASSERT_EQ(read, 200);
    EXPECT_EQ(content["content"]["status"], "completed");
    EXPECT_EQ(content["content"]["finalClientId"], final_reply["content"]["clientId"]);
    EXPECT_EQ(content["content"]["logicalUploads"].size(), 1u);

    // Existing client: unknown until something arrived, then its uploads.
    const std::string status_path = "/api/forms/document-drop/b1/?deviceId=d1&correlationId=c1";
    EXPECT_EQ(s.get(status_path).first, 404);
    json existing = Stand::upload("%PDF scan", "upload:b1:f9");
    existing.erase("fileType");
    existing["mimeType"] = "application/pdf";
    existing["userType"] = "taxClient";
    existing["destination"] = {{"clientId", "c-101"}, {"mode", "existing_client"}, {"taxYear", 2025}};
    EXPECT_EQ(s.post("/api/forms/document-drop/", existing).first, 201);
    auto [known, batch] = s.get(status_path);
    ASSERT_EQ(known, 200);
    EXPECT_EQ(batch["content"]["clientId"], "c-101");
    EXPECT_EQ(batch["content"]["taxYear"], 2025);
    EXPECT_EQ(batch["content"]["logicalUploads"].size(), 1u);
    EXPECT_EQ(s.drop->stored_uploads().size(), 2u);
}

TEST(FakeDocumentDrop, UploadsAreRefusedLikeTheRealService) {
    Stand s;
    const std::string session = s.create_session();
    const std::string encrypted = "%PDF-1.7 /Encrypt 12 0 R";
    struct Case {
        std::string name;
        json body;
        std::string error_type;
    };
    json wrong_sum = Stand::upload("%PDF");
    wrong_sum["metadata"]["checksumSha256"] = std::string(64, '0');
    json wrong_password = Stand::upload(encrypted);
    wrong_password["password"] = "guess";
    const Case cases[] = {
        {"empty", Stand::upload(""), "empty_file"},
        {"too large", Stand::upload(std::string(31'457'281, 'x')), "file_too_large"},
        {"checksum", wrong_sum, "checksum_mismatch"},
        {"no password", Stand::upload(encrypted), "password_required"},
        {"wrong password", wrong_password, "password_incorrect"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto [status, reply] = s.post("/api/ext/sessions/" + session + "/upload/", tc.body);
        EXPECT_EQ(status, 422);
        EXPECT_EQ(reply["content"]["errorType"], tc.error_type);
    }
    // A refusal is not remembered: the corrected upload under the same key is carried out.
    json right_password = Stand::upload(encrypted);
    right_password["password"] = "open-sesame";
    EXPECT_EQ(s.post("/api/ext/sessions/" + session + "/upload/", right_password).first, 201);
    s.drop->reject_next_upload("corrupt_file");
    auto [refused, reply] = s.post("/api/ext/sessions/" + session + "/upload/", Stand::upload("%PDF", "upload:b1:f3"));
    EXPECT_EQ(refused, 422);
    EXPECT_EQ(reply["content"]["errorType"], "corrupt_file");
    EXPECT_EQ(s.drop->stored_uploads().size(), 1u);
}

TEST(FakeDocumentDrop, ARepeatedKeyGetsTheFirstAnswerAndAnotherBodyA409) {
    Stand s;
    const std::string session = s.create_session();
    const std::string path = "/api/ext/sessions/" + session + "/upload/";
    const json body = Stand::upload("%PDF-1.4 w2");
    auto first = s.post(path, body);
    auto again = s.post(path, body);
    EXPECT_EQ(first.first, 201);
    EXPECT_EQ(again, first);
    EXPECT_EQ(s.drop->stored_uploads().size(), 1u);
    auto other = s.post(path, Stand::upload("%PDF-1.4 other"));
    EXPECT_EQ(other.first, 409);
    EXPECT_EQ(other.second["content"]["errorType"], "idempotency_conflict");
    // The same session create under its key answers the same session.
    EXPECT_EQ(s.create_session(), session);
}

TEST(FakeDocumentDrop, FaultsBeforeAndAfterTheWork) {
    Stand s;
    const std::string session = s.create_session();
    const std::string path = "/api/ext/sessions/" + session + "/upload/";
    s.drop->inject(DocumentDropEndpoint::UploadDocument, fake::DocumentDropFault::ServerError, 2, 502);
    EXPECT_EQ(s.post(path, Stand::upload("%PDF")).first, 502);
    EXPECT_EQ(s.post(path, Stand::upload("%PDF")).first, 502);
    EXPECT_TRUE(s.drop->stored_uploads().empty());
    s.drop->inject(DocumentDropEndpoint::UploadDocument, fake::DocumentDropFault::CloseConnection);
    EXPECT_EQ(s.post(path, Stand::upload("%PDF")).first, 0);  // no answer
    EXPECT_EQ(s.drop->stored_uploads().size(), 1u);
    s.drop->inject(DocumentDropEndpoint::UploadDocument, fake::DocumentDropFault::NonJsonBody);
    auto html = s.client->Post(path, s.bearer(), Stand::upload("%PDF").dump(), "application/json");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->get_header_value("Content-Type"), "text/html");
    s.drop->inject(DocumentDropEndpoint::UploadDocument, fake::DocumentDropFault::StringBody);
    EXPECT_EQ(s.post(path, Stand::upload("%PDF")).second, json("accepted"));
    EXPECT_EQ(s.drop->stored_uploads().size(), 1u);

    // Seeded errors repeat with their seed.
    const auto run = [](std::uint32_t seed) {
        Stand t;
        t.drop->seed_server_errors(seed, 0.5);
        std::string pattern;
        for (int i = 0; i < 16; ++i) pattern += t.get("/api/ext/sessions/x/").first == 503 ? 'E' : '.';
        return pattern;
    };
    const auto once = run(7);
    EXPECT_EQ(run(7), once);
    EXPECT_NE(once.find('E'), std::string::npos);
    EXPECT_NE(once.find('.'), std::string::npos);
}

}  // namespace
