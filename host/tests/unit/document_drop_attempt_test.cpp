#include <gtest/gtest.h>

#include <common/base64.hpp>
#include <common/clock.hpp>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/repositories/attempt.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop_test_support.hpp"

namespace attempt_test {

using namespace document_drop_test;
using namespace lumenook_desktop_lib::document_drop::persistence;
namespace repo = lumenook_desktop_lib::document_drop::repositories;
namespace ddb = lumenook_desktop_lib::document_drop::db;
using lumenook_desktop_lib::document_drop::Json;
using lumenook_desktop_lib::document_drop::random_uuid;
using lumenook_desktop_lib::document_drop::Uuid;

constexpr std::int64_t kNow = 1'750'000'000'000;

struct Store {
    TempDir dir;
    ddb::DocumentDropConnection shared = open_migrated(dir.path());
    ddb::SharedConnection::Guard guard = std::move(*shared->lock());
    ddb::Connection& c = *guard;

    // A batch in `lifecycle` with `files` staged files, its outbox planned for `mode`.
    Uuid batch(const std::string& lifecycle, int files = 1, DestinationMode mode = DestinationMode::NewClient,
               const TenantScope& scope = scope_a()) {
        const auto id = repo::create_local_batch(c, scope, random_uuid()).value();
        std::vector<Uuid> ids;
        for (int i = 0; i < files; ++i) {
            LocalFileRecord r;
            r.logical_document_id = random_uuid();
            r.local_batch_id = id;
            r.account_id = scope.account_id;
            r.business_id = scope.business_id;
            r.device_id = scope.device_id;
            r.file_state = FileState::Queued;
            r.source_path = "c:\\drop\\f" + std::to_string(i) + ".pdf";
            EXPECT_TRUE(repo::insert_local_file(c, r).has_value());
            ids.push_back(r.logical_document_id);
        }
        EXPECT_TRUE(repo::plan_batch_operations(c, scope, id, mode, ids).has_value());
        execute_sql(c, "UPDATE local_batches SET lifecycle_state = '" + lifecycle + "', destination_mode = '" +
                           std::string(destination_mode_as_str(mode)) + "' WHERE local_batch_id = '" + id.to_string() +
                           "'");
        return id;
    }

    void ops(const Uuid& batch, const std::string& sets, const std::string& where = "1") {
        execute_sql(c, "UPDATE operations SET " + sets + " WHERE local_batch_id = '" + batch.to_string() + "' AND " +
                           where);
    }

    // "kind:state" of the claimed operation, or "none".
    std::string claim(std::int64_t now = kNow) {
        auto claimed = repo::claim_next_operation(c, scope_a(), now);
        EXPECT_TRUE(claimed.has_value()) << claimed.error().display();
        if (!claimed || !*claimed) return "none";
        return std::string(operation_kind_as_str((*claimed)->kind)) + ":" +
               std::string(operation_state_as_str((*claimed)->state));
    }

    std::string state_of(const Uuid& batch, int sequence) {
        return query_text(c, "SELECT operation_state FROM operations WHERE local_batch_id = '" + batch.to_string() +
                                 "' AND sequence_number = " + std::to_string(sequence))
            .value_or("missing");
    }

    Uuid operation(const Uuid& batch, int sequence) {
        return *Uuid::parse(*query_text(c, "SELECT operation_id FROM operations WHERE local_batch_id = '" +
                                               batch.to_string() + "' AND sequence_number = " + std::to_string(sequence)));
    }

    repo::RequestAttempt attempt(const Uuid& batch, const Uuid& op, std::optional<std::string> code = "http_503") {
        const auto t = scope_a();
        return {t.account_id, t.business_id, t.device_id, op, batch, repo::AttemptOutcome::Retryable, 503,
                std::move(code)};
    }
};

TEST(DocumentDropClaims, TheLeaseAndTheScheduleDecideWhatIsRunnable) {
    Store s;
    const auto batch = s.batch("queued");
    // A lease that ends exactly now is still held; a millisecond later it has run out.
    s.ops(batch, "operation_state = 'in_flight', claim_expires_at = '" + std::to_string(kNow) + "'",
          "sequence_number = 0");
    ASSERT_TRUE(repo::release_expired_claims(s.c, scope_a(), kNow).has_value());
    EXPECT_EQ(s.state_of(batch, 0), "in_flight");
    ASSERT_TRUE(repo::release_expired_claims(s.c, scope_a(), kNow + 1).has_value());
    EXPECT_EQ(s.state_of(batch, 0), "planned");
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE claim_expires_at IS NOT NULL"), 0);

    // Due exactly now is runnable; a millisecond later is not.
    s.ops(batch, "next_attempt_at = '" + std::to_string(kNow + 1) + "'", "sequence_number = 0");
    EXPECT_EQ(s.claim(), "none");
    s.ops(batch, "next_attempt_at = '" + std::to_string(kNow) + "'", "sequence_number = 0");
    EXPECT_EQ(s.claim(), "create_session:in_flight");
    EXPECT_EQ(query_text(s.c, "SELECT claim_expires_at FROM operations WHERE sequence_number = 0"),
              std::to_string(kNow + repo::kClaimLeaseMillis));
    // Under its lease nothing else of the batch runs.
    EXPECT_EQ(s.claim(), "none");
}

TEST(DocumentDropClaims, OrderAcrossBatchesAndWithinOne) {
    Store s;
    const auto first = s.batch("queued");
    const auto second = s.batch("syncing");
    // Both batches' sequence-0 operations come before either's sequence 1.
    EXPECT_EQ(s.claim(), "create_session:in_flight");
    EXPECT_EQ(s.claim(), "create_session:in_flight");
    EXPECT_EQ(s.claim(), "none");
    // A failed create blocks the batch's uploads; succeeded or cancelled ones let them run.
    s.ops(first, "operation_state = 'failed'", "sequence_number = 0");
    s.ops(second, "operation_state = 'succeeded'", "sequence_number = 0");
    EXPECT_EQ(s.claim(), "upload_document:in_flight");
    EXPECT_EQ(s.state_of(second, 1), "in_flight");
    EXPECT_EQ(s.claim(), "none");
    s.ops(first, "operation_state = 'cancelled'", "sequence_number = 0");
    EXPECT_EQ(s.claim(), "upload_document:in_flight");
    EXPECT_EQ(s.state_of(first, 1), "in_flight");
}

TEST(DocumentDropClaims, OnlyQueuedOrSyncingBatchesWithoutACancelRequestAreSentTo) {
    struct Case {
        std::string lifecycle;
        bool cancel;
        bool claimed;
    };
    const Case cases[] = {
        {"queued", false, true},           {"syncing", false, true},    {"syncing", true, false},
        {"queued", true, false},           {"cancelling", false, false}, {"cancelled", false, false},
        {"needs_attention", false, false}, {"handed_off", false, false}, {"ready_to_send", false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.lifecycle + (tc.cancel ? " with a cancel request" : ""));
        Store s;
        const auto batch = s.batch(tc.lifecycle);
        if (tc.cancel) execute_sql(s.c, "UPDATE local_batches SET cancel_requested = 1");
        // An ambiguous operation is claimed again like a planned one.
        s.ops(batch, "operation_state = 'ambiguous'", "sequence_number = 0");
        EXPECT_EQ(s.claim(), tc.claimed ? "create_session:in_flight" : "none");
    }
}

TEST(DocumentDropClaims, ABatchIdThatDoesNotReadFailsTheClaimAndLeavesTheOperationUnclaimed) {
    Store s;
    s.batch("queued");
    execute_sql(s.c,
                "PRAGMA foreign_keys = OFF; UPDATE local_batches SET local_batch_id = 'not-a-uuid'; UPDATE operations "
                "SET local_batch_id = 'not-a-uuid'; UPDATE local_files SET local_batch_id = 'not-a-uuid'; PRAGMA "
                "foreign_keys = ON");
    auto claimed = repo::claim_next_operation(s.c, scope_a(), kNow);
    ASSERT_FALSE(claimed.has_value());
    EXPECT_NE(claimed.error().display().find("not-a-uuid"), std::string::npos) << claimed.error().display();
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE operation_state = 'in_flight' OR claim_token IS "
                             "NOT NULL"),
              0);
}

TEST(DocumentDropClaims, AWorkerStartReleasesEveryEarlierClaimAtOnce) {
    Store s;
    const auto batch = s.batch("syncing", 1);
    EXPECT_EQ(s.claim(kNow), "create_session:in_flight");
    // Another tenant's claim is left alone.
    const auto other = s.batch("syncing", 1, DestinationMode::NewClient, scope_b());
    ASSERT_TRUE(repo::claim_next_operation(s.c, scope_b(), kNow).value().has_value());

    ASSERT_TRUE(repo::release_claims_made_before(s.c, scope_a(), kNow).has_value());
    EXPECT_EQ(s.state_of(batch, 0), "in_flight");  // made by the running worker
    ASSERT_TRUE(repo::release_claims_made_before(s.c, scope_a(), kNow + 1).has_value());
    EXPECT_EQ(s.state_of(batch, 0), "planned");
    EXPECT_EQ(s.state_of(other, 0), "in_flight");
    EXPECT_EQ(s.claim(kNow + 2), "create_session:in_flight");
}

TEST(DocumentDropClaims, AttemptsRescheduleAndFinish) {
    Store s;
    const auto batch = s.batch("queued");
    const auto op = s.operation(batch, 0);
    // Counted only while in flight.
    ASSERT_TRUE(repo::mark_attempt_started(s.c, scope_a(), op, kNow).has_value());
    EXPECT_EQ(repo::operation_attempt_count(s.c, scope_a(), op).value(), 0);
    EXPECT_EQ(s.claim(), "create_session:in_flight");
    ASSERT_TRUE(repo::mark_attempt_started(s.c, scope_a(), op, kNow).has_value());
    EXPECT_EQ(repo::operation_attempt_count(s.c, scope_a(), op).value(), 1);
    EXPECT_FALSE(repo::operation_attempt_count(s.c, scope_a(), random_uuid()).has_value());
    EXPECT_FALSE(repo::operation_attempt_count(s.c, scope_b(), op).has_value());

    ASSERT_TRUE(repo::reschedule_operation(s.c, scope_a(), op, kNow + 2000).has_value());
    EXPECT_EQ(s.state_of(batch, 0), "planned");
    EXPECT_EQ(s.claim(kNow + 1999), "none");
    EXPECT_EQ(s.claim(kNow + 2000), "create_session:in_flight");
    EXPECT_EQ(repo::operation_attempt_count(s.c, scope_a(), op).value(), 1);

    ASSERT_TRUE(repo::finish_ambiguous_operation(s.c, scope_a(), op, kNow + 4000).has_value());
    EXPECT_EQ(s.state_of(batch, 0), "ambiguous");
    EXPECT_EQ(query_text(s.c, "SELECT last_error FROM operations WHERE sequence_number = 0"), "ambiguous_response");
    EXPECT_EQ(s.claim(kNow + 3999), "none");
    EXPECT_EQ(s.claim(kNow + 4000), "create_session:in_flight");

    ASSERT_TRUE(repo::finish_operation(s.c, scope_a(), op, OperationState::Failed, "retry_cap_exceeded").has_value());
    EXPECT_EQ(query_text(s.c, "SELECT operation_state || ':' || last_error || ':' || COALESCE(claim_token, '-') FROM "
                              "operations WHERE sequence_number = 0"),
              "failed:retry_cap_exceeded:-");
    ASSERT_TRUE(repo::finish_operation(s.c, scope_a(), op, OperationState::Succeeded, std::nullopt).has_value());
    EXPECT_EQ(query_text(s.c, "SELECT COALESCE(last_error, 'null') FROM operations WHERE sequence_number = 0"), "null");
}

TEST(DocumentDropClaims, BackOffSpacing) {
    const std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>> cases[] = {
        {0, {2000, 2000}},  {1, {2000, 2000}},   {2, {4000, 4000}},    {3, {8000, 8000}},
        {4, {16000, 16000}}, {5, {16000, 60000}}, {40, {16000, 60000}},
    };
    for (const auto& [count, delays] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(repo::retry_delay_millis(count), delays.first);
        EXPECT_EQ(repo::ambiguous_delay_millis(count), delays.second);
    }
    lumenook::common::ManualClock clock;
    EXPECT_GE(repo::now_millis(clock), 0);
}

TEST(DocumentDropAttempts, ErrorCodesAreStoredSafely) {
    const std::string multibyte = std::string(119, 'a') + "\xC3\xA9" + "bc";  // é straddles byte 120
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"http_503", "http_503"},
        {"Network error: failed to connect to https://api.example.com", "request_error"},
        {"cannot read C:\\Users\\pat\\w2.pdf", "request_error"},
        {"Invalid TOKEN given", "auth_or_secret_error"},
        {"password_incorrect", "auth_or_secret_error"},
        {"Bearer abc", "auth_or_secret_error"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string(130, 'x'), std::string(120, 'x')},
        {multibyte, std::string(119, 'a')},
        {"Transport_Ambiguous", "Transport_Ambiguous"},
    };
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given.value_or("<none>"));
        EXPECT_EQ(repo::sanitize_attempt_error_code(given), stored);
    }

    Store s;
    const auto batch = s.batch("queued");
    const auto op = s.operation(batch, 0);
    auto row = s.attempt(batch, op, "cannot read /tmp/x");
    ASSERT_TRUE(repo::record_request_attempt(s.c, row).has_value());
    row.outcome = repo::AttemptOutcome::Ambiguous;
    row.http_status.reset();
    row.error_code = "transport_ambiguous";
    ASSERT_TRUE(repo::record_request_attempt(s.c, row).has_value());
    EXPECT_EQ(query_text(s.c, "SELECT group_concat(outcome || ':' || COALESCE(http_status, 'null') || ':' || "
                              "error_code || ':' || account_id, ' ') FROM (SELECT * FROM operation_request_attempts "
                              "ORDER BY outcome DESC)"),
              "retryable:503:request_error:acct-a ambiguous:null:transport_ambiguous:acct-a");
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(DISTINCT attempt_id) FROM operation_request_attempts WHERE length(attempt_id) "
                             "= 36"),
              2);
}

TEST(DocumentDropAttempts, PurgeDeletesAnOrphansAttemptsFirstAndKeepsTheNewestHundred) {
    Store s;
    const auto batch = s.batch("syncing", 1);
    const auto create = s.operation(batch, 0);
    const auto upload = s.operation(batch, 1);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(repo::record_request_attempt(s.c, s.attempt(batch, upload)).has_value());
    for (int i = 0; i < 103; ++i) ASSERT_TRUE(repo::record_request_attempt(s.c, s.attempt(batch, create)).has_value());
    // Equal times: the later insert is the newer row. The three oldest carry the oldest times.
    execute_sql(s.c, "UPDATE operation_request_attempts SET created_at = '1' WHERE rowid IN (SELECT rowid FROM "
                     "operation_request_attempts WHERE operation_id = '" + create.to_string() +
                         "' ORDER BY rowid LIMIT 3)");
    // The upload's file went away (as a store without enforced references could leave it): its
    // operation is an orphan with two attempts.
    execute_sql(s.c, "PRAGMA foreign_keys = OFF; DELETE FROM local_files; PRAGMA foreign_keys = ON");

    auto purged = repo::purge_orphaned_sync_rows(s.c, scope_a());
    ASSERT_TRUE(purged.has_value()) << purged.error().display();
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE operation_id = '" + upload.to_string() + "'"), 0);
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operation_request_attempts WHERE operation_id = '" +
                                 upload.to_string() + "'"),
              0);
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operation_request_attempts WHERE operation_id = '" +
                                 create.to_string() + "'"),
              repo::kKeptAttemptsPerOperation);
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operation_request_attempts WHERE created_at = '1'"), 0);
    EXPECT_EQ(*purged, 2 + 1 + 3);  // two attempts and the operation of the orphan, three old attempts
}

TEST(DocumentDropAttempts, StagedUploadNames) {
    struct Case {
        std::string source;
        std::optional<std::string> mime;
        std::string name;
    };
    const Case cases[] = {
        {"c:\\drop\\w2.pdf", "image/png", "w2.pdf"},
        {"c:\\drop\\scan", "IMAGE/JPEG", "scan.jpg"},
        {"c:\\drop\\scan", "text/plain", "scan.pdf"},
        {"c:\\drop\\scan", std::nullopt, "scan.pdf"},
        {"c:\\drop\\scan.", "text/plain", "scan."},
        {"c:\\drop\\scan.", "application/zip", "scan..zip"},
        {"c:\\drop\\.png", "image/png", ".png.png"},
        {"/home/pat/drop/letter", "application/msword", "letter.doc"},
        {"c:\\drop\\bad\xff", "image/heic", "document.heic"},
        {"c:\\drop\\bad\xff", std::nullopt, "document.pdf"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.source);
        EXPECT_EQ(repo::staged_upload_file_name(tc.source, tc.mime), tc.name);
    }
    LocalFileRecord file;
    file.source_path = "c:\\drop\\w2.pdf";
    file.mime_type = "application/pdf";
    file.checksum_sha256 = "abc";
    auto upload = repo::build_staged_upload(file, "%PDF");
    EXPECT_EQ(upload.file_data, lumenook::common::base64_encode("%PDF"));
    EXPECT_EQ(upload.file_size, 4u);
    EXPECT_EQ(upload.checksum, "abc");
    file.size_bytes = 9;
    EXPECT_EQ(repo::build_staged_upload(file, "%PDF").file_size, 9u);
}

TEST(DocumentDropAttempts, ReplyReaders) {
    const auto ack = Json::parse(R"({"logicalDocumentId":"11111111-2222-4333-8444-555555555555",
        "acknowledgedAt":"2026-01-01T00:00:00Z","storedDocuments":[{"sessionDocumentId":
        "22222222-2222-4333-8444-555555555555","s3formsId":7,"s3Key":"k/1"}]})");
    EXPECT_EQ(repo::reply_error_type(Json::parse(R"({"content":{"errorType":"empty_file"}})")), "empty_file");
    EXPECT_EQ(repo::reply_error_type(Json::parse(R"({"errorType":"file_too_large"})")), "file_too_large");
    EXPECT_EQ(repo::reply_error_type(Json::parse(R"({"content":"x","errorType":"checksum_mismatch"})")),
              "checksum_mismatch");
    EXPECT_EQ(repo::reply_error_type(Json::parse(R"({"content":{},"errorType":"ignored"})")), std::nullopt);
    EXPECT_EQ(repo::reply_error_type(Json::parse(R"({"errorType":4})")), std::nullopt);
    EXPECT_EQ(repo::reply_error_type(Json("a string")), std::nullopt);

    const auto read = repo::reply_upload_acknowledgement(Json{{"content", {{"uploadAcknowledgement", ack}}}});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->acknowledged_at, "2026-01-01T00:00:00Z");
    ASSERT_EQ(read->stored_documents.size(), 1u);
    EXPECT_EQ(read->stored_documents[0].s3_key, "k/1");
    EXPECT_FALSE(repo::reply_upload_acknowledgement(Json{{"uploadAcknowledgement", ack}}));
    EXPECT_FALSE(repo::reply_upload_acknowledgement(Json{{"content", {{"uploadAcknowledgement", {{"x", 1}}}}}}));
}

TEST(DocumentDropAttempts, PasswordLookupCopiesTheEntry) {
    repo::PasswordMap passwords;
    const auto id = random_uuid();
    (*passwords.lock())->emplace(id, "s3cret");
    EXPECT_EQ(repo::lookup_encrypted_pdf_password(passwords, id), "s3cret");
    EXPECT_EQ(repo::lookup_encrypted_pdf_password(passwords, id), "s3cret");
    EXPECT_EQ(repo::lookup_encrypted_pdf_password(passwords, random_uuid()), std::nullopt);
}

}  // namespace attempt_test
