// Batch lifecycle moves and the frame of the batch commands: the transition table, the checked write,
// the savepoint that rolls a failed command back, the wrapped errors, the announcements and the review
// steps (continue, back, save for later, resume).
#include <gtest/gtest.h>

#include "commands/document_drop/frame.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"
#include "document_drop_command_host.hpp"

namespace batch_lifecycle_test {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
using lib::platform::Json;
namespace frame = lib::commands::document_drop;
namespace workflow = dd::workflow;
using dd::persistence::BatchLifecycleState;
using BLS = BatchLifecycleState;

Json revision_request(const dd::Uuid& batch, std::uint64_t revision) {
    return Json{{"localBatchId", batch.to_string()}, {"expectedRevision", revision}};
}

// ---- the table ----------------------------------------------------------------------------------------

TEST(BatchTransitions, TheTableAllowsExactlyTheListedMovesAndEveryStayInPlace) {
    const std::vector<std::pair<BLS, std::vector<BLS>>> table{
        {BLS::Collecting, {BLS::SavedForLater, BLS::AwaitingDestination, BLS::Cancelled}},
        {BLS::SavedForLater, {BLS::Collecting, BLS::AwaitingDestination, BLS::Cancelled}},
        {BLS::AwaitingDestination, {BLS::Collecting, BLS::ReadyToSend, BLS::Cancelled}},
        {BLS::ReadyToSend, {BLS::AwaitingDestination, BLS::Queued, BLS::Cancelled}},
        {BLS::Queued, {BLS::Collecting, BLS::Syncing, BLS::Cancelling, BLS::Cancelled}},
        {BLS::Syncing, {BLS::Collecting, BLS::Cancelling, BLS::NeedsAttention, BLS::HandedOff}},
        {BLS::Cancelling, {BLS::Collecting, BLS::Cancelled}},
        {BLS::NeedsAttention, {BLS::Collecting, BLS::Queued, BLS::Syncing, BLS::Cancelling, BLS::Cancelled}},
        {BLS::HandedOff, {}},
        {BLS::Cancelled, {}},
    };
    const std::array<std::uint16_t, 10> masks{0x206, 0x205, 0x209, 0x214, 0x261, 0x1C1, 0x201, 0x271, 0, 0};
    for (const auto& [from, targets] : table) {
        std::uint16_t mask = 0;
        for (auto to : targets) mask |= static_cast<std::uint16_t>(1u << static_cast<unsigned>(to));
        EXPECT_EQ(mask, masks[static_cast<std::size_t>(from)]) << static_cast<int>(from);
        EXPECT_EQ(workflow::batch_transition_mask(from), mask);
        for (int t = 0; t < 10; ++t) {
            const auto to = static_cast<BLS>(t);
            const bool listed = to == from || std::find(targets.begin(), targets.end(), to) != targets.end();
            EXPECT_EQ(workflow::is_allowed_batch_transition(from, to), listed)
                << static_cast<int>(from) << " -> " << t;
        }
    }
}

TEST(BatchTransitions, TheCheckedWriteComparesTheRevisionFirstAndWritesOnlyAnAllowedMove) {
    CommandHost h;
    struct Case {
        std::string from;
        BLS target;
        std::uint64_t expected;
        std::int64_t stored;
        std::string error;  // empty: moves
    };
    const std::vector<Case> cases{
        {"awaiting_destination", BLS::AwaitingDestination, 3, 3, ""},   // staying raises the revision
        {"syncing", BLS::Cancelling, 0, 0, ""},
        {"syncing", BLS::Cancelled, 0, 0, "illegal lifecycle transition"},
        {"handed_off", BLS::Collecting, 0, 0, "illegal lifecycle transition"},
        {"cancelled", BLS::Queued, 0, 0, "illegal lifecycle transition"},
        {"collecting", BLS::Queued, 4, 5, "revision conflict: expected 4, found 5"},  // conflict before legality
        {"collecting", BLS::SavedForLater, 4, 5, "revision conflict: expected 4, found 5"},
    };
    for (const auto& c : cases) {
        const auto batch = h.add_batch(c.from, c.stored);
        auto moved = h.with_db([&](dd::db::Connection& conn) {
            return workflow::transition_batch_lifecycle(conn, h.tenant, batch, c.expected, c.target);
        });
        if (c.error.empty()) {
            ASSERT_TRUE(moved.has_value()) << c.from << ": " << moved.error().display();
            EXPECT_EQ(*moved, c.expected + 1);
            EXPECT_EQ(h.lifecycle(batch), dd::persistence::batch_lifecycle_state_as_str(c.target));
            EXPECT_EQ(h.revision(batch), c.stored + 1);
        } else {
            ASSERT_FALSE(moved.has_value()) << c.from;
            EXPECT_EQ(moved.error().display(), c.error);
            EXPECT_EQ(h.lifecycle(batch), c.from);
            EXPECT_EQ(h.revision(batch), c.stored);
        }
    }
    // Another tenant's batch does not exist for this one.
    const dd::persistence::TenantScope other{"u2", "b2", h.tenant.device_id};
    const auto foreign = h.add_batch("collecting", 0, "unassigned", &other);
    auto moved = h.with_db([&](dd::db::Connection& conn) {
        return workflow::transition_batch_lifecycle(conn, h.tenant, foreign, 0, BLS::SavedForLater);
    });
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().display(), "batch not found");
}

// ---- the frame ----------------------------------------------------------------------------------------

TEST(BatchCommandFrame, ContinueAnnouncesOnceRefreshesTheTrayTwiceAndAStaleRepeatChangesNothing) {
    CommandHost h;
    ASSERT_TRUE(lib::tray::build_tray(h.harness.app()));
    const auto batch = h.add_batch("collecting");
    h.add_file(batch, "staged");
    h.with_db([&](dd::db::Connection& c) { ASSERT_TRUE(dd::persistence::upsert_monitoring_enabled(c, h.tenant, true)); });

    const auto tray_before = h.tray_states();
    const auto answer = h.call("continue_document_drop_batch", revision_request(batch, 0));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value.begin().key(), "snapshot");
    EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], "awaiting_destination");
    EXPECT_EQ(answer.value["snapshot"]["revision"], 1);
    const auto updates = h.batch_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].payload.dump(),
              R"({"localBatchId":")" + batch.to_string() + R"(","revision":1,"reason":"lifecycle_changed"})");
    EXPECT_EQ(h.tray_states() - tray_before, 2u);
    h.harness.on_main([] {});  // the menu is rebuilt by a task posted to the main thread
    const auto menu = h.harness.desktop().tray("main")->menu_history.back();
    std::vector<std::string> labels;
    for (const auto& item : menu) labels.push_back(item.label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Show Document Drop (1)"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Pending review (1)"), labels.end());

    const auto events_before = h.harness.desktop().events().size();
    const auto again = h.call("continue_document_drop_batch", revision_request(batch, 0));
    ASSERT_FALSE(again.ok);
    EXPECT_EQ(again.value.dump(), R"({"kind":"Internal","message":")" +
                                      wrapped("revision conflict: expected 0, found 1") + R"("})");
    EXPECT_EQ(h.harness.desktop().events().size(), events_before);
    EXPECT_EQ(h.revision(batch), 1);
}

TEST(BatchCommandFrame, AFailurePartWayRollsBackEveryWriteAndAnnouncesNothing) {
    CommandHost h;
    const auto batch = h.add_batch("collecting");
    auto reply = frame::perform_batch_mutation(
        h.harness.app(), "test_command",
        [&](dd::db::Connection& c, const dd::persistence::TenantScope& t) -> frame::StoreResult<frame::BatchMutationResponse> {
            auto moved = workflow::transition_batch_lifecycle(c, t, batch, 0, BLS::SavedForLater);
            EXPECT_TRUE(moved.has_value());
            return tl::unexpected(frame::LifecycleError::invalid_enum("no files selected"));
        });
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, lib::AppErrorKind::Internal);
    EXPECT_EQ(reply.error().message, wrapped("invalid enum value: no files selected"));
    EXPECT_EQ(h.lifecycle(batch), "collecting");
    EXPECT_EQ(h.revision(batch), 0);
    EXPECT_TRUE(h.batch_updates().empty());
    EXPECT_EQ(h.tray_states(), 0u);
}

TEST(BatchCommandFrame, RefusalsBeforeTheWorkKeepTheirOwnTexts) {
    {
        CommandHost h;
        const auto batch = h.add_batch("collecting");
        struct Case {
            Json request;
            std::string message;
        };
        const std::string prefix = "invalid args `request` for command `continue_document_drop_batch`: ";
        const std::vector<Case> cases{
            {Json{{"expectedRevision", 0}}, prefix + "missing field `localBatchId`"},
            {Json{{"localBatchId", batch.to_string()}, {"expectedRevision", -1}},
             prefix + "invalid field `expectedRevision`: invalid value: integer `-1`, expected u64"},
            {Json{{"localBatchId", batch.to_string()}, {"expectedRevision", 1.5}},
             prefix + "invalid field `expectedRevision`: invalid type: floating point `1.5`, expected u64"},
            {Json{{"localBatchId", "not-a-uuid"}, {"expectedRevision", 0}}, ""},
        };
        for (const auto& c : cases) {
            const auto answer = h.call("continue_document_drop_batch", c.request);
            ASSERT_FALSE(answer.ok);
            ASSERT_TRUE(answer.value.is_string()) << answer.value.dump();
            if (!c.message.empty()) EXPECT_EQ(answer.value.get<std::string>(), c.message);
            else EXPECT_TRUE(answer.value.get<std::string>().starts_with(prefix + "invalid field `localBatchId`"));
        }
        // An unknown batch is a store refusal; unknown keys are ignored.
        auto request = revision_request(dd::random_uuid(), 0);
        request["extra"] = true;
        EXPECT_EQ(failure_message(h.call("continue_document_drop_batch", request)), wrapped("batch not found"));
        EXPECT_TRUE(h.batch_updates().empty());
    }
    {
        CommandHost h({.signed_in = false});
        const auto answer = h.call("continue_document_drop_batch", revision_request(dd::random_uuid(), 0));
        EXPECT_EQ(answer.value.dump(), R"({"kind":"Auth","message":"Not authenticated"})");
    }
    {
        CommandHost h({.with_database = false});
        const auto answer = h.call("continue_document_drop_batch", revision_request(dd::random_uuid(), 0));
        EXPECT_EQ(answer.value.dump(), R"({"kind":"Internal","message":"Document Drop persistence unavailable"})");
    }
}

// ---- the review steps ----------------------------------------------------------------------------------

TEST(ReviewSteps, EachStepMovesFromTheStatesItAllows) {
    CommandHost h;
    struct Case {
        std::string command;
        std::string from;
        std::string to;  // the state afterwards; a refusal leaves `from`
        std::string error;
    };
    const std::vector<Case> cases{
        {"continue_document_drop_batch", "collecting", "awaiting_destination", ""},
        {"continue_document_drop_batch", "saved_for_later", "awaiting_destination", ""},
        {"continue_document_drop_batch", "ready_to_send", "awaiting_destination", ""},
        {"continue_document_drop_batch", "awaiting_destination", "awaiting_destination", ""},
        {"continue_document_drop_batch", "queued", "queued", "illegal lifecycle transition"},
        {"back_document_drop_batch", "awaiting_destination", "collecting", ""},
        {"back_document_drop_batch", "ready_to_send", "awaiting_destination", ""},
        {"back_document_drop_batch", "collecting", "collecting", "invalid enum value: cannot go back from Collecting"},
        {"back_document_drop_batch", "needs_attention", "needs_attention",
         "invalid enum value: cannot go back from NeedsAttention"},
        {"save_document_drop_batch_for_later", "collecting", "saved_for_later", ""},
        {"save_document_drop_batch_for_later", "saved_for_later", "saved_for_later", ""},
        {"save_document_drop_batch_for_later", "awaiting_destination", "awaiting_destination",
         "illegal lifecycle transition"},
        {"resume_document_drop_batch", "saved_for_later", "collecting", ""},
        // Resume brings back parked batches only.
        {"resume_document_drop_batch", "collecting", "collecting", "illegal lifecycle transition"},
        {"resume_document_drop_batch", "queued", "queued", "illegal lifecycle transition"},
        {"resume_document_drop_batch", "needs_attention", "needs_attention", "illegal lifecycle transition"},
    };
    for (const auto& c : cases) {
        const auto batch = h.add_batch(c.from, 7);
        const auto answer = h.call(c.command, revision_request(batch, 7));
        if (c.error.empty()) {
            ASSERT_TRUE(answer.ok) << c.command << " from " << c.from << ": " << answer.value.dump();
            EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], c.to);
            EXPECT_EQ(answer.value["snapshot"]["revision"], 8);
        } else {
            EXPECT_EQ(failure_message(answer), wrapped(c.error)) << c.command << " from " << c.from;
            EXPECT_EQ(h.revision(batch), 7);
        }
        EXPECT_EQ(h.lifecycle(batch), c.to) << c.command << " from " << c.from;
    }
    // Back refuses by the state before it compares the revision.
    const auto batch = h.add_batch("collecting", 2);
    EXPECT_EQ(failure_message(h.call("back_document_drop_batch", revision_request(batch, 0))),
              wrapped("invalid enum value: cannot go back from Collecting"));
}

TEST(ReviewSteps, BackKeepsTheDestinationAndResumeResetsTheSelectionByFileState) {
    CommandHost h;
    const auto ready = h.add_batch("ready_to_send", 0, "existing_client");
    h.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "UPDATE local_batches SET destination_client_id = 'client-9', destination_tax_year = 2024 "
                       "WHERE local_batch_id = '" + ready.to_string() + "'");
    });
    const auto back = h.call("back_document_drop_batch", revision_request(ready, 0));
    ASSERT_TRUE(back.ok) << back.value.dump();
    EXPECT_EQ(back.value["snapshot"]["destination"]["clientId"], "client-9");

    const auto parked = h.add_batch("saved_for_later");
    const auto staged = h.add_file(parked, "staged", std::nullopt, std::nullopt, /*selected=*/0);
    const auto duplicate = h.add_file(parked, "duplicate_warning", std::nullopt, std::nullopt, 0);
    const auto attention = h.add_file(parked, "needs_attention", std::nullopt, std::string("source_locked"), 1);
    const auto failed = h.add_file(parked, "failed", std::nullopt, std::nullopt, 0);
    const auto answer = h.call("resume_document_drop_batch", revision_request(parked, 0));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["revision"], 1);
    auto selected = [&](const dd::Uuid& f) {
        return h.count("SELECT is_selected_for_send FROM local_files WHERE logical_document_id = '" + f.to_string() + "'");
    };
    EXPECT_EQ(selected(staged), 1);
    EXPECT_EQ(selected(duplicate), 1);
    EXPECT_EQ(selected(attention), 0);
    EXPECT_EQ(selected(failed), 0);
    EXPECT_EQ(h.batch_updates().size(), 2u);
}

}  // namespace batch_lifecycle_test
