#include <gtest/gtest.h>

#include "document_drop/persistence/rows.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/persistence/vocabulary.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/workflow/file_withdrawal.hpp"
#include "document_drop_test_support.hpp"

using namespace document_drop_test;
using namespace lumenook_desktop_lib::document_drop::persistence;
namespace repo = lumenook_desktop_lib::document_drop::repositories;
namespace workflow = lumenook_desktop_lib::document_drop::workflow;
namespace ddb = lumenook_desktop_lib::document_drop::db;
using lumenook_desktop_lib::document_drop::random_uuid;
using lumenook_desktop_lib::document_drop::Uuid;

namespace {

struct Store {
    TempDir dir;
    ddb::DocumentDropConnection shared = open_migrated(dir.path());
    ddb::SharedConnection::Guard guard = std::move(*shared->lock());
    ddb::Connection& c = *guard;
};

LocalFileRecord file_record(const TenantScope& scope, const Uuid& batch, FileState state, std::string source) {
    LocalFileRecord r;
    r.logical_document_id = random_uuid();
    r.local_batch_id = batch;
    r.account_id = scope.account_id;
    r.business_id = scope.business_id;
    r.device_id = scope.device_id;
    r.file_state = state;
    r.source_path = std::move(source);
    return r;
}

Uuid add_file(ddb::Connection& c, const TenantScope& scope, const Uuid& batch, FileState state,
              const std::string& source = "C:\\drop\\f.pdf") {
    auto record = file_record(scope, batch, state, source);
    EXPECT_TRUE(repo::insert_local_file(c, record).has_value());
    return record.logical_document_id;
}

void set_batch(ddb::Connection& c, const Uuid& batch, const std::string& sets) {
    auto update = c.prepare("UPDATE local_batches SET " + sets + " WHERE local_batch_id = ?1");
    ASSERT_TRUE(update.has_value());
    ASSERT_TRUE(update->bind(1, batch.to_string()).run().has_value());
}

void set_operations(ddb::Connection& c, const Uuid& batch, const std::string& sets, const std::string& where = "1") {
    auto update = c.prepare("UPDATE operations SET " + sets + " WHERE local_batch_id = ?1 AND " + where);
    ASSERT_TRUE(update.has_value());
    ASSERT_TRUE(update->bind(1, batch.to_string()).run().has_value());
}

// "kind:state:sequence" of every operation of the batch, by sequence.
std::string outbox(ddb::Connection& c, const TenantScope& scope, const Uuid& batch) {
    auto statement = c.prepare(
        "SELECT kind || ':' || operation_state || ':' || sequence_number || ':' || attempt_count FROM operations "
        "WHERE local_batch_id = ?1 ORDER BY sequence_number");
    statement->bind(1, batch.to_string());
    std::string out;
    while (statement->step().value_or(false)) out += (out.empty() ? "" : " ") + statement->text(0).value();
    (void)scope;
    return out;
}

}  // namespace

TEST(DocumentDropVocabulary, WordsParseExactly) {
    for (std::size_t i = 0; i < kFileStateWords.size(); ++i)
        EXPECT_EQ(file_state_as_str(*parse_file_state(kFileStateWords[i])), kFileStateWords[i]);
    for (const char* bad : {"Staged", " staged", ""}) {
        auto parsed = parse_file_state(bad);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().display(), std::string("invalid enum value: ") + bad);
    }
    EXPECT_FALSE(parse_attention_reason("gone_fishing").has_value());
    EXPECT_EQ(parse_attention_reason("encrypted_pdf"), AttentionReason::EncryptedPdf);
    EXPECT_EQ(parse_folder_state(std::nullopt).value(), std::nullopt);
    EXPECT_FALSE(parse_folder_state(std::string("organised")).has_value());
    EXPECT_FALSE(parse_stored_id("not-a-uuid").has_value());
}

TEST(DocumentDropVocabulary, ErrorDisplayTexts) {
    const std::pair<LifecycleError, std::string> cases[] = {
        {{LifecycleError::RevisionConflict{3, 4}}, "revision conflict: expected 3, found 4"},
        {LifecycleError::from_db(ddb::DatabaseError::io("database mutex poisoned")),
         "database error: database I/O error: database mutex poisoned"},
        {LifecycleError::batch_not_found(), "batch not found"},
        {{LifecycleError::InsufficientHandoffEvidence{}}, "insufficient secure handoff evidence"},
        {{LifecycleError::DuplicateIdempotencyKey{}}, "duplicate idempotency key"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
    EXPECT_EQ(lifecycle_error_into_message(LifecycleError::batch_not_found()).display(),
              "database I/O error: batch not found");
    EXPECT_EQ((ddb::DatabaseError{ddb::DatabaseError::MigrationFailed{8, "m"}}.display()),
              "migration to version 8 failed: m");
    EXPECT_EQ((ddb::DatabaseError{ddb::DatabaseError::IntegrityFailed{"x"}}.display()),
              "database integrity check failed: x");
}

TEST(DocumentDropRows, FileAndOperationRowsAreMappedStrictlyAndLeniently) {
    Store s;
    auto batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    auto file = add_file(s.c, scope_a(), batch, FileState::Staged);
    const std::string where = " WHERE logical_document_id = '" + file.to_string() + "'";
    ASSERT_TRUE(s.c.execute_batch("UPDATE local_files SET attention_reason = 'gone_fishing'" + where).has_value());
    auto loaded = repo::load_local_file(s.c, scope_a(), file);
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    EXPECT_FALSE((*loaded)->attention_reason.has_value());

    ASSERT_TRUE(s.c.execute_batch("UPDATE local_files SET duplicate_of_logical_document_id = 'xyz'" + where).has_value());
    auto broken = repo::load_local_file(s.c, scope_a(), file);
    ASSERT_FALSE(broken.has_value());
    const auto* sqlite = std::get_if<LifecycleError::Sqlite>(&broken.error().value);
    ASSERT_NE(sqlite, nullptr);
    EXPECT_EQ(sqlite->error.kind, ddb::SqliteError::Kind::Conversion);
    EXPECT_NE(sqlite->error.cause.find("invalid enum value: "), std::string::npos);

    ASSERT_TRUE(s.c.execute_batch(
                       "INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, "
                       "operation_state, idempotency_key, logical_document_id, sequence_number, created_at, updated_at) "
                       "VALUES ('bad-id', '" + batch.to_string() + "', 'acct-a', 'biz-a', "
                       "'11111111-2222-4333-8444-555555555555', 'teleport', 'dreaming', 'k', NULL, 0, '1', '1')")
                    .has_value());
    auto ops = repo::list_batch_operations(s.c, scope_a(), batch);
    ASSERT_TRUE(ops.has_value());
    ASSERT_EQ(ops->size(), 1u);
    EXPECT_EQ(ops->front().operation_id, Uuid{});
    EXPECT_EQ(ops->front().kind, OperationKind::CreateSession);
    EXPECT_EQ(ops->front().operation_state, OperationState::Planned);
}

TEST(DocumentDropTenant, PredicatePreferencesAndOwnerLookup) {
    EXPECT_EQ(tenant_predicate("", 1), "account_id = ?1 AND business_id = ?2 AND device_id = ?3");
    EXPECT_EQ(tenant_predicate("o.", 4), "o.account_id = ?4 AND o.business_id = ?5 AND o.device_id = ?6");
    const auto now = now_millis_text();
    EXPECT_EQ(now.size(), 13u);

    TempDir dir;
    auto shared = open_migrated(dir.path());
    EXPECT_EQ(read_monitoring_enabled(shared, scope_a()).value(), std::nullopt);
    EXPECT_EQ(read_monitoring_paused(shared, scope_a()).value(), std::nullopt);
    {
        auto guard = shared->lock();
        ASSERT_TRUE(upsert_monitoring_enabled(**guard, scope_a(), true).has_value());
        EXPECT_TRUE(count_monitoring_enabled_scopes(**guard, scope_a().device_id.to_string()).value());
        EXPECT_FALSE(count_monitoring_enabled_scopes(**guard, "other-device").value());
        ASSERT_TRUE((*guard)->execute_batch("UPDATE account_device_preferences SET retention_preference = "
                                            "'remove_after_handoff'").has_value());
    }
    EXPECT_EQ(read_monitoring_enabled(shared, scope_a()).value(), true);
    EXPECT_EQ(read_monitoring_paused(shared, scope_a()).value(), false);
    ASSERT_TRUE(persist_monitoring_enabled(shared, scope_a()).has_value());
    EXPECT_EQ(read_monitoring_enabled(shared, scope_a()).value(), false);
    auto guard = shared->lock();
    EXPECT_EQ(query_text(**guard, "SELECT retention_preference FROM account_device_preferences"), "remove_after_handoff");
    EXPECT_EQ(query_int(**guard, "SELECT COUNT(*) FROM account_device_preferences"), 1);

    auto batch = repo::create_local_batch(**guard, scope_b(), random_uuid()).value();
    add_file(**guard, scope_b(), batch, FileState::Detected, "C:\\Drop\\Tax.pdf");
    auto owner = find_file_tenant_by_source_path(**guard, "C:\\Drop\\Tax.pdf").value();
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->account_id, "acct-b");
    EXPECT_FALSE(find_file_tenant_by_source_path(**guard, "c:\\drop\\tax.pdf").value().has_value());
}

// A poisoned connection mutex is reported, never waited on or ignored.
TEST(DocumentDropTenant, PoisonedMutexIsReported) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    try {
        auto guard = shared->lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    auto read = read_monitoring_enabled(shared, scope_a());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().display(), "database I/O error: database mutex poisoned");
}

TEST(DocumentDropTenant, LegacyScopeIsRekeyedOnce) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    const TenantScope legacy{"old-acct", "old-biz", scope_a().device_id};
    const DocumentDropTenantContext context{.account_id = "acct-a", .business_id = "biz-a", .business_slug = "old-biz",
                                            .business_name = "Acme Tax", .user_email = "old-acct",
                                            .device_id = scope_a().device_id};
    {
        auto guard = shared->lock();
        const auto batch = repo::create_local_batch(**guard, legacy, random_uuid()).value();
        add_file(**guard, legacy, batch, FileState::Staged);
        ASSERT_TRUE(repo::plan_batch_operations(**guard, legacy, batch, DestinationMode::NewClient, {}).has_value());
    }
    ASSERT_TRUE(rekey_legacy_tenant_scope(shared, context, scope_a()).has_value());
    {
        auto guard = shared->lock();
        for (const char* table : {"local_batches", "local_files", "operations"}) {
            EXPECT_EQ(query_int(**guard, std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = 'acct-a'"),
                      std::string(table) == "operations" ? 2 : 1)
                << table;
        }
        EXPECT_EQ(query_int(**guard, "SELECT COUNT(*) FROM legacy_tenant_scope_aliases"), 1);
        EXPECT_EQ(query_text(**guard, "SELECT business_display_name FROM account_device_preferences WHERE "
                                      "account_id = 'acct-a'"),
                  "Acme Tax");
        // Rows stored under the legacy pair after the first re-keying stay where they are.
        ASSERT_TRUE(repo::create_local_batch(**guard, legacy, random_uuid()).has_value());
    }
    ASSERT_TRUE(rekey_legacy_tenant_scope(shared, context, scope_a()).has_value());
    {
        auto guard = shared->lock();
        EXPECT_EQ(query_int(**guard, "SELECT COUNT(*) FROM local_batches WHERE account_id = 'old-acct'"), 1);
    }

    // Same pair: nothing re-keyed, no alias, but the name is stored.
    const DocumentDropTenantContext same{.account_id = "acct-b", .business_id = "biz-b", .business_slug = "biz-b",
                                         .business_name = "Bee Books", .user_email = "acct-b",
                                         .device_id = scope_b().device_id};
    ASSERT_TRUE(rekey_legacy_tenant_scope(shared, same, scope_b()).has_value());
    auto guard = shared->lock();
    EXPECT_EQ(query_int(**guard, "SELECT COUNT(*) FROM legacy_tenant_scope_aliases"), 1);
    EXPECT_EQ(query_text(**guard, "SELECT business_display_name FROM account_device_preferences WHERE "
                                  "account_id = 'acct-b'"),
              "Bee Books");
}

// A canonical scope that already has rows (a preference row, a client manifest, numbered batches)
// takes the legacy rows in: its own preference and manifest rows win, the legacy twins go, and the
// legacy batches' numbers continue after its own.
TEST(DocumentDropTenant, RekeyingMergesIntoACanonicalScopeThatAlreadyHasRows) {
    TempDir dir;
    auto shared = open_migrated(dir.path());
    const TenantScope legacy{"old-acct", "old-biz", scope_a().device_id};
    const std::string device = scope_a().device_id.to_string();
    {
        auto guard = shared->lock();
        auto& c = **guard;
        ASSERT_TRUE(repo::create_local_batch(c, scope_a(), random_uuid()).has_value());
        ASSERT_TRUE(repo::create_local_batch(c, legacy, random_uuid()).has_value());
        ASSERT_TRUE(repo::create_local_batch(c, legacy, random_uuid()).has_value());
        ASSERT_TRUE(c.execute_batch("UPDATE local_batches SET folder_date = '2026-01-05', "
                                    "folder_sequence = display_sequence").has_value());
        ASSERT_TRUE(upsert_monitoring_enabled(c, legacy, true).has_value());
        ASSERT_TRUE(upsert_monitoring_enabled(c, scope_a(), false).has_value());
        for (const char* account : {"old-acct", "acct-a"}) {
            const std::string business = std::string(account) == "old-acct" ? "old-biz" : "biz-a";
            ASSERT_TRUE(c.execute_batch("INSERT INTO client_manifests (account_id, business_id, device_id, client_id, "
                                        "manifest_version, manifest_path, display_folder_path) VALUES ('" +
                                        std::string(account) + "', '" + business + "', '" + device +
                                        "', 'client-1', 1, '" + account + ".json', 'Smith')")
                            .has_value());
        }
        ASSERT_TRUE(repo::upsert_inbox_source_claim(c, "C:\\drop\\a.pdf", legacy, std::nullopt).has_value());
    }
    const DocumentDropTenantContext context{.account_id = "acct-a", .business_id = "biz-a", .business_slug = "old-biz",
                                            .business_name = "Acme Tax", .user_email = "old-acct",
                                            .device_id = scope_a().device_id};
    ASSERT_TRUE(rekey_legacy_tenant_scope(shared, context, scope_a()).has_value());

    auto guard = shared->lock();
    auto& c = **guard;
    for (const char* table : {"local_batches", "account_device_preferences", "client_manifests", "inbox_source_claims"})
        EXPECT_EQ(query_int(c, std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = 'old-acct'"), 0) << table;
    EXPECT_EQ(query_int(c, "SELECT monitoring_enabled FROM account_device_preferences"), 0);
    EXPECT_EQ(query_text(c, "SELECT manifest_path FROM client_manifests"), "acct-a.json");
    EXPECT_EQ(query_text(c, "SELECT group_concat(display_sequence || ':' || folder_sequence, ',') FROM "
                            "(SELECT display_sequence, folder_sequence FROM local_batches ORDER BY display_sequence)"),
              "1:1,2:2,3:3");
    EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM inbox_source_claims WHERE account_id = 'acct-a'"), 1);
    EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM legacy_tenant_scope_aliases"), 1);
    EXPECT_EQ(query_text(c, "SELECT business_display_name FROM account_device_preferences"), "Acme Tax");
}

TEST(DocumentDropOutbox, PlansAreIdempotentAndCancelledStepsReturn) {
    Store s;
    const auto batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    const auto f1 = add_file(s.c, scope_a(), batch, FileState::Staged);
    const auto f2 = add_file(s.c, scope_a(), batch, FileState::Staged);
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), batch, DestinationMode::NewClient, {f1, f2}).has_value());
    const std::string planned =
        "create_session:planned:0:0 upload_document:planned:1:0 upload_document:planned:2:0 "
        "finalize_session:planned:3:0";
    EXPECT_EQ(outbox(s.c, scope_a(), batch), planned);
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), batch, DestinationMode::NewClient, {f1, f2}).has_value());
    EXPECT_EQ(outbox(s.c, scope_a(), batch), planned);
    auto ops = repo::list_batch_operations(s.c, scope_a(), batch).value();
    EXPECT_EQ(ops[1].idempotency_key, "upload:" + batch.to_string() + ":" + f1.to_string());
    EXPECT_EQ(ops[1].logical_document_id, f1);

    set_operations(s.c, batch, "operation_state = 'cancelled', attempt_count = 3, last_error = 'x', claim_token = 't'");
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), batch, DestinationMode::NewClient, {f1, f2}).has_value());
    EXPECT_EQ(outbox(s.c, scope_a(), batch), planned);
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE last_error IS NULL AND claim_token IS NULL"), 4);

    // No plan for unassigned, none for an empty existing-client plan.
    EXPECT_TRUE(repo::plan_batch_operations(s.c, scope_a(), batch, DestinationMode::Unassigned, {f1}).has_value());
    EXPECT_TRUE(repo::plan_batch_operations(s.c, scope_a(), batch, DestinationMode::ExistingClient, {}).has_value());
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations"), 4);

    // A refusal other than the key (a file that does not exist) is reported and leaves no partial plan.
    const auto other = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    auto refused = repo::plan_batch_operations(s.c, scope_a(), other, DestinationMode::NewClient, {random_uuid()});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<LifecycleError::Sqlite>());
    EXPECT_EQ(outbox(s.c, scope_a(), other), "");

    EXPECT_FALSE(repo::is_cancel_requested(s.c, scope_a(), batch).value());
    auto missing = repo::is_cancel_requested(s.c, scope_b(), batch);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(std::get<LifecycleError::Sqlite>(missing.error().value).error.is_no_rows());
}

namespace {

using Arrange = void (*)(ddb::Connection&, const Uuid& batch, const std::vector<Uuid>& files);

void plan_new_client(ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
    ASSERT_TRUE(repo::plan_batch_operations(c, scope_a(), b, DestinationMode::NewClient, f).has_value());
}
void plan_existing_client(ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
    ASSERT_TRUE(repo::plan_batch_operations(c, scope_a(), b, DestinationMode::ExistingClient, f).has_value());
}

}  // namespace

TEST(DocumentDropOutbox, RepairCases) {
    struct Case {
        const char* name;
        const char* lifecycle;
        DestinationMode mode;
        bool cancel;
        std::vector<FileState> files;
        Arrange arrange;
        std::string expected;
        int changed;
    };
    const Case cases[] = {
        {"cancel requested", "queued", DestinationMode::NewClient, true, {FileState::Staged}, nullptr, "", 0},
        {"not yet sent", "ready_to_send", DestinationMode::NewClient, false, {FileState::Staged}, nullptr, "", 0},
        {"handed off", "handed_off", DestinationMode::NewClient, false, {FileState::Staged}, nullptr, "", 0},
        {"new client without operations plans it all", "queued", DestinationMode::NewClient, false,
         {FileState::Staged}, nullptr,
         "create_session:planned:0:0 upload_document:planned:1:0 finalize_session:planned:2:0", 1},
        {"new client without operations or files gets a lone finalize", "syncing", DestinationMode::NewClient, false,
         {}, nullptr, "finalize_session:planned:0:0", 1},
        {"work still planned", "queued", DestinationMode::NewClient, false, {FileState::Staged},
         [](ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
             plan_new_client(c, b, f);
             set_operations(c, b, "operation_state = 'succeeded'", "kind = 'create_session'");
         },
         "create_session:succeeded:0:0 upload_document:planned:1:0 finalize_session:planned:2:0", 0},
        {"uploads done but finalize lost", "needs_attention", DestinationMode::NewClient, false, {FileState::Staged},
         [](ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
             plan_new_client(c, b, f);
             ASSERT_TRUE(c.execute_batch("UPDATE local_files SET file_state = 'acknowledged'; "
                                         "DELETE FROM operations WHERE kind = 'finalize_session'; "
                                         "UPDATE operations SET operation_state = 'succeeded'")
                             .has_value());
         },
         "create_session:succeeded:0:0 upload_document:succeeded:1:0 finalize_session:planned:2:0", 1},
        {"sendable file without a succeeded upload", "queued", DestinationMode::NewClient, false, {FileState::Staged},
         [](ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
             plan_new_client(c, b, f);
             ASSERT_TRUE(c.execute_batch("DELETE FROM operations WHERE kind = 'finalize_session'; "
                                         "UPDATE operations SET operation_state = 'cancelled'")
                             .has_value());
         },
         "create_session:cancelled:0:0 upload_document:cancelled:1:0", 0},
        {"existing client cancelled upload is re-planned", "queued", DestinationMode::ExistingClient, false,
         {FileState::Staged},
         [](ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
             plan_existing_client(c, b, f);
             set_operations(c, b, "operation_state = 'cancelled', attempt_count = 2");
         },
         "upload_existing_document:planned:0:0", 1},
        {"existing client with one in flight", "syncing", DestinationMode::ExistingClient, false,
         {FileState::Staged, FileState::Staged},
         [](ddb::Connection& c, const Uuid& b, const std::vector<Uuid>& f) {
             plan_existing_client(c, b, f);
             set_operations(c, b, "operation_state = 'cancelled'", "sequence_number = 0");
             set_operations(c, b, "operation_state = 'in_flight'", "sequence_number = 1");
         },
         "upload_existing_document:cancelled:0:0 upload_existing_document:in_flight:1:0", 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Store s;
        const auto batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
        std::vector<Uuid> files;
        for (auto state : tc.files) files.push_back(add_file(s.c, scope_a(), batch, state));
        if (tc.arrange) tc.arrange(s.c, batch, files);
        set_batch(s.c, batch,
                  std::string("lifecycle_state = '") + tc.lifecycle + "', destination_mode = '" +
                      std::string(destination_mode_as_str(tc.mode)) + "', cancel_requested = " + (tc.cancel ? "1" : "0"));
        auto changed = repo::repair_batch_outboxes(s.c, scope_a());
        ASSERT_TRUE(changed.has_value()) << changed.error().display();
        EXPECT_EQ(*changed, tc.changed);
        EXPECT_EQ(outbox(s.c, scope_a(), batch), tc.expected);
    }
}

TEST(DocumentDropOutbox, PurgeTouchesOnlyOrphansOfTheScope) {
    Store s;
    const auto kept = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    const auto file = add_file(s.c, scope_a(), kept, FileState::Staged);
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), kept, DestinationMode::NewClient, {file}).has_value());
    // Operations of this scope pointing at a batch that lives in another scope are orphans here.
    const auto foreign = repo::create_local_batch(s.c, scope_b(), random_uuid()).value();
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), foreign, DestinationMode::NewClient, {}).has_value());
    ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_b(), foreign, DestinationMode::NewClient, {}).has_value());
    auto purged = repo::purge_orphaned_sync_rows(s.c, scope_a());
    ASSERT_TRUE(purged.has_value()) << purged.error().display();
    EXPECT_EQ(*purged, 2);
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE account_id = 'acct-b'"), 2);
    EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE account_id = 'acct-a'"), 3);
}

TEST(DocumentDropBatches, CreatingAndFindingBatches) {
    Store s;
    const auto group = random_uuid();
    const auto first = repo::create_local_batch(s.c, scope_a(), group).value();
    const auto second = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    const auto other_tenant = repo::create_local_batch(s.c, scope_b(), group).value();
    set_batch(s.c, second, "lifecycle_state = 'handed_off'");
    const auto third = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    auto sequence = [&](const Uuid& b) {
        return query_int(s.c, "SELECT display_sequence FROM local_batches WHERE local_batch_id = '" + b.to_string() + "'");
    };
    EXPECT_EQ(sequence(first), 1);
    EXPECT_EQ(sequence(third), 3);
    EXPECT_EQ(sequence(other_tenant), 1);
    EXPECT_EQ(query_text(s.c, "SELECT lifecycle_state || destination_mode || source_channel || tenant_visibility || "
                              "revision || (created_at = updated_at) || COALESCE(short_batch_id, '-') FROM local_batches "
                              "WHERE local_batch_id = '" + first.to_string() + "'"),
              "collectingunassigneddesktop_document_dropactive01-");

    EXPECT_EQ(repo::find_collecting_batch_for_group(s.c, scope_a(), group).value(), first);
    for (const char* sets : {"lifecycle_state = 'saved_for_later'", "tenant_visibility = 'hidden'"}) {
        set_batch(s.c, first, std::string("lifecycle_state = 'collecting', tenant_visibility = 'active', ") + sets);
        EXPECT_EQ(repo::find_collecting_batch_for_group(s.c, scope_a(), group).value(), std::nullopt) << sets;
    }
}

TEST(DocumentDropBatches, FileRowsAndStateMoves) {
    Store s;
    const auto batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    auto record = file_record(scope_a(), batch, FileState::Staged, "C:\\drop\\a.pdf");
    record.source_file_identity = "vol:1:idx:7";
    record.attention_reason = AttentionReason::SourceLocked;
    ASSERT_TRUE(repo::insert_local_file(s.c, record).has_value());
    const auto file = record.logical_document_id;
    auto selected = [&] { return query_int(s.c, "SELECT is_selected_for_send FROM local_files"); };
    auto revision = [&] { return query_int(s.c, "SELECT revision FROM local_batches WHERE local_batch_id = '" +
                                                    batch.to_string() + "'"); };
    EXPECT_EQ(repo::load_local_file(s.c, scope_a(), file).value(), record);
    EXPECT_EQ(repo::load_local_file(s.c, scope_b(), file).value(), std::nullopt);
    EXPECT_TRUE(repo::has_sendable_files(s.c, scope_a(), batch).value());

    // Re-insert with no identity keeps the stored one and the creation time; another tenant may not rewrite it.
    const auto created = query_text(s.c, "SELECT created_at FROM local_files");
    auto again = record;
    again.source_file_identity.reset();
    again.file_state = FileState::Detected;
    ASSERT_TRUE(repo::insert_local_file(s.c, again).has_value());
    EXPECT_EQ(query_text(s.c, "SELECT source_file_identity FROM local_files"), "vol:1:idx:7");
    EXPECT_EQ(query_text(s.c, "SELECT created_at FROM local_files"), created);
    auto intruder = again;
    intruder.account_id = "acct-b";
    intruder.business_id = "biz-b";
    auto refused = repo::insert_local_file(s.c, intruder);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<LifecycleError::TenantMismatch>());
    EXPECT_EQ(query_text(s.c, "SELECT account_id FROM local_files"), "acct-a");

    struct Move {
        FileState from, to;
        std::int64_t selected_after;  // -1: error expected
    };
    ASSERT_TRUE(repo::update_file_state(s.c, scope_a(), file, batch, FileState::Detected, FileState::Stabilizing,
                                        std::nullopt).has_value());
    ASSERT_TRUE(repo::update_file_state(s.c, scope_a(), file, batch, FileState::Stabilizing, FileState::Staged,
                                        std::nullopt).has_value());
    const Move moves[] = {
        {FileState::Staged, FileState::Queued, 1},
        {FileState::Queued, FileState::Staged, 1},
        {FileState::Staged, FileState::NeedsAttention, 0},
        {FileState::NeedsAttention, FileState::Staged, 1},
        {FileState::Queued, FileState::Uploading, -1},          // stored state is staged
        {FileState::Acknowledged, FileState::Queued, -1},       // not an allowed move
        {FileState::Staged, FileState::Staged, 1},              // the same state is always accepted
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(std::string(file_state_as_str(m.from)) + "->" + std::string(file_state_as_str(m.to)));
        const auto before = revision();
        auto moved = repo::update_file_state(s.c, scope_a(), file, batch, m.from, m.to, std::nullopt);
        if (m.selected_after < 0) {
            ASSERT_FALSE(moved.has_value());
            EXPECT_TRUE(moved.error().is<LifecycleError::IllegalTransition>());
            EXPECT_EQ(revision(), before);
            continue;
        }
        ASSERT_TRUE(moved.has_value()) << moved.error().display();
        EXPECT_EQ(*moved, before + 1);
        EXPECT_EQ(selected(), m.selected_after);
    }
    EXPECT_EQ(query_text(s.c, "SELECT attention_reason FROM local_files"), "source_locked");

    // The state change and the revision change go together: a revision for a missing batch undoes the move.
    auto missing_batch = repo::update_file_state(s.c, scope_a(), file, random_uuid(), FileState::Staged,
                                                 FileState::Queued, std::nullopt);
    ASSERT_FALSE(missing_batch.has_value());
    EXPECT_TRUE(missing_batch.error().is<LifecycleError::BatchNotFound>());
    EXPECT_EQ(query_text(s.c, "SELECT file_state FROM local_files"), "staged");
    EXPECT_EQ(repo::count_batch_files(s.c, scope_a(), batch).value(), 1u);
}

TEST(DocumentDropBatches, InboxClaimsMoveBetweenTenants) {
    Store s;
    ASSERT_TRUE(repo::upsert_inbox_source_claim(s.c, "C:\\drop\\a.pdf", scope_a(), std::nullopt).has_value());
    ASSERT_TRUE(s.c.execute_batch("UPDATE inbox_source_claims SET claim_state = 'released', released_at = '1'").has_value());
    const auto file = random_uuid();
    ASSERT_TRUE(repo::upsert_inbox_source_claim(s.c, "C:\\drop\\a.pdf", scope_b(), file).has_value());
    EXPECT_EQ(query_text(s.c, "SELECT account_id || claim_state || COALESCE(released_at, '-') || logical_document_id "
                              "FROM inbox_source_claims"),
              "acct-bactive-" + file.to_string());
}

TEST(DocumentDropWithdrawal, Cases) {
    struct Case {
        const char* name;
        const char* lifecycle;
        FileState state;
        bool allow_queued_or_failed;
        bool other_file;      // a second file stays in the batch
        bool acknowledged;
        std::string error;    // empty: success
        bool cancelled;
        int revision_raise;
    };
    const Case cases[] = {
        {"last file of a ready batch", "ready_to_send", FileState::Staged, false, false, false, "", true, 2},
        {"one of two files", "collecting", FileState::Staged, false, true, false, "", false, 1},
        {"last queued file of a queued batch", "queued", FileState::Queued, true, false, false, "", false, 1},
        {"queued file without permission", "queued", FileState::Queued, false, false, false,
         "invalid enum value: file is not eligible for withdrawal", false, 0},
        {"uploading file", "syncing", FileState::Uploading, true, false, false,
         "invalid enum value: file is not eligible for withdrawal", false, 0},
        {"acknowledged upload", "syncing", FileState::Failed, true, false, true,
         "invalid enum value: file cannot be withdrawn after upload acknowledgement", false, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Store s;
        const auto batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
        auto record = file_record(scope_a(), batch, tc.state, "C:\\drop\\w.pdf");
        record.staging_path = "/staging/w";
        ASSERT_TRUE(repo::insert_local_file(s.c, record).has_value());
        const auto file = record.logical_document_id;
        if (tc.other_file) add_file(s.c, scope_a(), batch, FileState::Staged, "C:\\drop\\other.pdf");
        ASSERT_TRUE(repo::upsert_inbox_source_claim(s.c, "C:\\drop\\w.pdf", scope_a(), file).has_value());
        ASSERT_TRUE(repo::plan_batch_operations(s.c, scope_a(), batch, DestinationMode::NewClient, {file}).has_value());
        set_operations(s.c, batch, "operation_state = 'succeeded'", "kind = 'create_session'");
        if (tc.acknowledged) {
            ASSERT_TRUE(s.c.execute_batch("INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, "
                                          "account_id, business_id, device_id, acknowledged_at, created_at) SELECT "
                                          "logical_document_id, local_batch_id, account_id, business_id, device_id, "
                                          "'1', '1' FROM local_files WHERE source_path = 'C:\\drop\\w.pdf'")
                            .has_value());
        }
        set_batch(s.c, batch, std::string("lifecycle_state = '") + tc.lifecycle + "'");
        const auto before = query_int(s.c, "SELECT revision FROM local_batches");

        auto result = workflow::withdraw_file_from_batch(s.c, scope_a(), file, batch, tc.allow_queued_or_failed);
        if (!tc.error.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().display(), tc.error);
            EXPECT_EQ(repo::count_batch_files(s.c, scope_a(), batch).value(), tc.other_file ? 2u : 1u);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(result->batch_cancelled, tc.cancelled);
        EXPECT_EQ(result->revision, before + tc.revision_raise);
        EXPECT_EQ(result->staging_path, "/staging/w");
        EXPECT_EQ(query_text(s.c, "SELECT lifecycle_state FROM local_batches"), tc.cancelled ? "cancelled" : tc.lifecycle);
        EXPECT_EQ(repo::load_local_file(s.c, scope_a(), file).value(), std::nullopt);
        EXPECT_EQ(outbox(s.c, scope_a(), batch),
                  "create_session:succeeded:0:0 upload_document:cancelled:1:0 finalize_session:planned:2:0");
        EXPECT_EQ(query_int(s.c, "SELECT COUNT(*) FROM operations WHERE logical_document_id IS NOT NULL"), 0);
        EXPECT_EQ(query_text(s.c, "SELECT claim_state || (released_at IS NOT NULL) FROM inbox_source_claims"),
                  "released1");
    }

    Store s;
    const auto batch = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    const auto elsewhere = repo::create_local_batch(s.c, scope_a(), random_uuid()).value();
    const auto file = add_file(s.c, scope_a(), elsewhere, FileState::Staged);
    auto wrong = workflow::withdraw_file_from_batch(s.c, scope_a(), file, batch, false);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().display(), "invalid enum value: file does not belong to this batch");
    auto foreign = workflow::withdraw_file_from_batch(s.c, scope_b(), file, elsewhere, false);
    ASSERT_FALSE(foreign.has_value());
    EXPECT_TRUE(foreign.error().is<LifecycleError::BatchNotFound>());
}
