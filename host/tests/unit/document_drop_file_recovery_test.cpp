// Taking one file out of its batch, staging a file that needs attention again, the password of an
// encrypted PDF, and cancelling or retrying a batch's sending: the rows each leaves, the staged copies
// on disk, the passwords held in memory and what a refusal leaves untouched.
#include <fstream>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "document_drop/runtime/state.hpp"
#include "document_drop_command_host.hpp"
#include "support/log_capture.hpp"

namespace file_recovery_test {

using namespace document_drop_test;
namespace lib = lumenook_desktop_lib;
using lib::platform::Json;

Json file_request(const dd::Uuid& batch, std::uint64_t revision, const dd::Uuid& file) {
    return Json{{"localBatchId", batch.to_string()}, {"expectedRevision", revision},
                {"logicalDocumentId", file.to_string()}};
}
std::string where_file(const dd::Uuid& file) { return " WHERE logical_document_id = '" + file.to_string() + "'"; }

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A host whose drop folder and data folders live in its scratch folder, on a clock that runs the
// staging waits 50 times faster.
struct RecoveryHost {
    TempDir root;
    ScopedEnv local{"LOCALAPPDATA", (root.path() / "local").string().c_str()};
    ScopedEnv profile{"USERPROFILE", (root.path() / "home").string().c_str()};
    CommandHost h;
    fs::path staging = dd::runtime::resolve_managed_drop_folder().value().paths.staging_folder;
    fs::path drop = dd::runtime::resolve_managed_drop_folder().value().managed_folder;

    explicit RecoveryHost(std::shared_ptr<lumenook::common::Clock> clock = std::make_shared<lumenook::common::ScaledClock>(50.0))
        : h({.clock = std::move(clock)}) {
        fs::create_directories(staging);
    }

    // A staged copy inside the staging folder.
    std::string staged_copy(const std::string& content = "%PDF-1.4 staged") {
        const auto path = staging / dd::random_uuid().to_string();
        write_file(path, content);
        return path.string();
    }
    std::optional<std::string> password(const dd::Uuid& file) {
        auto map = h.runtime->encrypted_pdf_passwords->lock();
        auto it = (*map)->find(file);
        if (it == (*map)->end()) return std::nullopt;
        return it->second;
    }
    void set_password(const dd::Uuid& file, const std::string& text) {
        (**h.runtime->encrypted_pdf_passwords->lock())[file] = text;
    }
    void add_operation(const dd::Uuid& batch, const std::optional<dd::Uuid>& file, const std::string& state,
                       std::int64_t attempts = 0) {
        h.with_db([&](dd::db::Connection& c) {
            auto insert = c.prepare(
                "INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, "
                "operation_state, idempotency_key, logical_document_id, sequence_number, attempt_count, last_error, "
                "claim_token, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'upload_existing_document', ?6, ?7, "
                "?8, 1, ?9, 'boom', 'claim', '1', '1')");
            const auto id = dd::random_uuid().to_string();
            EXPECT_TRUE(insert->bind_all(id, batch.to_string(), h.tenant.account_id, h.tenant.business_id,
                                         h.tenant.device_id.to_string(), state, "key:" + id,
                                         file ? std::optional(file->to_string()) : std::nullopt, attempts)
                            .run()
                            .has_value());
        });
    }
};

// ---- removal ---------------------------------------------------------------------------------------

TEST(FileRemoval, TheOnlyFileOfAnUnsentBatchTakesTheBatchWithItAndItsCopyAndPassword) {
    RecoveryHost r;
    auto& h = r.h;
    const auto batch = h.add_batch("ready_to_send", 2);
    const auto copy = r.staged_copy();
    const auto file = h.add_file(batch, "needs_attention", copy, std::string("encrypted_pdf"), 0);
    r.set_password(file, "s3cret");
    const auto answer = h.call("remove_document_drop_file_from_batch", file_request(batch, 2, file));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], "cancelled");
    EXPECT_EQ(answer.value["snapshot"]["revision"], 4);
    EXPECT_TRUE(answer.value["snapshot"]["logicalDocuments"].empty());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(r.password(file), std::nullopt);
    ASSERT_EQ(h.batch_updates().size(), 1u);
    EXPECT_EQ(h.batch_updates()[0].payload["revision"], 4);

    // A batch that keeps files, and a copy already gone: the row goes, the batch stays.
    const auto kept = h.add_batch("collecting");
    const auto gone = h.add_file(kept, "staged", (r.staging / "already-gone").string());
    h.add_file(kept, "staged");
    const auto removed = h.call("remove_document_drop_file_from_batch", file_request(kept, 0, gone));
    ASSERT_TRUE(removed.ok) << removed.value.dump();
    EXPECT_EQ(removed.value["snapshot"]["lifecycleState"], "collecting");
    EXPECT_EQ(removed.value["snapshot"]["revision"], 1);
}

TEST(FileRemoval, AQueuedBatchsLastFileCancelsItsOutboxAndTheBatchUnlessSomethingIsInFlight) {
    RecoveryHost r;
    auto& h = r.h;
    const auto batch = h.add_batch("queued", 1, "existing_client");
    const auto file = h.add_file(batch, "queued", r.staged_copy());
    r.add_operation(batch, file, "planned");
    r.add_operation(batch, std::nullopt, "failed");
    const auto answer = h.call("remove_document_drop_file_from_batch", file_request(batch, 1, file));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], "cancelled");
    EXPECT_EQ(answer.value["snapshot"]["revision"], 3);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM operations WHERE operation_state <> 'cancelled' AND local_batch_id = '" +
                      batch.to_string() + "'"),
              0);

    const auto busy = h.add_batch("queued", 0, "existing_client");
    const auto last = h.add_file(busy, "queued");
    r.add_operation(busy, std::nullopt, "in_flight");
    const auto kept = h.call("remove_document_drop_file_from_batch", file_request(busy, 0, last));
    ASSERT_TRUE(kept.ok) << kept.value.dump();
    EXPECT_EQ(kept.value["snapshot"]["lifecycleState"], "queued");
    EXPECT_EQ(kept.value["snapshot"]["revision"], 1);
}

TEST(FileRemoval, RefusalsLeaveTheFileAndItsCopyAndACopyOutsideTheFolderIsNeverDeleted) {
    RecoveryHost r;
    auto& h = r.h;
    const auto batch = h.add_batch("syncing", 0, "existing_client");
    const auto uploading = h.add_file(batch, "uploading", r.staged_copy());
    const auto acknowledged_failure = h.add_file(batch, "failed");
    h.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, "
                       "business_id, device_id, acknowledged_at, created_at) VALUES ('" +
                           acknowledged_failure.to_string() + "', '" + batch.to_string() + "', 'u1', 'b1', '" +
                           h.tenant.device_id.to_string() + "', '5', '5')");
    });
    const auto elsewhere = h.add_file(h.add_batch("collecting"), "staged");
    struct Case {
        Json request;
        std::string error;
    };
    const std::vector<Case> cases{
        {file_request(batch, 0, uploading), "invalid enum value: file cannot be removed after upload acknowledgement"},
        {file_request(batch, 0, acknowledged_failure),
         "invalid enum value: file cannot be withdrawn after upload acknowledgement"},
        {file_request(batch, 0, elsewhere), "invalid enum value: file does not belong to this batch"},
        {file_request(batch, 0, dd::random_uuid()), "invalid enum value: file not found"},
        {file_request(batch, 3, uploading), "revision conflict: expected 3, found 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_message(h.call("remove_document_drop_file_from_batch", c.request)), wrapped(c.error));
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files"), 3);
    EXPECT_TRUE(h.batch_updates().empty());

    // A stored path that climbs out of the staging folder: the row goes, the file it names stays.
    const auto outside = r.root.path() / "outside.pdf";
    write_file(outside, "not ours");
    const auto collecting = h.add_batch("collecting");
    h.add_file(collecting, "staged");
    const auto climbing = h.add_file(collecting, "staged", (r.staging / ".." / ".." / ".." / ".." / "outside.pdf").string());
    // The path must really lead to the file for the check to matter.
    ASSERT_TRUE(fs::exists(r.staging / ".." / ".." / ".." / ".." / "outside.pdf"));
    ASSERT_TRUE(h.call("remove_document_drop_file_from_batch", file_request(collecting, 0, climbing)).ok);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_files" + where_file(climbing)), 0);
}

// ---- staging retry -------------------------------------------------------------------------------------

TEST(StagingRetry, EachOutcomeEndsTwoRevisionsOnAndANewCopyReplacesTheOldOne) {
    // The settling wait is judged in the clock's time alone: each of its sleeps moves the clock on by
    // its own length, so a loaded machine cannot stretch a poll past the wait's deadline. The parked
    // workers wait on the real clock, so that only the command's own sleeps move this one.
    auto clock = std::make_shared<lumenook::common::ManualClock>();
    clock->set_auto_advance(true);
    RecoveryHost r(clock);
    auto& h = r.h;
    h.park_workers(lumenook::common::real_clock());
    struct Case {
        std::string name;
        std::string content;         // empty: no source file
        std::uint64_t sparse_size;   // a source of this size instead of `content`
        std::string state;           // afterwards
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {"a settled pdf", "%PDF-1.4 fine", 0, "staged", std::nullopt},
        {"too large", "", 31'457'281, "needs_attention", std::string("file_too_large")},
        {"an unknown type", "plain", 0, "needs_attention", std::string("unsupported_type")},
        {"a vanished source", "", 0, "needs_attention", std::string("source_locked")},  // the old reason stays
    };
    for (const auto& c : cases) {
        const auto batch = h.add_batch("collecting", 5);
        const auto source = r.drop / (c.name == "an unknown type" ? "notes.xyz" : dd::random_uuid().to_string() + ".pdf");
        if (!c.content.empty()) write_file(source, c.content);
        if (c.sparse_size) {
            write_file(source, "%PDF");
            fs::resize_file(source, c.sparse_size);
        }
        const auto old_copy = r.staged_copy("old copy");
        const auto file = h.add_file(batch, "needs_attention", old_copy, std::string("source_locked"), 0, source.string());
        const auto answer = h.call("retry_document_drop_file_staging", file_request(batch, 5, file));
        ASSERT_TRUE(answer.ok) << c.name << ": " << answer.value.dump();
        EXPECT_EQ(answer.value["snapshot"]["revision"], 7) << c.name;
        EXPECT_EQ(h.file_state(file), c.state) << c.name;
        EXPECT_EQ(h.text("SELECT attention_reason FROM local_files" + where_file(file)), c.reason) << c.name;
        const auto path = h.text("SELECT staging_path FROM local_files" + where_file(file)).value_or("");
        if (c.state == "staged") {
            EXPECT_NE(path, old_copy);
            EXPECT_EQ(lib::test_support::read_file(path), c.content);
            EXPECT_FALSE(fs::exists(old_copy)) << "the replaced copy is deleted";
            EXPECT_EQ(h.count("SELECT is_selected_for_send FROM local_files" + where_file(file)), 1);
        } else {
            EXPECT_EQ(path, old_copy);
            EXPECT_TRUE(fs::exists(old_copy));
        }
        if (c.sparse_size) {
            EXPECT_EQ(h.count("SELECT size_bytes FROM local_files" + where_file(file)), 31'457'281);
        }
    }
    EXPECT_EQ(h.batch_updates().size(), cases.size());
    clock->set_auto_advance(false);  // the host's own end waits for its workers in real time
}

TEST(StagingRetry, OnlyAFileThatNeedsAttentionInABatchStillOpenIsRetried) {
    RecoveryHost r;
    auto& h = r.h;
    const auto batch = h.add_batch("collecting");
    const auto staged = h.add_file(batch, "staged");
    const auto queued_batch = h.add_batch("queued");
    const auto waiting = h.add_file(queued_batch, "needs_attention", std::nullopt, std::string("source_locked"), 0);
    EXPECT_EQ(failure_message(h.call("retry_document_drop_file_staging", file_request(batch, 0, staged))),
              wrapped("invalid enum value: retry staging is only for files that need attention"));
    EXPECT_EQ(failure_message(h.call("retry_document_drop_file_staging", file_request(queued_batch, 0, waiting))),
              wrapped("invalid enum value: batch cannot be changed in its current state"));
    EXPECT_EQ(h.file_state(waiting), "needs_attention");
    EXPECT_EQ(h.revision(queued_batch), 0);
}

// ---- encrypted-PDF password ----------------------------------------------------------------------------

TEST(PdfPassword, AFailedFileOfAStoppedBatchIsQueuedAgainWithItsAttemptsAndTheWorkersAreWoken) {
    RecoveryHost r;
    auto& h = r.h;
    h.park_workers();
    auto logs = lib::testing::LogCapture::install();
    const auto batch = h.add_batch("needs_attention", 6, "existing_client");
    const auto file = h.add_file(batch, "failed", r.staged_copy());
    r.add_operation(batch, file, "failed", /*attempts=*/5);
    Json request = file_request(batch, 6, file);
    request["password"] = "correct horse";
    const auto answer = h.call("set_document_drop_encrypted_pdf_password", request);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], "queued");
    EXPECT_EQ(answer.value["snapshot"]["revision"], 8);
    EXPECT_EQ(h.file_state(file), "queued");
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM operations WHERE operation_state = 'planned' AND attempt_count = 5 AND "
                      "last_error IS NULL AND claim_token IS NULL"),
              1);
    EXPECT_EQ(r.password(file), "correct horse");
    EXPECT_TRUE(h.take_wake(*h.runtime->sync_worker_slot));
    EXPECT_TRUE(h.take_wake(*h.runtime->maintenance_worker_slot));

    // A file that needs attention becomes staged; a second password replaces the first and, the file
    // being staged already, changes no row.
    const auto open = h.add_batch("collecting");
    const auto locked = h.add_file(open, "needs_attention", r.staged_copy(), std::string("encrypted_pdf"), 0);
    request = file_request(open, 0, locked);
    request["password"] = "pw-first-7731";
    ASSERT_TRUE(h.call("set_document_drop_encrypted_pdf_password", request).ok);
    request = file_request(open, 1, locked);
    request["password"] = "pw-second-7731";
    ASSERT_TRUE(h.call("set_document_drop_encrypted_pdf_password", request).ok);
    EXPECT_EQ(h.file_state(locked), "staged");
    EXPECT_EQ(h.text("SELECT attention_reason FROM local_files" + where_file(locked)), std::nullopt);
    EXPECT_EQ(r.password(locked), "pw-second-7731");

    // Refused: another batch's file, a stale revision, a batch already on its way. Nothing is kept.
    const auto other = h.add_file(h.add_batch("collecting"), "needs_attention", std::nullopt, std::string("encrypted_pdf"), 0);
    const auto queued = h.add_batch("queued");
    const auto queued_file = h.add_file(queued, "queued");
    for (const auto& [req, error] : std::vector<std::pair<Json, std::string>>{
             {file_request(open, 1, other), "invalid enum value: file does not belong to this batch"},
             {file_request(open, 0, locked), "revision conflict: expected 0, found 1"},
             {file_request(queued, 0, queued_file), "invalid enum value: batch cannot be changed in its current state"}}) {
        auto refused = req;
        refused["password"] = "never kept";
        EXPECT_EQ(failure_message(h.call("set_document_drop_encrypted_pdf_password", refused)), wrapped(error));
    }
    EXPECT_EQ(r.password(other), std::nullopt);
    EXPECT_EQ(r.password(queued_file), std::nullopt);
    EXPECT_EQ(r.password(locked), "pw-second-7731");
    for (const auto& event : logs->events()) {
        for (const auto* secret : {"correct horse", "pw-first-7731", "pw-second-7731", "never kept"}) {
            EXPECT_EQ(event.message.find(secret), std::string::npos) << event.message;
            for (const auto& f : event.fields) EXPECT_EQ(f.value.find(secret), std::string::npos) << f.value;
        }
    }
    for (const auto& e : h.harness.desktop().events()) EXPECT_EQ(e.payload.dump().find("horse"), std::string::npos);
    lib::logging::set_sink(nullptr);
}

// ---- cancel and retry ----------------------------------------------------------------------------------

TEST(CancelBatch, SettlesAtOnceWhenNothingIsInFlightByWhatTheBackEndAcknowledged) {
    RecoveryHost r;
    auto& h = r.h;
    // Syncing, 2 of 5 acknowledged.
    const auto syncing = h.add_batch("syncing", 3, "existing_client");
    std::vector<dd::Uuid> files;
    for (const auto* state : {"acknowledged", "acknowledged", "uploading", "queued", "queued"})
        files.push_back(h.add_file(syncing, state));
    for (int i = 0; i < 2; ++i)
        h.with_db([&](dd::db::Connection& c) {
            execute_sql(c, "INSERT INTO document_acknowledgements (logical_document_id, local_batch_id, account_id, "
                           "business_id, device_id, acknowledged_at, created_at) VALUES ('" + files[i].to_string() +
                               "', '" + syncing.to_string() + "', 'u1', 'b1', '" + h.tenant.device_id.to_string() +
                               "', '5', '5')");
        });
    r.add_operation(syncing, files[3], "planned");
    r.set_password(files[3], "pw-cancel-7731");
    const auto answer = h.call("cancel_document_drop_queued_batch",
                               Json{{"localBatchId", syncing.to_string()}, {"expectedRevision", 3}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const auto& snapshot = answer.value["snapshot"];
    EXPECT_EQ(snapshot["lifecycleState"], "cancelled");
    EXPECT_EQ(snapshot["revision"], 5);
    EXPECT_EQ(snapshot["syncIssue"].dump(), R"({"code":"unknown","acknowledgedCount":2,"totalCount":5,)"
                                            R"("allowedActions":["view_details","stop_and_remove"]})");
    for (const auto& f : files) EXPECT_EQ(h.file_state(f), "staged");
    EXPECT_EQ(h.count("SELECT cancel_requested FROM local_batches WHERE local_batch_id = '" + syncing.to_string() + "'"), 0);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM operations WHERE operation_state = 'planned'"), 0);
    EXPECT_EQ(r.password(files[3]), std::nullopt);

    // Queued, nothing acknowledged: back to collecting two revisions on, counts written, no issue.
    const auto queued = h.add_batch("queued", 0, "existing_client");
    const auto file = h.add_file(queued, "queued");
    r.add_operation(queued, file, "failed");
    const auto back = h.call("cancel_document_drop_queued_batch",
                             Json{{"localBatchId", queued.to_string()}, {"expectedRevision", 0}});
    ASSERT_TRUE(back.ok) << back.value.dump();
    EXPECT_EQ(back.value["snapshot"]["lifecycleState"], "collecting");
    EXPECT_EQ(back.value["snapshot"]["revision"], 2);
    EXPECT_FALSE(back.value["snapshot"].contains("syncIssue"));
    EXPECT_EQ(h.count("SELECT sync_acknowledged_count * 10 + sync_total_count FROM local_batches WHERE local_batch_id = '" +
                      queued.to_string() + "'"),
              1);
    EXPECT_EQ(h.file_state(file), "staged");
    EXPECT_EQ(h.batch_updates().size(), 2u);
}

TEST(CancelBatch, AnUploadInFlightLeavesTheBatchCancellingAndRefusalsLeaveNoIntent) {
    RecoveryHost r;
    auto& h = r.h;
    const auto batch = h.add_batch("syncing", 1, "existing_client");
    const auto file = h.add_file(batch, "uploading");
    r.add_operation(batch, file, "in_flight");
    const auto answer = h.call("cancel_document_drop_queued_batch",
                               Json{{"localBatchId", batch.to_string()}, {"expectedRevision", 1}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], "cancelling");
    EXPECT_EQ(answer.value["snapshot"]["revision"], 2);
    EXPECT_EQ(h.count("SELECT cancel_requested FROM local_batches WHERE local_batch_id = '" + batch.to_string() + "'"), 1);
    EXPECT_EQ(h.file_state(file), "uploading");
    // Once the operation has ended, a second cancel settles it whatever revision it names.
    h.with_db([&](dd::db::Connection& c) { execute_sql(c, "UPDATE operations SET operation_state = 'failed'"); });
    const auto settled = h.call("cancel_document_drop_queued_batch",
                                Json{{"localBatchId", batch.to_string()}, {"expectedRevision", 99}});
    ASSERT_TRUE(settled.ok) << settled.value.dump();
    EXPECT_EQ(settled.value["snapshot"]["lifecycleState"], "collecting");

    for (const auto* state : {"collecting", "saved_for_later", "awaiting_destination", "ready_to_send", "handed_off",
                              "cancelled"}) {
        const auto refused = h.add_batch(state);
        EXPECT_EQ(failure_message(h.call("cancel_document_drop_queued_batch",
                                         Json{{"localBatchId", refused.to_string()}, {"expectedRevision", 0}})),
                  wrapped("invalid enum value: cancel is not available for this batch state"))
            << state;
    }
    const auto stale = h.add_batch("queued", 4);
    EXPECT_EQ(failure_message(h.call("cancel_document_drop_queued_batch",
                                     Json{{"localBatchId", stale.to_string()}, {"expectedRevision", 3}})),
              wrapped("revision conflict: expected 3, found 4"));
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_batches WHERE cancel_requested = 1"), 0);
}

TEST(RetrySync, ReplansTheFailedOperationsQueuesTheirFilesAndWakesTheWorkers) {
    RecoveryHost r;
    auto& h = r.h;
    h.park_workers();
    const auto batch = h.add_batch("needs_attention", 2, "existing_client");
    const auto failed = h.add_file(batch, "failed");
    const auto acknowledged = h.add_file(batch, "acknowledged");
    r.add_operation(batch, failed, "failed", /*attempts=*/5);
    r.add_operation(batch, acknowledged, "succeeded");
    h.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "UPDATE local_batches SET sync_issue_code = 'server_unavailable', sync_issue_actions = "
                       "'retry,view_details,stop_and_remove', sync_acknowledged_count = 1, sync_total_count = 2");
    });
    const auto answer = h.call("retry_document_drop_sync", Json{{"localBatchId", batch.to_string()}, {"expectedRevision", 2}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["lifecycleState"], "queued");
    EXPECT_EQ(answer.value["snapshot"]["revision"], 3);
    EXPECT_FALSE(answer.value["snapshot"].contains("syncIssue"));
    EXPECT_EQ(h.file_state(failed), "queued");
    EXPECT_EQ(h.file_state(acknowledged), "acknowledged");
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM operations WHERE operation_state = 'planned' AND attempt_count = 5"), 1);
    EXPECT_TRUE(h.take_wake(*h.runtime->sync_worker_slot));
    EXPECT_TRUE(h.take_wake(*h.runtime->maintenance_worker_slot));

    const auto nothing = h.add_batch("needs_attention", 0, "existing_client");
    h.add_file(nothing, "failed");
    for (const auto& [request, error] : std::vector<std::pair<Json, std::string>>{
             {Json{{"localBatchId", batch.to_string()}, {"expectedRevision", 3}},
              "invalid enum value: retry is only available for a needs-attention batch"},
             {Json{{"localBatchId", nothing.to_string()}, {"expectedRevision", 1}}, "revision conflict: expected 1, found 0"},
             {Json{{"localBatchId", nothing.to_string()}, {"expectedRevision", 0}},
              "invalid enum value: batch has no failed operations to retry"}})
        EXPECT_EQ(failure_message(h.call("retry_document_drop_sync", request)), wrapped(error));
    EXPECT_EQ(h.lifecycle(nothing), "needs_attention");
    EXPECT_FALSE(h.take_wake(*h.runtime->sync_worker_slot));
}

TEST(RetryLocalCleanup, ClearsTheBackOffWithoutARevisionStepAndTellsWithItsOwnReason) {
    RecoveryHost r;
    auto& h = r.h;
    h.park_workers();
    const auto batch = h.add_batch("handed_off", 4, "existing_client");
    h.with_db([&](dd::db::Connection& c) {
        execute_sql(c, "UPDATE local_batches SET cleanup_not_before = '99', cleanup_last_error = 'locked'");
    });
    const auto answer = h.call("retry_document_drop_local_cleanup", Json{{"localBatchId", batch.to_string()}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["snapshot"]["revision"], 4);
    EXPECT_EQ(h.count("SELECT COUNT(*) FROM local_batches WHERE cleanup_not_before IS NULL AND cleanup_last_error IS "
                      "NULL AND updated_at GLOB '[0-9]*' AND updated_at NOT GLOB '*-*'"),
              1);
    ASSERT_EQ(h.batch_updates().size(), 1u);
    EXPECT_EQ(h.batch_updates()[0].payload["reason"], "local_maintenance_changed");
    EXPECT_EQ(h.batch_updates()[0].payload["revision"], 4);
    EXPECT_FALSE(h.take_wake(*h.runtime->sync_worker_slot));
    EXPECT_TRUE(h.take_wake(*h.runtime->maintenance_worker_slot));
    EXPECT_EQ(failure_message(h.call("retry_document_drop_local_cleanup", Json{{"localBatchId", dd::random_uuid().to_string()}})),
              "database I/O error: batch not found");
}

}  // namespace file_recovery_test
