// The Document Drop commands that give a batch its destination and send it, choose its files and
// regroup files between batches: what each writes, what it refuses without writing, and what it
// announces.
#include <regex>

#include <gtest/gtest.h>

#include "commands/document_drop/batch_commands.hpp"
#include "document_drop_command_host.hpp"

namespace batch_commands_test {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
using lib::platform::Json;

Json batch_request(const dd::Uuid& batch, std::uint64_t revision) {
    return Json{{"localBatchId", batch.to_string()}, {"expectedRevision", revision}};
}
Json existing_client(const std::string& id, int year) {
    return Json{{"mode", "existing_client"}, {"clientId", id}, {"taxYear", year}, {"clientDisplayName", "Smith, Jane"}};
}
Json with_destination(Json request, Json destination) {
    request["destination"] = std::move(destination);
    return request;
}
std::string where(const dd::Uuid& batch) { return " WHERE local_batch_id = '" + batch.to_string() + "'"; }

// ---- destination ---------------------------------------------------------------------------------

TEST(BatchDestination, ARealDestinationMovesToReadyToSendAndUnassignedOnlyRewritesTheColumns) {
    CommandHost h;
    struct Case {
        std::string from;
        Json destination;
        std::string to;          // the state afterwards
        std::int64_t revision;   // afterwards
        std::string error;       // empty: accepted
    };
    const std::vector<Case> cases{
        {"awaiting_destination", existing_client("client-1", 2024), "ready_to_send", 2, ""},
        {"ready_to_send", Json{{"mode", "new_client"}}, "ready_to_send", 2, ""},
        {"ready_to_send", Json{{"mode", "unassigned"}}, "ready_to_send", 1, ""},
        {"awaiting_destination", existing_client("   ", 2000), "ready_to_send", 2, ""},
        {"awaiting_destination", existing_client("client-1", 1999), "awaiting_destination", 0,
         "invalid enum value: destination is missing required fields"},
        {"awaiting_destination", existing_client("", 2024), "awaiting_destination", 0,
         "invalid enum value: destination is missing required fields"},
        // Nothing stays written of a refused move.
        {"collecting", Json{{"mode", "new_client"}}, "collecting", 0, "illegal lifecycle transition"},
        {"queued", Json{{"mode", "unassigned"}}, "queued", 0,
         "invalid enum value: batch cannot be changed in its current state"},
    };
    for (const auto& c : cases) {
        const auto batch = h.add_batch(c.from);
        const auto updates = h.batch_updates().size();
        const auto answer =
            h.call("set_document_drop_batch_destination", with_destination(batch_request(batch, 0), c.destination));
        if (c.error.empty()) {
            ASSERT_TRUE(answer.ok) << c.destination.dump() << ": " << answer.value.dump();
            EXPECT_EQ(answer.value["snapshot"]["revision"], c.revision);
            EXPECT_EQ(answer.value["snapshot"]["destination"]["mode"], c.destination["mode"]);
            ASSERT_EQ(h.batch_updates().size(), updates + 1);
            EXPECT_EQ(h.batch_updates().back().payload["revision"], c.revision);
        } else {
            EXPECT_EQ(failure_message(answer), wrapped(c.error)) << c.destination.dump();
            EXPECT_EQ(h.batch_updates().size(), updates);
            EXPECT_EQ(h.text("SELECT destination_mode FROM local_batches" + where(batch)), "unassigned");
        }
        EXPECT_EQ(h.lifecycle(batch), c.to);
        EXPECT_EQ(h.revision(batch), c.revision);
    }
    const auto stale = h.add_batch("awaiting_destination", 3);
    EXPECT_EQ(failure_message(h.call("set_document_drop_batch_destination",
                                     with_destination(batch_request(stale, 2), Json{{"mode", "new_client"}}))),
              wrapped("revision conflict: expected 2, found 3"));
    const auto unassigned = h.add_batch("ready_to_send", 0, "existing_client");
    ASSERT_TRUE(h.call("set_document_drop_batch_destination",
                       with_destination(batch_request(unassigned, 0), Json{{"mode", "unassigned"}}))
                    .ok);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_batches" + where(unassigned) +
                      " AND destination_client_id IS NULL AND destination_tax_year IS NULL"),
              1);
    // A destination that does not read is the framework's refusal.
    const auto unread = h.call("set_document_drop_batch_destination",
                               with_destination(batch_request(unassigned, 1), Json{{"clientId", "x"}}));
    EXPECT_EQ(failure_message(unread), "invalid args `request` for command `set_document_drop_batch_destination`: "
                                       "invalid field `destination`: missing field `mode` in DestinationContext");
}

// ---- confirm and send ----------------------------------------------------------------------------------

TEST(ConfirmAndSend, QueuesTheSelectedFilesPlansOneUploadEachAndWakesBothWorkers) {
    CommandHost h;
    h.park_workers();
    const auto batch = h.add_batch("ready_to_send", 4, "new_client");
    const auto first = h.add_file(batch, "staged");
    const auto second = h.add_file(batch, "duplicate_warning");
    const auto unselected = h.add_file(batch, "staged", std::nullopt, std::nullopt, /*selected=*/0);
    const auto attention = h.add_file(batch, "needs_attention", std::nullopt, std::string("source_locked"), 0);

    const auto answer = h.call("confirm_document_drop_batch_and_send",
                               with_destination(batch_request(batch, 4), existing_client("client-7", 2025)));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const auto& snapshot = answer.value["snapshot"];
    EXPECT_EQ(snapshot["lifecycleState"], "queued");
    EXPECT_EQ(snapshot["revision"], 5);
    EXPECT_EQ(snapshot["destination"]["clientId"], "client-7");  // the request's destination is stored
    EXPECT_TRUE(std::regex_match(snapshot["shortBatchId"].get<std::string>(), std::regex("^[A-Z0-9]{6}$")));
    EXPECT_EQ(h.text("SELECT effective_retention_policy FROM local_batches" + where(batch)), "keep_local");
    EXPECT_EQ(h.file_state(first), "queued");
    EXPECT_EQ(h.file_state(second), "queued");
    EXPECT_EQ(h.file_state(unselected), "staged");
    EXPECT_EQ(h.file_state(attention), "needs_attention");
    std::vector<std::string> keys;
    h.with_db([&](dd::db::Connection& c) {
        auto rows = c.prepare("SELECT idempotency_key FROM operations WHERE local_batch_id = ?1 AND operation_state = "
                              "'planned' ORDER BY idempotency_key");
        rows->bind(1, batch.to_string());
        while (rows->step().value_or(false)) keys.push_back(rows->text(0).value());
    });
    const auto b = batch.to_string();
    std::vector<std::string> expected{"upload:" + b + ":" + first.to_string(), "upload:" + b + ":" + second.to_string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(h.batch_updates().size(), 1u);
    EXPECT_TRUE(h.take_wake(*h.runtime->sync_worker_slot));
    EXPECT_TRUE(h.take_wake(*h.runtime->maintenance_worker_slot));

    // A second confirmation is refused: nothing announced, nobody woken.
    const auto again = h.call("confirm_document_drop_batch_and_send",
                              with_destination(batch_request(batch, 5), Json{{"mode", "new_client"}}));
    EXPECT_EQ(failure_message(again), wrapped("illegal lifecycle transition"));
    EXPECT_EQ(h.batch_updates().size(), 1u);
    EXPECT_FALSE(h.take_wake(*h.runtime->sync_worker_slot));
    EXPECT_FALSE(h.take_wake(*h.runtime->maintenance_worker_slot));
}

TEST(ConfirmAndSend, RefusalsInCheckOrderAndAFailedPlanLeavesTheBatchAsItWas) {
    CommandHost h;
    h.park_workers();
    const auto ready = h.add_batch("ready_to_send", 2);
    h.add_file(ready, "staged", std::nullopt, std::nullopt, /*selected=*/0);
    h.add_file(ready, "needs_attention", std::nullopt, std::string("file_too_large"), 1);
    const auto collecting = h.add_batch("collecting", 2);
    struct Case {
        dd::Uuid batch;
        std::uint64_t revision;
        Json destination;
        std::string error;
    };
    const std::vector<Case> cases{
        {ready, 2, Json{{"mode", "unassigned"}}, "invalid enum value: confirm requires new or existing client destination"},
        {ready, 2, existing_client("c", 1999), "invalid enum value: destination is missing required fields"},
        {collecting, 0, Json{{"mode", "new_client"}}, "illegal lifecycle transition"},  // state before revision
        {ready, 2, Json{{"mode", "new_client"}}, "invalid enum value: select at least one eligible file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_message(h.call("confirm_document_drop_batch_and_send",
                                         with_destination(batch_request(c.batch, c.revision), c.destination))),
                  wrapped(c.error));

    // A stale revision is compared last; a planning failure undoes the queueing and the confirmation row.
    const auto batch = h.add_batch("ready_to_send", 0, "new_client");
    const auto file = h.add_file(batch, "staged");
    EXPECT_EQ(failure_message(h.call("confirm_document_drop_batch_and_send",
                                     with_destination(batch_request(batch, 9), Json{{"mode", "new_client"}}))),
              wrapped("revision conflict: expected 9, found 0"));
    h.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "CREATE TEMP TRIGGER refuse_plans BEFORE INSERT ON operations "
                       "BEGIN SELECT RAISE(ABORT, 'planning refused'); END");
    });
    const auto answer = h.call("confirm_document_drop_batch_and_send",
                               with_destination(batch_request(batch, 0), Json{{"mode", "new_client"}}));
    EXPECT_TRUE(failure_message(answer).starts_with(wrapped("sqlite error: "))) << failure_message(answer);
    EXPECT_EQ(h.lifecycle(batch), "ready_to_send");
    EXPECT_EQ(h.revision(batch), 0);
    EXPECT_EQ(h.file_state(file), "staged");
    EXPECT_EQ(h.text("SELECT short_batch_id FROM local_batches" + where(batch)), std::nullopt);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM operations" + where(batch)), 0);
    EXPECT_TRUE(h.batch_updates().empty());
    EXPECT_FALSE(h.take_wake(*h.runtime->sync_worker_slot));
}

TEST(ConfirmAndSend, ShortIdsAreSixCharactersOfTheAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = lib::commands::document_drop::generate_short_batch_id();
        ASSERT_TRUE(std::regex_match(id, std::regex("^[A-Z0-9]{6}$"))) << id;
        seen.insert(id);
    }
    EXPECT_GT(seen.size(), 190u);
}

// ---- selection and moves -----------------------------------------------------------------------------

TEST(FileSelection, SetsFlagsOfTheBatchsFilesRaisesTheRevisionOnceAndRefusesAForeignFileWhole) {
    CommandHost h;
    const auto batch = h.add_batch("collecting");
    const auto a = h.add_file(batch, "staged");
    const auto b = h.add_file(batch, "needs_attention", std::nullopt, std::string("source_locked"), 0);
    const auto other = h.add_file(h.add_batch("collecting"), "staged");
    auto selection = [](const dd::Uuid& id, bool on) { return Json{{"logicalDocumentId", id.to_string()}, {"isSelectedForSend", on}}; };
    auto request = batch_request(batch, 0);
    request["selections"] = Json::array({selection(a, false), selection(b, true), selection(a, true), selection(a, false)});
    const auto answer = h.call("set_document_drop_file_selection", request);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["revision"], 1);
    auto selected = [&](const dd::Uuid& f) {
        return h.count("SELECT is_selected_for_send FROM local_files WHERE logical_document_id = '" + f.to_string() + "'");
    };
    EXPECT_EQ(selected(a), 0);
    EXPECT_EQ(selected(b), 1);

    request = batch_request(batch, 1);
    request["selections"] = Json::array();
    ASSERT_TRUE(h.call("set_document_drop_file_selection", request).ok);
    EXPECT_EQ(h.revision(batch), 2);

    request = batch_request(batch, 2);
    request["selections"] = Json::array({selection(a, true), selection(other, false)});
    EXPECT_EQ(failure_message(h.call("set_document_drop_file_selection", request)), wrapped("batch not found"));
    EXPECT_EQ(selected(a), 0) << "the earlier entry is rolled back";
    EXPECT_EQ(h.revision(batch), 2);

    const auto queued = h.add_batch("queued");
    request = batch_request(queued, 0);
    request["selections"] = Json::array();
    EXPECT_EQ(failure_message(h.call("set_document_drop_file_selection", request)),
              wrapped("invalid enum value: batch cannot be changed in its current state"));
    EXPECT_EQ(h.batch_updates().size(), 2u);
}

TEST(FileMoves, ASplitMakesABatchAtRevisionOneAndItsUndoCancelsTheEmptiedBatch) {
    CommandHost h;
    const auto source = h.add_batch("collecting", 3);
    h.add_file(source, "staged");
    const auto moved = h.add_file(source, "needs_attention", std::nullopt, std::string("source_locked"), 0);
    const Json split_request{{"sourceBatchId", source.to_string()},
                             {"logicalDocumentIds", Json::array({moved.to_string()})},
                             {"expectedRevision", 3}};
    const auto split = h.call("move_document_drop_files_to_new_batch", split_request);
    ASSERT_TRUE(split.ok) << split.value.dump();
    EXPECT_EQ(split.value.begin().key(), "sourceBatchId");
    EXPECT_EQ(split.value["sourceRevision"], 4);
    EXPECT_EQ(split.value["targetRevision"], 1);
    const auto target = dd::Uuid::parse(split.value["targetBatchId"].get<std::string>()).value();
    EXPECT_EQ(split.value["targetSnapshot"]["lifecycleState"], "collecting");
    EXPECT_EQ(h.text("SELECT candidate_group_id FROM local_batches" + where(target)),
              h.text("SELECT candidate_group_id FROM local_batches" + where(source)));
    EXPECT_EQ(h.count("SELECT is_selected_for_send FROM local_files WHERE logical_document_id = '" + moved.to_string() + "'"), 0);
    auto updates = h.batch_updates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].payload["localBatchId"], source.to_string());
    EXPECT_EQ(updates[1].payload["localBatchId"], target.to_string());

    const Json undo{{"sourceBatchId", source.to_string()}, {"sourceExpectedRevision", 4},
                    {"targetBatchId", target.to_string()}, {"targetExpectedRevision", 1},
                    {"logicalDocumentIds", Json::array({moved.to_string()})}};
    const auto undone = h.call("undo_document_drop_move_files", undo);
    ASSERT_TRUE(undone.ok) << undone.value.dump();
    EXPECT_EQ(undone.value["sourceRevision"], 5);
    EXPECT_EQ(undone.value["targetRevision"], 3);
    EXPECT_EQ(undone.value["targetSnapshot"]["lifecycleState"], "cancelled");
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files" + where(source)), 2);
    // The same undo again is stale and changes nothing.
    EXPECT_EQ(failure_message(h.call("undo_document_drop_move_files", undo)),
              wrapped("revision conflict: expected 4, found 5"));
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files" + where(source)), 2);
}

TEST(FileMoves, RefusedSplitsAndUndosLeaveNoBatchAndNoMovedRow) {
    CommandHost h;
    const auto source = h.add_batch("collecting");
    const auto a = h.add_file(source, "staged");
    const auto b = h.add_file(source, "staged");
    const auto c3 = h.add_file(source, "staged");
    const auto stranger = h.add_file(h.add_batch("collecting"), "staged");
    const auto batches = h.count("SELECT COUNT(*) FROM local_batches");
    struct Case {
        std::vector<dd::Uuid> ids;
        std::string error;
    };
    const std::vector<Case> cases{
        {{}, "invalid enum value: no files selected"},
        {{a, b, c3}, "invalid enum value: source batch would become empty"},
        {{a, a, b}, "invalid enum value: source batch would become empty"},
        {{stranger}, "batch not found"},
    };
    for (const auto& c : cases) {
        Json ids = Json::array();
        for (const auto& id : c.ids) ids.push_back(id.to_string());
        EXPECT_EQ(failure_message(h.call("move_document_drop_files_to_new_batch",
                                         {{"sourceBatchId", source.to_string()}, {"logicalDocumentIds", ids},
                                          {"expectedRevision", 0}})),
                  wrapped(c.error));
    }
    // Moving a file of another batch after one of this batch's: the first move is rolled back too.
    EXPECT_EQ(failure_message(h.call("move_document_drop_files_to_new_batch",
                                     {{"sourceBatchId", source.to_string()},
                                      {"logicalDocumentIds", Json::array({a.to_string(), stranger.to_string()})},
                                      {"expectedRevision", 0}})),
              wrapped("batch not found"));
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_batches"), batches);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files" + where(source)), 3);
    EXPECT_EQ(h.revision(source), 0);

    const auto queued = h.add_batch("queued");
    const auto q1 = h.add_file(queued, "queued");
    h.add_file(queued, "queued");
    EXPECT_EQ(failure_message(h.call("move_document_drop_files_to_new_batch",
                                     {{"sourceBatchId", queued.to_string()},
                                      {"logicalDocumentIds", Json::array({q1.to_string()})},
                                      {"expectedRevision", 0}})),
              wrapped("invalid enum value: batch cannot be changed in its current state"));
    EXPECT_EQ(failure_message(h.call("undo_document_drop_move_files",
                                     {{"sourceBatchId", source.to_string()}, {"sourceExpectedRevision", 0},
                                      {"targetBatchId", source.to_string()}, {"targetExpectedRevision", 0},
                                      {"logicalDocumentIds", Json::array({a.to_string()})}})),
              wrapped("invalid enum value: source and target batches must differ"));
    EXPECT_TRUE(h.batch_updates().empty());
}

// ---- join and merge ----------------------------------------------------------------------------------

Json two_batches(const dd::Uuid& source, std::uint64_t source_revision, const dd::Uuid& target,
                 std::uint64_t target_revision, const std::vector<dd::Uuid>& files) {
    Json ids = Json::array();
    for (const auto& id : files) ids.push_back(id.to_string());
    return Json{{"sourceBatchId", source.to_string()}, {"sourceExpectedRevision", source_revision},
                {"targetBatchId", target.to_string()}, {"targetExpectedRevision", target_revision},
                {"logicalDocumentIds", ids}};
}

TEST(JoinAndMerge, AJoinKeepsOrCancelsItsSourceAndAMergeMovesEveryFile) {
    CommandHost h;
    const auto source = h.add_batch("ready_to_send", 1);
    const auto a = h.add_file(source, "staged");
    const auto b = h.add_file(source, "duplicate_warning");
    const auto target = h.add_batch("awaiting_destination", 5);
    auto joined = h.call("join_document_drop_files_to_batch", two_batches(source, 1, target, 5, {a}));
    ASSERT_TRUE(joined.ok) << joined.value.dump();
    EXPECT_EQ(joined.value["sourceRevision"], 2);
    EXPECT_EQ(joined.value["targetRevision"], 6);
    EXPECT_EQ(h.lifecycle(source), "ready_to_send");
    joined = h.call("join_document_drop_files_to_batch", two_batches(source, 2, target, 6, {b}));
    ASSERT_TRUE(joined.ok) << joined.value.dump();
    EXPECT_EQ(joined.value["sourceRevision"], 4);
    EXPECT_EQ(joined.value["sourceSnapshot"]["lifecycleState"], "cancelled");

    const auto group = h.add_batch("collecting");
    const auto other = h.add_batch("collecting", 2);
    const auto files = std::vector{h.add_file(group, "staged"), h.add_file(group, "needs_attention", std::nullopt,
                                                                          std::string("source_locked"), 0),
                                   h.add_file(group, "detected")};
    h.add_file(other, "staged");
    const auto merged = h.call("merge_document_drop_groups_command", two_batches(group, 0, other, 2, {}));
    ASSERT_TRUE(merged.ok) << merged.value.dump();
    EXPECT_EQ(merged.value["sourceRevision"], 2);
    EXPECT_EQ(merged.value["targetRevision"], 3);
    EXPECT_EQ(merged.value["sourceSnapshot"]["lifecycleState"], "cancelled");
    EXPECT_EQ(merged.value["targetSnapshot"]["logicalDocuments"].size(), 4u);
    EXPECT_EQ(h.count("SELECT is_selected_for_send FROM local_files WHERE logical_document_id = '" + files[1].to_string() + "'"), 0);
    const auto updates = h.batch_updates();
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates[updates.size() - 2].payload["localBatchId"], group.to_string());
    EXPECT_EQ(updates.back().payload["localBatchId"], other.to_string());
}

TEST(JoinAndMerge, RefusalsChangeNothing) {
    CommandHost h;
    const auto collecting = h.add_batch("collecting");
    const auto file = h.add_file(collecting, "staged");
    const auto saved = h.add_batch("saved_for_later");
    h.add_file(saved, "staged");
    const auto empty = h.add_batch("collecting");
    const auto syncing = h.add_batch("syncing");
    const auto synced = h.add_file(syncing, "uploading");
    const auto missing = dd::random_uuid();
    struct Case {
        std::string command;
        Json request;
        std::string error;
    };
    const std::vector<Case> cases{
        {"merge_document_drop_groups_command", two_batches(missing, 0, missing, 0, {}),
         "invalid enum value: source and target groups must differ"},
        {"merge_document_drop_groups_command", two_batches(saved, 0, collecting, 0, {}),
         "invalid enum value: only collecting groups can be merged"},
        {"merge_document_drop_groups_command", two_batches(collecting, 1, empty, 0, {}),
         "revision conflict: expected 1, found 0"},
        {"merge_document_drop_groups_command", two_batches(empty, 0, collecting, 0, {}),
         "invalid enum value: source group has no files to merge"},
        {"join_document_drop_files_to_batch", two_batches(collecting, 0, empty, 0, {}),
         "invalid enum value: no files selected"},
        {"join_document_drop_files_to_batch", two_batches(collecting, 0, collecting, 0, {file}),
         "invalid enum value: source and target batches must differ"},
        {"join_document_drop_files_to_batch", two_batches(syncing, 0, empty, 0, {synced}),
         "invalid enum value: batch cannot be changed in its current state"},
        {"join_document_drop_files_to_batch", two_batches(collecting, 0, missing, 0, {file}), "batch not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_message(h.call(c.command, c.request)), wrapped(c.error)) << c.request.dump();
    for (const auto& batch : {collecting, saved, empty, syncing}) EXPECT_EQ(h.revision(batch), 0);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files" + where(collecting)), 1);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files" + where(syncing)), 1);
    EXPECT_TRUE(h.batch_updates().empty());
}

}  // namespace batch_commands_test
