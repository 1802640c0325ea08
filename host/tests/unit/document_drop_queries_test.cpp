// The read-only Document Drop queries on a signed-in headless host: the manager's four groups (a table
// of batches and where each is listed), a batch's review rows, the snapshot listing with and without
// saved batches, and the errors of an unknown batch, another tenant's batch and a bad query.
#include <gtest/gtest.h>

#include "document_drop_command_host.hpp"

namespace queries_test {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
using Json = lib::platform::Json;

class Queries : public ::testing::Test {
protected:
    lib::platform::headless::InvokeAnswer query(const std::string& command, Json query = Json::object()) {
        return host.harness.call(command, Json{{"query", std::move(query)}}, "main");
    }
    void set(const dd::Uuid& batch, const std::string& sets) {
        host.with_db([&](dd::db::Connection& c) {
            execute_sql(c, "UPDATE local_batches SET " + sets + " WHERE local_batch_id = '" + batch.to_string() + "'");
        });
    }
    // The batch ids of one group of the manager snapshot, by the names the test gave them.
    std::vector<std::string> group(const Json& snapshot, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& summary : snapshot[key]) out.push_back(names.at(summary["localBatchId"].get<std::string>()));
        return out;
    }
    dd::Uuid named(const std::string& name, const std::string& lifecycle, int created) {
        const auto id = host.add_batch(lifecycle);
        set(id, "created_at = '" + std::to_string(1000 + created) + "'");
        names[id.to_string()] = name;
        return id;
    }

    CommandHost host;
    std::map<std::string, std::string> names;
};

TEST_F(Queries, TheManagerSnapshotPlacesEachBatchByItsWorkAndLifecycle) {
    const auto empty = named("empty collecting", "collecting", 1);
    const auto renaming = named("empty renaming", "collecting", 2);
    set(renaming, "folder_state = 'rename_pending'");
    host.add_file(named("collecting", "collecting", 3), "staged");
    named("awaiting", "awaiting_destination", 4);
    named("ready", "ready_to_send", 5);
    const auto saved = named("saved", "saved_for_later", 6);
    host.add_file(saved, "needs_attention", std::nullopt, "source_missing");
    named("queued", "queued", 7);
    named("syncing", "syncing", 8);
    named("cancelling", "cancelling", 9);
    const auto attention = named("attention", "needs_attention", 10);
    host.add_file(attention, "needs_attention", std::nullopt, "encrypted_pdf");
    named("attention without work", "needs_attention", 11);
    named("handed off", "handed_off", 12);
    const auto cleanup = named("handed off cleaning up", "handed_off", 13);
    host.add_file(cleanup, "local_cleanup_pending");
    const auto retry = named("handed off renaming", "handed_off", 14);
    set(retry, "folder_state = 'rename_needs_retry'");
    named("cancelled", "cancelled", 15);
    set(named("hidden", "ready_to_send", 16), "tenant_visibility = 'hidden'");
    (void)empty;

    auto reply = query("get_document_drop_manager_snapshot");
    ASSERT_TRUE(reply.ok) << failure_message(reply);
    std::vector<std::string> keys;
    for (const auto& [key, _] : reply.value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"needsReview", "savedForLater", "queued", "needsAttention"}));
    EXPECT_EQ(group(reply.value, "needsReview"), (std::vector<std::string>{"collecting", "awaiting", "ready"}));
    EXPECT_EQ(group(reply.value, "savedForLater"), (std::vector<std::string>{"saved"}));
    EXPECT_EQ(group(reply.value, "queued"), (std::vector<std::string>{"queued", "syncing", "cancelling"}));
    EXPECT_EQ(group(reply.value, "needsAttention"),
              (std::vector<std::string>{"empty renaming", "saved", "attention", "attention without work",
                                        "handed off cleaning up", "handed off renaming"}))
        << "a needs_attention batch with work of its own is listed once";

    const auto& summary = reply.value["needsAttention"][2];
    EXPECT_EQ(summary.dump(), Json({{"localBatchId", attention.to_string()},
                                    {"lifecycleState", "needs_attention"},
                                    {"revision", 0},
                                    {"fileCount", 1},
                                    {"selectedCount", 1},
                                    {"needsAttentionCount", 1},
                                    {"displayGroupNumber", summary["displayGroupNumber"]},
                                    {"createdAt", "1010"}})
                                  .dump());
}

TEST_F(Queries, TheReviewListsEveryFileWithItsDisplayNameAndKnownReasonOnly) {
    const auto batch = host.add_batch("collecting");
    const auto plain = host.add_file(batch, "staged", std::nullopt, std::nullopt, 1, std::string("C:\\Users\\Pat\\a.pdf"));
    const auto slashed = host.add_file(batch, "staged", std::nullopt, std::nullopt, 0, std::string("C:/Users/Pat/b.pdf"));
    const auto root = host.add_file(batch, "needs_attention", std::nullopt, "source_locked", 1, std::string("C:\\"));
    const auto odd = host.add_file(batch, "needs_attention", std::nullopt, "melted", 1);
    host.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "UPDATE local_files SET source_path = NULL, size_bytes = NULL, duplicate_of_logical_document_id = '" +
                           plain.to_string() + "' WHERE logical_document_id = '" + odd.to_string() + "'");
    });

    auto reply = query("get_document_drop_batch_review", {{"localBatchId", batch.to_string()}});
    ASSERT_TRUE(reply.ok) << failure_message(reply);
    EXPECT_EQ(reply.value["snapshot"]["localBatchId"], batch.to_string());
    std::map<std::string, Json> rows;
    for (const auto& row : reply.value["files"]) rows[row["logicalDocumentId"].get<std::string>()] = row;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[plain.to_string()].dump(),
              Json({{"logicalDocumentId", plain.to_string()}, {"displayName", "a.pdf"}, {"sizeBytes", 3},
                    {"fileState", "staged"}, {"isSelectedForSend", true}})
                  .dump());
    EXPECT_EQ(rows[slashed.to_string()]["displayName"], "b.pdf");
    EXPECT_EQ(rows[slashed.to_string()]["isSelectedForSend"], false);
    EXPECT_EQ(rows[root.to_string()]["displayName"], "C:\\");
    EXPECT_EQ(rows[root.to_string()]["attentionReason"], "source_locked");
    EXPECT_EQ(rows[odd.to_string()].dump(),
              Json({{"logicalDocumentId", odd.to_string()}, {"displayName", "document"},
                    {"fileState", "needs_attention"}, {"duplicateOfLogicalDocumentId", plain.to_string()},
                    {"isSelectedForSend", true}})
                  .dump());
}

TEST_F(Queries, SnapshotsListAndReadBackWithinTheTenant) {
    const auto active = host.add_batch("ready_to_send");
    const auto saved = host.add_batch("saved_for_later");
    host.add_batch("handed_off");
    host.add_batch("cancelled");
    const dd::persistence::TenantScope other{"u2", "b2", host.tenant.device_id};
    const auto foreign = host.add_batch("collecting", 0, "unassigned", &other);

    auto ids = [&](const Json& list) {
        std::set<std::string> out;
        for (const auto& s : list) out.insert(s["localBatchId"].get<std::string>());
        return out;
    };
    auto without = query("list_document_drop_batch_snapshots");
    ASSERT_TRUE(without.ok) << failure_message(without);
    EXPECT_EQ(ids(without.value), std::set<std::string>{active.to_string()});
    auto with = query("list_document_drop_batch_snapshots", {{"includeSavedForLater", true}});
    EXPECT_EQ(ids(with.value), (std::set<std::string>{active.to_string(), saved.to_string()}));

    auto one = query("get_document_drop_batch_snapshot", {{"localBatchId", saved.to_string()}});
    ASSERT_TRUE(one.ok) << failure_message(one);
    EXPECT_EQ(one.value["lifecycleState"], "saved_for_later");

    for (const auto& command : {"get_document_drop_batch_snapshot", "get_document_drop_batch_review"}) {
        EXPECT_EQ(failure_message(query(command, {{"localBatchId", foreign.to_string()}})),
                  "database I/O error: batch not found")
            << command;
        EXPECT_TRUE(failure_message(query(command, {{"localBatchId", "nope"}}))
                        .starts_with(std::string("invalid args `query` for command `") + command + "`"))
            << command;
    }
    EXPECT_TRUE(host.events("document-drop://batch-updated").empty());
}

TEST(QueriesWithout, ATenantWithoutBatchesHasFourEmptyGroupsAndNobodySignedInGetsTheTenantError) {
    CommandHost host;
    auto reply = host.harness.call("get_document_drop_manager_snapshot", Json::object(), "main");
    ASSERT_TRUE(reply.ok) << failure_message(reply);
    EXPECT_EQ(reply.value.dump(), R"({"needsReview":[],"savedForLater":[],"queued":[],"needsAttention":[]})");

    CommandHost signed_out(/*signed_in=*/false);
    EXPECT_EQ(failure_message(signed_out.harness.call("get_document_drop_manager_snapshot", Json::object(), "main")),
              "Not authenticated");
}

}  // namespace queries_test
