#include <gtest/gtest.h>

#include "document_drop/persistence/batch_snapshot.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop_test_support.hpp"

// Named, so that its Json stays its own when the unity build joins it with other tests.
namespace snapshot_test {

using namespace document_drop_test;
using namespace lumenook_desktop_lib::document_drop::persistence;
namespace repo = lumenook_desktop_lib::document_drop::repositories;
using lumenook_desktop_lib::document_drop::Json;
using lumenook_desktop_lib::document_drop::Uuid;

namespace {

Uuid id(const char* text) { return Uuid::parse(text).value(); }

const char* kBatch = "aaaaaaaa-1111-4111-8111-000000000001";

// One batch row with the fixed ids of the golden files; `extra` sets further columns.
void insert_batch(lumenook_desktop_lib::document_drop::db::Connection& c, const TenantScope& scope,
                  const std::string& batch, const std::string& lifecycle, const std::string& extra_sets = "",
                  const std::string& updated_at = "1700000000000") {
    auto insert = c.prepare(
        "INSERT INTO local_batches (local_batch_id, candidate_group_id, correlation_id, account_id, business_id, "
        "device_id, lifecycle_state, destination_mode, created_at, updated_at, display_sequence) VALUES (?1, "
        "'bbbbbbbb-1111-4111-8111-000000000001', 'cccccccc-1111-4111-8111-000000000001', ?2, ?3, ?4, ?5, "
        "'unassigned', '1700000000000', ?6, (SELECT COALESCE(MAX(display_sequence), 0) + 1 FROM local_batches))");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(batch, scope.account_id, scope.business_id, scope.device_id.to_string(), lifecycle,
                                 updated_at)
                    .run()
                    .has_value());
    if (!extra_sets.empty()) {
        auto update = c.prepare("UPDATE local_batches SET " + extra_sets + " WHERE local_batch_id = ?1");
        ASSERT_TRUE(update.has_value()) << extra_sets;
        ASSERT_TRUE(update->bind(1, batch).run().has_value());
    }
}

void insert_file(lumenook_desktop_lib::document_drop::db::Connection& c, const TenantScope& scope,
                 const std::string& batch, const std::string& file, const std::string& state,
                 const std::string& checksum_size_mime = "NULL, NULL, NULL") {
    auto insert = c.prepare(
        "INSERT INTO local_files (logical_document_id, local_batch_id, account_id, business_id, device_id, file_state, "
        "checksum_sha256, size_bytes, mime_type, source_path, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, " +
        checksum_size_mime + ", 'C:\\drop\\x.pdf', '1', '1')");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->bind_all(file, batch, scope.account_id, scope.business_id, scope.device_id.to_string(), state)
                    .run()
                    .has_value());
}

void exec(lumenook_desktop_lib::document_drop::db::Connection& c, const std::string& sql) {
    auto done = c.execute_batch(sql);
    ASSERT_TRUE(done.has_value()) << done.error().display() << "\n" << sql;
}

struct StateCase {
    const char* lifecycle;
    void (*fill)(lumenook_desktop_lib::document_drop::db::Connection&, const TenantScope&);
};

// Each lifecycle state with the rows such a batch typically has.
const StateCase kStates[] = {
    {"collecting", [](auto& c, const auto& s) { insert_batch(c, s, kBatch, "collecting"); }},
    {"saved_for_later",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "saved_for_later", "short_batch_id = 'K7Q2ZP', folder_state = 'pending_client_identity'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "detected");
     }},
    {"awaiting_destination",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "awaiting_destination", "short_batch_id = 'K7Q2ZP'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "staged", "'ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12', 2048, 'application/pdf'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000002", "needs_attention", "'cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34cd34', 10, NULL");
     }},
    {"ready_to_send",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "ready_to_send",
                      "destination_mode = 'existing_client', destination_client_id = 'client-42', "
                      "destination_tax_year = 2025, destination_client_display_name = 'Dana \"D\" O''Neil\\Tab\tEnd'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "staged", "'ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12', 2048, 'image/jpeg'");
     }},
    {"queued",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "queued", "destination_mode = 'new_client', revision = 7, confirmed_at = '5'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "queued", "'ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12', 2048, 'application/pdf'");
     }},
    {"syncing",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "syncing",
                      "destination_mode = 'new_client', revision = 9, server_session_status = 'open', "
                      "server_processing_status = 'receiving', last_reconciled_at = '1700000001000'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "uploading", "'ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12', 2048, 'application/pdf'");
     }},
    {"cancelling",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "cancelling", "destination_mode = 'new_client', cancel_requested = 1, revision = 3");
     }},
    {"needs_attention",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "needs_attention",
                      "destination_mode = 'new_client', revision = 12, sync_issue_code = 'password_required', "
                      "sync_issue_http_status = 0, sync_issue_actions = ' retry , frobnicate,view_details', "
                      "sync_acknowledged_count = 1, sync_total_count = 2, "
                      "sync_issue_logical_document_id = 'dddddddd-1111-4111-8111-000000000002'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "acknowledged", "'ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12', 2048, 'application/pdf'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000002", "failed", "'ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56', 4096, 'application/pdf'");
     }},
    {"handed_off",
     [](auto& c, const auto& s) {
         insert_batch(c, s, kBatch, "handed_off",
                      "destination_mode = 'new_client', revision = 20, effective_retention_policy = "
                      "'remove_after_handoff', folder_state = 'receipts_only', secure_handoff_complete = 1, "
                      "secure_handoff_reconciled_at = '1700000009000', new_client_session_id = "
                      "'eeeeeeee-1111-4111-8111-000000000001', new_client_client_id = 'client-new', "
                      "new_client_finalized_at = '1700000008000', existing_client_id = 'client-new', "
                      "existing_client_tax_year = 2025, secure_handoff_failure_reason = 'partial'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000001", "staging_cleaned", "'ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12ab12', 2048, 'application/zip'");
         insert_file(c, s, kBatch, "dddddddd-1111-4111-8111-000000000002", "receipt_written", "'ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56ef56', 4096, NULL");
         exec(c, "INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, business_id, "
                 "device_id, session_document_id, s3forms_id, s3_key, acknowledged_at, created_at) SELECT "
                 "logical_document_id, local_batch_id, account_id, business_id, device_id, "
                 "'ffffffff-1111-4111-8111-00000000000' || substr(logical_document_id, 36), -5, 'k/' || "
                 "substr(logical_document_id, 36), '1700000007000', '1' FROM local_files ORDER BY logical_document_id");
         // The archive fanned out into two stored documents; the second file keeps the older one-row form.
         exec(c, "INSERT INTO document_acknowledgement_stored_documents (logical_document_id, session_document_id, "
                 "s3forms_id, s3_key, created_at) VALUES ('dddddddd-1111-4111-8111-000000000001', "
                 "'ffffffff-1111-4111-8111-0000000000a1', 101, NULL, '1'), ('dddddddd-1111-4111-8111-000000000001', "
                 "'ffffffff-1111-4111-8111-0000000000a2', NULL, 'k/a2', '1')");
     }},
    {"cancelled", [](auto& c, const auto& s) { insert_batch(c, s, kBatch, "cancelled", "revision = 2"); }},
};

}  // namespace

TEST(DocumentDropSnapshot, EachLifecycleStateMatchesItsGoldenFile) {
    for (const auto& state : kStates) {
        SCOPED_TRACE(state.lifecycle);
        TempDir dir;
        auto shared = open_migrated(dir.path());
        auto guard = shared->lock();
        auto& c = **guard;
        state.fill(c, scope_a());
        auto snapshot = repo::load_batch_snapshot(c, scope_a(), id(kBatch));
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error().display();
        std::string text;
        serialize_batch_snapshot(*snapshot, text);
        expect_golden(std::string("snapshot_") + state.lifecycle + ".json", text);

        // The value form has the same members and values, and reads back to an equal record.
        EXPECT_EQ(batch_snapshot_to_value(*snapshot), Json::parse(text));
        auto reread = batch_snapshot_from_value(batch_snapshot_to_value(*snapshot));
        ASSERT_TRUE(reread.has_value()) << reread.error();
        EXPECT_EQ(*reread, *snapshot);
    }
}

TEST(DocumentDropSnapshot, MinimalSnapshotWritesOnlyTheTenAlwaysWrittenMembers) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    kStates[0].fill(**guard, scope_a());
    ASSERT_TRUE((*guard)->execute_batch("UPDATE local_batches SET source_channel = 'x'").has_value());
    auto snapshot = repo::load_batch_snapshot(**guard, scope_a(), id(kBatch));
    ASSERT_TRUE(snapshot.has_value());
    snapshot->source_channel.reset();
    std::string text;
    serialize_batch_snapshot(*snapshot, text);
    const auto object = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"contractVersion", "localBatchId", "candidateGroupId", "correlationId",
                                              "tenant", "lifecycleState", "destination", "effectiveRetentionPolicy",
                                              "logicalDocuments", "revision"}));
}

TEST(DocumentDropSnapshot, LoadingRules) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    auto& c = **guard;
    insert_batch(c, scope_a(), kBatch, "collecting", "short_batch_id = 'ab12cd'");
    // Another tenant's batch, or no batch at all.
    auto other = repo::load_batch_snapshot(c, scope_b(), id(kBatch));
    ASSERT_FALSE(other.has_value());
    EXPECT_TRUE(other.error().is<LifecycleError::BatchNotFound>());

    struct Case {
        const char* name;
        const char* sets;
        const char* preference;  // tenant retention preference, or null
        std::string expect_json_fragment;
    };
    const Case cases[] = {
        {"short id with lower case is dropped", "short_batch_id = 'AB12c9'", nullptr, "!shortBatchId"},
        {"short id of five is dropped", "short_batch_id = 'AB12C'", nullptr, "!shortBatchId"},
        {"short id with a hyphen is dropped", "short_batch_id = 'AB-2C9'", nullptr, "!shortBatchId"},
        {"six capitals and digits are kept", "short_batch_id = 'AB12C9'", nullptr, "\"shortBatchId\":\"AB12C9\""},
        {"no policy anywhere", "effective_retention_policy = NULL", nullptr,
         "\"effectiveRetentionPolicy\":\"keep_local\""},
        {"tenant preference fills in", "effective_retention_policy = NULL", "remove_after_handoff",
         "\"effectiveRetentionPolicy\":\"remove_after_handoff\""},
        {"stored policy wins", "effective_retention_policy = 'keep_local'", "remove_after_handoff",
         "\"effectiveRetentionPolicy\":\"keep_local\""},
        {"existing client without id", "destination_mode = 'existing_client'", nullptr,
         "\"destination\":{\"mode\":\"existing_client\",\"clientId\":\"\",\"taxYear\":0}"},
        {"only the existing-client evidence", "existing_client_id = 'c1'", nullptr,
         "\"secureHandoff\":{\"secureHandoffComplete\":false,\"destinationMode\":\"unassigned\","
         "\"correlationId\":\"cccccccc-1111-4111-8111-000000000001\",\"documentAcknowledgements\":[],"
         "\"existingClientDestination\":{\"clientId\":\"c1\",\"taxYear\":0}}"},
        {"new-client session that is no UUID", "new_client_session_id = 'nope', new_client_client_id = 'c', "
                                               "new_client_finalized_at = '1'",
         nullptr, "\"documentAcknowledgements\":[]}"},
        {"status beyond 16 bits and an unknown code", "sync_issue_code = 'weird', sync_issue_http_status = 70000",
         nullptr, "\"syncIssue\":{\"code\":\"unknown\",\"acknowledgedCount\":0,\"totalCount\":0,\"allowedActions\":[]}"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(c.execute_batch(std::string("UPDATE local_batches SET short_batch_id = NULL, "
                                                "effective_retention_policy = NULL, destination_mode = 'unassigned', "
                                                "existing_client_id = NULL, new_client_session_id = NULL, "
                                                "new_client_client_id = NULL, new_client_finalized_at = NULL, "
                                                "sync_issue_code = NULL, sync_issue_http_status = NULL; "
                                                "DELETE FROM account_device_preferences; UPDATE local_batches SET ") +
                                    tc.sets)
                        .has_value());
        if (tc.preference) {
            exec(c, std::string("INSERT INTO account_device_preferences (account_id, business_id, device_id, "
                                "retention_preference, updated_at) VALUES ('acct-a', 'biz-a', "
                                "'11111111-2222-4333-8444-555555555555', '") + tc.preference + "', '1')");
        }
        auto snapshot = repo::load_batch_snapshot(c, scope_a(), id(kBatch));
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error().display();
        std::string text;
        serialize_batch_snapshot(*snapshot, text);
        if (tc.expect_json_fragment.starts_with("!")) {
            EXPECT_EQ(text.find(tc.expect_json_fragment.substr(1)), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(tc.expect_json_fragment), std::string::npos) << text;
        }
    }

    // Stored words that must parse end the load with InvalidEnum naming the text.
    ASSERT_TRUE(c.execute_batch("UPDATE local_batches SET lifecycle_state = 'Collecting'").has_value());
    auto bad = repo::load_batch_snapshot(c, scope_a(), id(kBatch));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().display(), "invalid enum value: Collecting");
}

TEST(DocumentDropSnapshot, ListingOrderVisibilityAndUnreadableRows) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    auto& c = **guard;
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000001", "collecting", "", "1700000000001");
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000002", "saved_for_later", "", "1700000000003");
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000003", "queued", "", "1700000000002");
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000004", "handed_off");
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000005", "cancelled");
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000006", "collecting", "tenant_visibility = 'hidden'");
    insert_batch(c, scope_b(), "aaaaaaaa-1111-4111-8111-000000000007", "collecting");
    // Unreadable: a damaged lifecycle word.
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000008", "collecting", "destination_mode = 'moon'",
                 "1700000000009");

    auto ids = [](const std::vector<BatchSnapshot>& list) {
        std::string out;
        for (const auto& s : list) out += s.local_batch_id.to_string().back();
        return out;
    };
    auto without_saved = repo::list_batch_snapshots(c, scope_a(), false);
    ASSERT_TRUE(without_saved.has_value());
    EXPECT_EQ(ids(*without_saved), "31");
    auto with_saved = repo::list_batch_snapshots(c, scope_a(), true);
    ASSERT_TRUE(with_saved.has_value());
    EXPECT_EQ(ids(*with_saved), "231");
    // The listing's text is the snapshots' own texts in one array.
    std::string joined = "[";
    for (const auto& snapshot : *with_saved) {
        if (joined.size() > 1) joined += ",";
        serialize_batch_snapshot(snapshot, joined);
    }
    joined += "]";
    std::string listing = "prefix:";
    serialize_batch_snapshots(*with_saved, listing);
    EXPECT_EQ(listing, "prefix:" + joined);
    std::string empty;
    serialize_batch_snapshots({}, empty);
    EXPECT_EQ(empty, "[]");
    // Listed inside a caller's transaction, the listing neither ends it nor fails on it.
    {
        auto tx = lumenook_desktop_lib::document_drop::db::Transaction::begin(c);
        ASSERT_TRUE(tx.has_value());
        auto inside = repo::list_batch_snapshots(c, scope_a(), true);
        ASSERT_TRUE(inside.has_value()) << inside.error().display();
        EXPECT_EQ(ids(*inside), "231");
        EXPECT_TRUE(tx->commit().has_value());
    }
    // A hidden batch still loads by id.
    EXPECT_TRUE(repo::load_batch_snapshot(c, scope_a(), id("aaaaaaaa-1111-4111-8111-000000000006")).has_value());

    EXPECT_FALSE(repo::load_active_tenant_context(c, std::nullopt, false, 0).has_value());
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-000000000009", "queued");
    insert_batch(c, scope_a(), "aaaaaaaa-1111-4111-8111-00000000000a", "syncing");
    auto context = repo::load_active_tenant_context(
        c, repo::ResolvedTenant{"acct-a", "biz-a", "Acme", "p@example.com", scope_a().device_id}, true, 4);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->pending_queued_count, 3u);
    EXPECT_EQ(context->pending_review_count, 4u);
    EXPECT_TRUE(context->parked);
    EXPECT_FALSE(context->signed_out);
}

TEST(DocumentDropSnapshot, ReaderRules) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    auto guard = shared->lock();
    kStates[3].fill(**guard, scope_a());  // existing-client destination with a file
    auto snapshot = repo::load_batch_snapshot(**guard, scope_a(), id(kBatch));
    ASSERT_TRUE(snapshot.has_value());
    const Json good = batch_snapshot_to_value(*snapshot);

    struct Case {
        const char* name;
        void (*edit)(Json&);
        bool ok;
    };
    const Case cases[] = {
        {"folderState null", [](Json& j) { j["folderState"] = nullptr; }, true},
        {"unknown member", [](Json& j) { j["futureMember"] = {1, 2}; }, true},
        {"no revision", [](Json& j) { j.erase("revision"); }, false},
        {"negative revision", [](Json& j) { j["revision"] = -1; }, false},
        {"taxYear beyond 16 bits", [](Json& j) { j["destination"]["taxYear"] = 65536; }, false},
        {"lifecycle word in capitals", [](Json& j) { j["lifecycleState"] = "READY_TO_SEND"; }, false},
        {"required member null", [](Json& j) { j["tenant"] = nullptr; }, false},
        {"fractional size", [](Json& j) { j["logicalDocuments"][0]["logicalDocument"]["sizeBytes"] = 1.5; }, false},
        {"destination without mode", [](Json& j) { j["destination"].erase("mode"); }, false},
        {"existing client without clientId", [](Json& j) { j["destination"].erase("clientId"); }, false},
        {"new client ignores the rest", [](Json& j) { j["destination"] = {{"mode", "new_client"}, {"taxYear", -3}}; }, true},
        {"uuid in upper case", [](Json& j) { j["localBatchId"] = "AAAAAAAA-1111-4111-8111-000000000001"; }, true},
        {"uuid that is not one", [](Json& j) { j["correlationId"] = "zz"; }, false},
        {"tenant as array", [](Json& j) { j["tenant"] = {"a", "b", "11111111-2222-4333-8444-555555555555"}; }, true},
        {"tenant array too short", [](Json& j) { j["tenant"] = {"a", "b"}; }, false},
        {"not an object", [](Json& j) { j = "snapshot"; }, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Json edited = good;
        tc.edit(edited);
        auto read = batch_snapshot_from_value(edited);
        EXPECT_EQ(read.has_value(), tc.ok) << (read ? std::string() : read.error());
    }

    // Reply records round-trip through their value form.
    MoveFilesBetweenBatchesResponse move{snapshot->local_batch_id, 3, snapshot->candidate_group_id, 4, *snapshot,
                                         *snapshot};
    auto move_back = move_files_response_from_value(move_files_response_to_value(move));
    ASSERT_TRUE(move_back.has_value()) << move_back.error();
    EXPECT_EQ(*move_back, move);
    std::string move_text;
    serialize_move_files_response(move, move_text);
    EXPECT_EQ(Json::parse(move_text), move_files_response_to_value(move));
    BatchMutationResponse mutation{*snapshot};
    auto mutation_back = batch_mutation_response_from_value(batch_mutation_response_to_value(mutation));
    ASSERT_TRUE(mutation_back.has_value());
    EXPECT_EQ(*mutation_back, mutation);
}

}  // namespace snapshot_test
