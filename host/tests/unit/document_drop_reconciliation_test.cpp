#include <gtest/gtest.h>

#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/sync/reconciliation.hpp"
#include "document_drop_test_support.hpp"

namespace reconciliation_test {

using namespace document_drop_test;
using namespace lumenook_desktop_lib::document_drop::persistence;
namespace repo = lumenook_desktop_lib::document_drop::repositories;
namespace sync = lumenook_desktop_lib::document_drop::sync;
namespace runtime = lumenook_desktop_lib::document_drop::runtime;
namespace ddb = lumenook_desktop_lib::document_drop::db;
using lumenook_desktop_lib::document_drop::Json;
using lumenook_desktop_lib::document_drop::random_uuid;
using lumenook_desktop_lib::document_drop::Uuid;

Json stored_document(const std::string& id = random_uuid().to_string()) {
    return {{"sessionDocumentId", id}, {"s3formsId", 7}, {"s3Key", "k/" + id}};
}

Json upload_entry(const Uuid& file, Json stored = Json::array({stored_document()})) {
    return {{"logicalDocumentId", file.to_string()}, {"acknowledgedAt", "2026-01-01T00:00:00Z"},
            {"storedDocuments", std::move(stored)}};
}

struct Store {
    TempDir dir;
    ddb::DocumentDropConnection shared = open_migrated(dir.path());
    ddb::SharedConnection::Guard guard = std::move(*shared->lock());
    ddb::Connection& c = *guard;
    Uuid batch = repo::create_local_batch(c, scope_a(), random_uuid()).value();
    std::vector<Uuid> files;

    explicit Store(int count = 3) {
        for (int i = 0; i < count; ++i) files.push_back(add_file(batch));
        execute_sql(c, "UPDATE local_batches SET lifecycle_state = 'syncing', destination_mode = 'existing_client', "
                       "destination_client_id = 'c-101', destination_tax_year = 2025");
    }
    Uuid add_file(const Uuid& to, const TenantScope& scope = scope_a()) {
        LocalFileRecord r;
        r.logical_document_id = random_uuid();
        r.local_batch_id = to;
        r.account_id = scope.account_id;
        r.business_id = scope.business_id;
        r.device_id = scope.device_id;
        r.file_state = FileState::Uploading;
        r.source_path = "c:\\drop\\f.pdf";
        EXPECT_TRUE(repo::insert_local_file(c, r).has_value());
        return r.logical_document_id;
    }
    DocumentAcknowledgement ack(const Uuid& file, int stored = 1) {
        Json entries = Json::array();
        for (int i = 0; i < stored; ++i) entries.push_back(stored_document());
        return *lumenook_desktop_lib::document_drop::persistence::document_acknowledgement_from_value(
            upload_entry(file, entries));
    }
    std::int64_t count(const std::string& sql) { return query_int(c, sql); }
};

TEST(DocumentDropReconcile, ExistingClientStatusRepliesAreReadStrictly) {
    const Uuid batch = random_uuid();
    const Uuid file = random_uuid();
    const auto content = [&](const std::function<void(Json&)>& change) {
        Json c = {{"localBatchId", batch.to_string()}, {"clientId", "c-101"}, {"taxYear", 2025},
                  {"processingStatus", "processing"}, {"logicalUploads", Json::array({upload_entry(file)})}};
        change(c);
        return Json{{"content", c}};
    };
    // One call per case: a table of JSON replies trips GCC's maybe-uninitialized.
    const auto check = [&](const std::string& name, const sync::BackendReply& reply, const std::string& code) {
        SCOPED_TRACE(name);
        auto read = sync::parse_existing_client_status(reply);
        if (code.empty()) {
            ASSERT_TRUE(read.has_value()) << sync::reconcile_error_code(read.error());
            EXPECT_EQ(read->local_batch_id, batch);
            EXPECT_EQ(read->tax_year, 2025);
            EXPECT_EQ(read->processing_status, sync::ProcessingStatus::Processing);
            ASSERT_EQ(read->logical_uploads.size(), 1u);
            EXPECT_EQ(read->logical_uploads[0].stored_documents[0].s3forms_id, 7);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(sync::reconcile_error_code(read.error()), code);
        }
    };
    const auto same = [](Json&) {};
    check("good", {200, content(same)}, "");
    check("201", {201, content(same)}, "http_201");
    check("no content", {200, Json{{"x", 1}}}, "reconcile_missing_content");
    check("not an object", {200, Json("text")}, "reconcile_missing_content");
    check("string content", {200, Json{{"content", "x"}}}, "reconcile_missing_localBatchId");
    check("batch not a UUID", {200, content([](Json& c) { c["localBatchId"] = "b1"; })}, "reconcile_invalid_localBatchId");
    check("empty client", {200, content([](Json& c) { c["clientId"] = ""; })}, "reconcile_missing_clientId");
    check("year 1999", {200, content([](Json& c) { c["taxYear"] = 1999; })}, "reconcile_missing_taxYear");
    check("year as text", {200, content([](Json& c) { c["taxYear"] = "2025"; })}, "reconcile_missing_taxYear");
    check("no processing status", {200, content([](Json& c) { c.erase("processingStatus"); })},
         "reconcile_missing_processingStatus");
    check("odd processing status", {200, content([](Json& c) { c["processingStatus"] = "done"; })},
         "reconcile_invalid_processing_status");
    check("no uploads", {200, content([](Json& c) { c["logicalUploads"] = Json::object(); })},
         "reconcile_missing_logicalUploads");
    check("no stored documents", {200, content([&](Json& c) { c["logicalUploads"] = Json::array({upload_entry(file, Json::array())}); })},
         "reconcile_malformed_acknowledgement");
    check("all-zero document id",
         {200, content([&](Json& c) {
              c["logicalUploads"] =
                  Json::array({upload_entry(file, Json::array({stored_document("00000000-0000-0000-0000-000000000000")}))});
          })},
         "reconcile_malformed_acknowledgement");
    check("empty acknowledgedAt",
         {200, content([&](Json& c) { c["logicalUploads"][0]["acknowledgedAt"] = ""; })},
         "reconcile_malformed_acknowledgement");
    check("twice", {200, content([&](Json& c) { c["logicalUploads"].push_back(upload_entry(file)); })},
         "reconcile_duplicate_logical_document");
}

TEST(DocumentDropReconcile, SessionRepliesAreReadLeniently) {
    const Uuid file = random_uuid();
    EXPECT_EQ(sync::read_session_reply(Json("x")).error(), "invalid reconcile payload");
    EXPECT_EQ(sync::read_session_reply(Json{{"status", "completed"}}).error(), "invalid reconcile payload");
    auto text = sync::read_session_reply(Json{{"content", "x"}});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->status, "unknown");
    EXPECT_FALSE(text->final_client_id);

    auto read = sync::read_session_reply(
        Json{{"content",
              {{"status", "completed"}, {"finalClientId", ""}, {"clientDisplayName", "   "},
               {"logicalUploads", Json::array({upload_entry(file), upload_entry(random_uuid(), Json::array())})}}}});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->status, "completed");
    EXPECT_EQ(read->final_client_id, "");  // present, though empty
    EXPECT_FALSE(read->finalized_at);
    EXPECT_FALSE(read->client_display_name);
    ASSERT_EQ(read->acknowledgements.size(), 1u);  // the entry without stored documents is skipped
    EXPECT_EQ(read->acknowledgements[0].logical_document_id, file);
    EXPECT_EQ(sync::read_session_reply(Json{{"content", {{"clientDisplayName", " Rivera, Alex "}}}})->client_display_name,
              "Rivera, Alex");
    EXPECT_EQ(sync::read_session_reply(Json{{"content", {{"logicalUploads", Json::array({Json{{"storedDocuments", Json::array()}}})}}}})
                  .error(),
              "invalid reconcile payload");
}

TEST(DocumentDropReconcile, AcknowledgementsReplaceTheirStoredDocumentsAndStayInTheirBatch) {
    Store s;
    ASSERT_TRUE(sync::store_acknowledgements(s.c, scope_a(), s.batch, s.ack(s.files[0], 2)).has_value());
    ASSERT_TRUE(sync::store_acknowledgements(s.c, scope_a(), s.batch, s.ack(s.files[0], 1)).has_value());
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgement_stored_documents"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgements"), 1);

    auto none = s.ack(s.files[1]);
    none.stored_documents.clear();
    EXPECT_EQ(sync::store_acknowledgements(s.c, scope_a(), s.batch, none).error().display(),
              "invalid enum value: acknowledgement requires at least one stored document");
    // A file of another batch, or the same batch seen from another tenant, is refused and untouched.
    const Uuid other_batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    const Uuid other_file = s.add_file(other_batch);
    EXPECT_TRUE(sync::store_acknowledgements(s.c, scope_a(), s.batch, s.ack(other_file))
                    .error()
                    .is<LifecycleError::TenantMismatch>());
    EXPECT_TRUE(sync::store_acknowledgements(s.c, scope_b(), s.batch, s.ack(s.files[0]))
                    .error()
                    .is<LifecycleError::TenantMismatch>());
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgements"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgement_stored_documents"), 1);
}

TEST(DocumentDropReconcile, ACompleteExistingClientHandOffIsOneTransaction) {
    const sync::ExistingClientDestination destination{"c-101", 2025};
    const auto status_for = [](Store& s, std::size_t acknowledged) {
        sync::ExistingClientStatus status{s.batch, "c-101", 2025, sync::ProcessingStatus::Completed, {}};
        for (std::size_t i = 0; i < acknowledged; ++i) status.logical_uploads.push_back(s.ack(s.files[i]));
        return status;
    };
    {
        Store s;
        const auto expected = sync::load_expected_logical_documents(s.c, scope_a(), s.batch).value();
        ASSERT_EQ(expected.size(), 3u);
        // Two of three is pending and no evidence for a hand-off.
        auto partial = status_for(s, 2);
        EXPECT_EQ(sync::compare_acknowledgements(expected, partial.logical_uploads), sync::AcknowledgementComparison::Pending);
        EXPECT_TRUE(sync::complete_existing_client_handoff(s.c, scope_a(), s.batch, destination, partial, expected)
                        .error()
                        .is<LifecycleError::InsufficientHandoffEvidence>());
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgements"), 0);

        auto full = status_for(s, 3);
        EXPECT_EQ(sync::compare_acknowledgements(expected, full.logical_uploads), sync::AcknowledgementComparison::Complete);
        ASSERT_TRUE(sync::complete_existing_client_handoff(s.c, scope_a(), s.batch, destination, full, expected).has_value());
        EXPECT_EQ(query_text(s.c, "SELECT lifecycle_state || ':' || revision || ':' || secure_handoff_complete || ':' || "
                                  "existing_client_id || ':' || server_processing_status FROM local_batches"),
                  "handed_off:1:1:c-101:completed");
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgements"), 3);
    }
    {
        // A failure inside rolls back what was stored before it.
        Store s;
        const auto expected = sync::load_expected_logical_documents(s.c, scope_a(), s.batch).value();
        auto full = status_for(s, 3);
        execute_sql(s.c, "CREATE TRIGGER refuse BEFORE UPDATE OF secure_handoff_complete ON local_batches BEGIN SELECT "
                         "RAISE(ABORT, 'refused'); END");
        EXPECT_FALSE(sync::complete_existing_client_handoff(s.c, scope_a(), s.batch, destination, full, expected));
        EXPECT_EQ(s.count("SELECT COUNT(*) FROM document_acknowledgements"), 0);
        EXPECT_EQ(query_text(s.c, "SELECT lifecycle_state FROM local_batches"), "syncing");
    }
    {
        Store s;
        auto unexpected = status_for(s, 1);
        unexpected.logical_uploads.push_back(s.ack(random_uuid()));
        EXPECT_EQ(sync::compare_acknowledgements(s.files, unexpected.logical_uploads),
                  sync::AcknowledgementComparison::Unexpected);
    }
}

TEST(DocumentDropReconcile, BatchColumnsAndOutboxQuestions) {
    Store s(1);
    const Uuid session = random_uuid();
    ASSERT_TRUE(sync::store_new_client_session(s.c, scope_a(), s.batch, session, "uploading").has_value());
    ASSERT_TRUE(sync::set_server_processing_status(s.c, scope_a(), s.batch, "uploading").has_value());
    ASSERT_TRUE(sync::store_finalize_evidence(s.c, scope_a(), s.batch, session, "client-9", "2026-01-01T00:00:00Z",
                                              "processing")
                    .has_value());
    ASSERT_TRUE(sync::store_client_display_name(s.c, scope_a(), s.batch, "Rivera, Alex").has_value());
    EXPECT_EQ(query_int(s.c, "SELECT new_client_session_id = server_session_id AND new_client_session_id = '" +
                                 session.to_string() + "' FROM local_batches"),
              1);
    EXPECT_EQ(query_text(s.c, "SELECT new_client_client_id || ':' || server_session_status || ':' || "
                              "secure_handoff_complete || ':' || destination_client_display_name FROM local_batches"),
              "client-9:processing:1:Rivera, Alex");
    EXPECT_TRUE(sync::set_server_processing_status(s.c, scope_b(), s.batch, "x").error().is<LifecycleError::BatchNotFound>());

    EXPECT_FALSE(runtime::all_batch_operations_succeeded(s.c, scope_a(), s.batch).value());
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), s.batch, DestinationMode::ExistingClient, s.files).has_value());
    EXPECT_FALSE(runtime::all_batch_operations_succeeded(s.c, scope_a(), s.batch).value());
    execute_sql(s.c, "UPDATE operations SET operation_state = 'succeeded'");
    EXPECT_TRUE(runtime::all_batch_operations_succeeded(s.c, scope_a(), s.batch).value());

    EXPECT_EQ(runtime::require_existing_client_destination({DestinationContext::NewClient{}}).error(),
              "batch destination is not existing client");
    EXPECT_EQ(runtime::require_existing_client_destination({DestinationContext::ExistingClient{"c-1", 2024, std::nullopt, std::nullopt}})->tax_year, 2024);
}

}  // namespace reconciliation_test
