// The Document Drop back-end client against the stand-in back end on 127.0.0.1: what goes on the wire,
// how answers and failures come back, and the one refresh after a 401.
#include <gtest/gtest.h>

#include <common/base64.hpp>
#include <testing/document_drop_paths.hpp>

#include "auth_fixture.hpp"
#include "commands/http.hpp"
#include "document_drop/sync/backend_client.hpp"

namespace backend_client_test {

using namespace auth_test;
using namespace std::chrono_literals;
namespace sync = lib::document_drop::sync;
using lib::document_drop::Json;
using lib::document_drop::Uuid;
using fake::DocumentDropEndpoint;
using fake::DocumentDropFault;

const Uuid kBatch = *Uuid::parse("aaaaaaaa-1111-4111-8111-111111111111");
const Uuid kCorrelation = *Uuid::parse("bbbbbbbb-2222-4222-8222-222222222222");
const Uuid kDevice = *Uuid::parse("cccccccc-3333-4333-8333-333333333333");
const Uuid kOperation = *Uuid::parse("dddddddd-4444-4444-8444-444444444444");
const Uuid kFile = *Uuid::parse("eeeeeeee-5555-4555-8555-555555555555");

sync::UploadMetadata metadata(std::string key = "create-session:aaaaaaaa-1111-4111-8111-111111111111") {
    return {"user-1", "biz-1", kCorrelation, kDevice, kBatch, kOperation, std::move(key), std::nullopt, std::nullopt};
}

class DocumentDropBackendClient : public AuthSessionTest {
protected:
    void SetUp() override {
        AuthSessionTest::SetUp();
        ASSERT_TRUE(login().has_value());
    }

    // A client whose requests give up quickly, so a held answer costs a test half a second.
    sync::HttpDocumentDropBackend client(std::chrono::milliseconds total = 5000ms) {
        sync::TransferOptions options;
        options.timeouts.total_base = total;
        return sync::HttpDocumentDropBackend(*app, lib::commands::http::document_drop_backend_transport(*app), options);
    }

    Uuid session(sync::DocumentDropBackend& api) {
        auto created = api.create_upload_session(metadata());
        EXPECT_TRUE(created.has_value());
        return *Uuid::parse(created->body["content"]["sessionId"].get<std::string>());
    }

    sync::SessionDocumentUpload upload(const Uuid& session_id, const std::string& bytes) {
        auto m = metadata("upload:aaaaaaaa-1111-4111-8111-111111111111:eeeeeeee-5555-4555-8555-555555555555");
        m.logical_document_id = kFile;
        return {session_id, "w2.pdf", std::nullopt, bytes.size(), lumenook::common::base64_encode(bytes), m,
                std::nullopt};
    }

    std::unique_ptr<fake::DocumentDropPaths> drop = std::make_unique<fake::DocumentDropPaths>(backend, paths);
};

TEST_F(DocumentDropBackendClient, RequestsGoOnTheWireByteForByte) {
    auto api = client();
    const Uuid session_id = session(api);
    auto file = upload(session_id, "%PDF-1.4 w2");
    ASSERT_TRUE(api.upload_session_document(file).has_value());
    ASSERT_TRUE(api.finalize_upload_session(session_id, metadata("finalize:x")).has_value());
    ASSERT_TRUE(api.get_upload_session(session_id).has_value());
    auto existing_meta = file.metadata;
    existing_meta.idempotency_key = "upload:existing";
    auto existing = sync::ExistingClientDocumentUpload{existing_meta, "c-101",      2025, "scan.jpg", "taxClient",
                                                       file.file_data, "image/jpeg", "pw"};
    ASSERT_TRUE(api.upload_existing_client_document(existing).has_value());
    ASSERT_TRUE(api.get_existing_client_upload_status(kBatch, metadata()).has_value());

    const auto sent = drop->received();
    ASSERT_EQ(sent.size(), 6u);
    const auto meta_for = [](const std::string& key, bool file) {
        return R"({"accountId":"user-1","businessId":"biz-1","correlationId":"bbbbbbbb-2222-4222-8222-222222222222",)"
               R"("deviceId":"cccccccc-3333-4333-8333-333333333333","idempotencyKey":")" +
               key + R"(","localBatchId":"aaaaaaaa-1111-4111-8111-111111111111",)" +
               (file ? R"("logicalDocumentId":"eeeeeeee-5555-4555-8555-555555555555",)" : "") +
               R"("operationId":"dddddddd-4444-4444-8444-444444444444","sourceChannel":"desktop_document_drop"})";
    };
    const std::string meta = meta_for("create-session:aaaaaaaa-1111-4111-8111-111111111111", false);
    const std::string file_meta =
        meta_for("upload:aaaaaaaa-1111-4111-8111-111111111111:eeeeeeee-5555-4555-8555-555555555555", true);
    const std::string data = lumenook::common::base64_encode("%PDF-1.4 w2");
    const std::string s = session_id.to_string();
    struct Expected {
        std::string method, path, body;
    };
    const Expected expected[] = {
        {"POST", "/api/ext/sessions/", R"({"clientInfo":{},"metadata":)" + meta + "}"},
        {"POST", "/api/ext/sessions/" + s + "/upload/",
         R"({"fileData":")" + data + R"(","fileName":"w2.pdf","fileSize":11,"fileType":"application/pdf","metadata":)" +
             file_meta + "}"},
        {"POST", "/api/ext/sessions/" + s + "/finalize/",
         R"({"metadata":)" + meta_for("finalize:x", false) + "}"},
        {"GET", "/api/ext/sessions/" + s + "/", ""},
        {"POST", "/api/forms/document-drop/",
         R"({"destination":{"clientId":"c-101","mode":"existing_client","taxYear":2025},"fileData":")" + data +
             R"(","fileName":"scan.jpg","metadata":)" + meta_for("upload:existing", true) + R"(,"mimeType":"image/jpeg","password":"pw","userType":"taxClient"})"},
        {"GET", "/api/forms/document-drop/aaaaaaaa-1111-4111-8111-111111111111/", ""},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(sent[i].method, expected[i].method);
        EXPECT_EQ(sent[i].path, expected[i].path);
        EXPECT_EQ(sent[i].body, expected[i].body);
        EXPECT_EQ(sent[i].authorization.rfind("Bearer ", 0), 0u);
        EXPECT_EQ(sent[i].content_type, expected[i].method == "POST" ? "application/json" : "");
    }
    EXPECT_EQ(sent[5].query, (std::map<std::string, std::string>{{"correlationId", kCorrelation.to_string()},
                                                                  {"deviceId", kDevice.to_string()}}));
    // What arrived is in the object store under the key the acknowledgement names.
    const auto stored = drop->stored_uploads();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(drop->stored_bytes(stored[0]), "%PDF-1.4 w2");
}

TEST_F(DocumentDropBackendClient, AnswersComeBackAsTheyAre) {
    auto api = client();
    struct Case {
        std::string name;
        fake::ScriptedAnswer answer;
        int status;
        Json body;
    };
    const Case cases[] = {
        {"no body", {204, "", "application/json"}, 204, Json{{"message", "non_json_response"}}},
        {"not JSON", {502, "<html>bad gateway</html>", "text/html"}, 502, Json{{"message", "non_json_response"}}},
        {"a JSON string", {200, R"("accepted")", "application/json"}, 200, Json("accepted")},
        {"latin-1", {422, "{\"detail\":\"caf\xe9\"}", "application/json; charset=ISO-8859-1"}, 422,
         Json{{"detail", "caf\xc3\xa9"}}},
        {"refusal", {422, R"({"content":{"errorType":"empty_file"}})", "application/json"}, 422,
         Json{{"content", {{"errorType", "empty_file"}}}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        drop->script(DocumentDropEndpoint::CreateSession, tc.answer);
        auto reply = api.create_upload_session(metadata());
        ASSERT_TRUE(reply.has_value()) << reply.error().message;
        EXPECT_EQ(reply->status, tc.status);
        EXPECT_EQ(reply->body, tc.body);
    }
}

TEST_F(DocumentDropBackendClient, ALostOrLateAnswerIsATransportFailureAndTheRepeatStoresNothingMore) {
    drop->set_hold_for(1000ms);
    auto api = client(400ms);
    const Uuid session_id = session(api);
    const auto file = upload(session_id, "%PDF-1.4 w2");
    for (const auto fault : {DocumentDropFault::CloseConnection, DocumentDropFault::HoldReply}) {
        SCOPED_TRACE(static_cast<int>(fault));
        drop->inject(DocumentDropEndpoint::UploadDocument, fault);
        auto lost = api.upload_session_document(file);
        ASSERT_FALSE(lost.has_value());
        EXPECT_TRUE(lost.error().transport);
        EXPECT_EQ(lost.error().message.rfind("Network error: ", 0), 0u) << lost.error().message;
        EXPECT_EQ(lost.error().message.find(file.file_data), std::string::npos);
        EXPECT_EQ(sync::classify_reply(lost), sync::ReplyClass::TransportFailure);
        // Repeated under its key: the first answer, and the document stored once.
        auto again = api.upload_session_document(file);
        ASSERT_TRUE(again.has_value()) << again.error().message;
        EXPECT_EQ(again->status, 201);
        EXPECT_EQ(drop->stored_uploads().size(), 1u);
    }
}

TEST_F(DocumentDropBackendClient, A401IsRefreshedOnceAndResentOnce) {
    auto api = client();
    const auto before = paths->refreshes();
    drop->inject(DocumentDropEndpoint::CreateSession, DocumentDropFault::Unauthorized);
    auto once = api.create_upload_session(metadata());
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(once->status, 201);
    EXPECT_EQ(paths->refreshes(), before + 1);

    // A 401 after a good refresh is the answer; no second refresh.
    drop->inject(DocumentDropEndpoint::CreateSession, DocumentDropFault::Unauthorized, 2);
    auto twice = api.create_upload_session(metadata("create-session:other"));
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->status, 401);
    EXPECT_EQ(sync::classify_reply(twice), sync::ReplyClass::Rejected);
    EXPECT_EQ(paths->refreshes(), before + 2);

    // A refresh the back end refuses is the refresh's error, not the 401.
    backend.fail_next("/api/desktop/auth/refresh/", 1, {401, R"({"detail":"Invalid refresh token"})"});
    drop->inject(DocumentDropEndpoint::CreateSession, DocumentDropFault::Unauthorized);
    auto refused = api.create_upload_session(metadata("create-session:third"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().transport);
    EXPECT_EQ(drop->received(DocumentDropEndpoint::CreateSession).size(), 5u);
}

TEST_F(DocumentDropBackendClient, NothingIsSentWithoutASafeAddressOrASignIn) {
    const struct {
        const char* base;
    } bases[] = {{"http://example.com"}, {"http://10.0.0.5:8000"}, {"ftp://127.0.0.1"}};
    for (const auto& b : bases) {
        SCOPED_TRACE(b.base);
        setenv("LUMENOOK_BACKEND_URL", b.base, 1);
        auto reply = client().create_upload_session(metadata());
        ASSERT_FALSE(reply.has_value());
        EXPECT_FALSE(reply.error().transport);
    }
    // A base ending in a slash is used as it stands: the path follows a doubled slash.
    setenv("LUMENOOK_BACKEND_URL", (backend.base_url() + "/").c_str(), 1);
    (void)client().get_upload_session(kBatch);
    EXPECT_EQ(backend.requests().back().path, "//api/ext/sessions/" + kBatch.to_string() + "/");
    setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);
    EXPECT_TRUE(drop->received().empty());

    ASSERT_TRUE(lib::commands::auth::desktop_logout(*app).has_value());
    auto signed_out = client().create_upload_session(metadata());
    ASSERT_FALSE(signed_out.has_value());
    EXPECT_EQ(signed_out.error().message, "Authentication failed: Not authenticated");
    EXPECT_FALSE(signed_out.error().transport);
}

TEST(DocumentDropReplyClasses, EachStatusHasOneClass) {
    using RC = sync::ReplyClass;
    const std::pair<int, RC> cases[] = {
        {200, RC::Success},  {201, RC::Success},   {204, RC::Success},      {299, RC::Success},
        {400, RC::Rejected}, {401, RC::Rejected},  {403, RC::Rejected},     {409, RC::Rejected},
        {422, RC::Rejected}, {408, RC::Retryable}, {429, RC::Retryable},    {500, RC::Retryable},
        {503, RC::Retryable}, {599, RC::Retryable}, {404, RC::OtherFailure}, {302, RC::OtherFailure},
        {100, RC::OtherFailure},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(sync::classify_reply(sync::BackendReply{static_cast<std::uint16_t>(status), Json()}), expected);
    }
    EXPECT_EQ(sync::classify_reply(tl::unexpected(sync::BackendRequestError{"Authentication failed: x", false})),
              RC::TransportFailure);
    // The total bound grows with the body.
    sync::TransferTimeouts timeouts;
    EXPECT_EQ(timeouts.total_for(0), 120'000ms);
    EXPECT_EQ(timeouts.total_for(40ull << 20), 120'000ms + 320'000ms);
}

}  // namespace backend_client_test
