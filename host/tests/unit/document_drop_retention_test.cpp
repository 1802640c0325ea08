// The retention clean-up on real folders and a migrated database, with the pass time on a ManualClock:
// receipts in place of the originals under remove_after_handoff, the seven days of keep_local, the
// evidence check, the due check and the back-off, and the originals that must stay.
#include <fstream>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "document_drop/folders/organization.hpp"
#include "document_drop/storage/receipts.hpp"
#include "document_drop/storage/retention.hpp"
#include "document_drop_seed.hpp"
#include "document_drop_test_support.hpp"
#include "platform/file_system_faults.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace storage = lib::document_drop::storage;
using lumenook::common::ManualClock;

constexpr std::int64_t kStart = 1'773'489'600'000;  // the ManualClock's wall time at the start, in ms

class Retention : public ::testing::Test {
protected:
    Retention() {
        fs::create_directories(data_);
        database_ = open_migrated(data_);
    }
    // A handed-off batch; each one after the first gets a short id of its own.
    SeededBatch seed(BatchSeed seed) {
        seed.lifecycle = "handed_off";
        if (seeded_++ > 0 && seed.short_id == BatchSeed{}.short_id) seed.short_id = fmt::format("RT{:04}", seeded_);
        auto guard = database_->lock();
        return seed_batch(**guard, tenant_, drop_, data_ / "staging", seed);
    }
    std::uint32_t pass() { return storage::run_retention_cleanup(database_, tenant_, *files_, drop_, *clock_).value(); }
    std::optional<std::string> batch_text(const SeededBatch& batch, const std::string& column) {
        auto guard = database_->lock();
        return query_text(**guard, "SELECT " + column + " FROM local_batches WHERE local_batch_id = '" +
                                       batch.id.to_string() + "'");
    }
    std::optional<std::string> file_text(const SeededFile& file, const std::string& column) {
        auto guard = database_->lock();
        return query_text(**guard, "SELECT " + column + " FROM local_files WHERE logical_document_id = '" +
                                       file.id.to_string() + "'");
    }
    std::int64_t count(const std::string& sql) {
        auto guard = database_->lock();
        return query_int(**guard, sql);
    }
    void run_sql(const std::string& sql) { execute_sql(**database_->lock(), sql); }
    std::int64_t revision(const SeededBatch& batch) {
        return count("SELECT revision FROM local_batches WHERE local_batch_id = '" + batch.id.to_string() + "'");
    }

    TempDir dir_;
    fs::path drop_ = dir_.path() / "Lumenook Drop";
    fs::path data_ = dir_.path() / "data";
    std::shared_ptr<lib::platform::FaultyFileSystem> files_ = std::make_shared<lib::platform::FaultyFileSystem>();
    std::shared_ptr<ManualClock> clock_ =
        std::make_shared<ManualClock>(std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart)));
    dd::persistence::TenantScope tenant_{"acct", "biz", dd::random_uuid()};
    dd::db::DocumentDropConnection database_;
    int seeded_ = 0;
};

TEST_F(Retention, ARemovalWithFullEvidenceLeavesReceiptsThatReadBackAndOnlyThem) {
    const auto batch = seed({.policy = "remove_after_handoff", .evidence = true,
                             .files = {{"w2.pdf", "%PDF w2"}, {"1099.pdf", "%PDF 1099"}}});
    EXPECT_EQ(pass(), 1u);
    for (const auto& file : batch.files) {
        EXPECT_FALSE(fs::exists(file.original));
        EXPECT_FALSE(fs::exists(file.staged));
        const fs::path receipt = storage::receipt_path_for(file.original);
        auto read = storage::read_receipt_file(receipt);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->local_batch_id, batch.id);
        EXPECT_EQ(read->logical_document_id, file.id);
        EXPECT_EQ(read->short_batch_id, "AB12CD");
        EXPECT_EQ(read->client_id, "client-1");
        EXPECT_EQ(read->stored_at, std::to_string(kStart));
        EXPECT_EQ(file_text(file, "file_state"), "receipt_written");
        EXPECT_EQ(file_text(file, "receipt_path"), receipt.string());
        EXPECT_FALSE(fs::exists(storage::receipt_temp_path_for(receipt)));
    }
    EXPECT_EQ(batch_text(batch, "folder_state"), "receipts_only");
    EXPECT_EQ(revision(batch), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_attempts WHERE step = 'publish_receipt' AND succeeded = 1"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_receipts WHERE temp_receipt_path IS NULL AND published_at = '" +
                    std::to_string(kStart) + "'"),
              2);
    // Done: the next pass leaves it as it is.
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(revision(batch), 1);
}

TEST_F(Retention, IncompleteEvidenceSkipsTheBatchWithoutAWrite) {
    struct Case {
        std::string name;
        BatchSeed seed;
        std::string sql;  // run on the seeded batch ("{}" is its id)
    };
    const BatchSeed full{.policy = "remove_after_handoff", .evidence = true};
    std::vector<Case> cases{
        {"hand-off not complete", full, "UPDATE local_batches SET secure_handoff_complete = 0 WHERE local_batch_id = '{}'"},
        {"two files, one acknowledgement", BatchSeed{.policy = "remove_after_handoff", .evidence = true,
                                                     .files = {{"a.pdf", "a"}, {"b.pdf", "b"}}},
         "DELETE FROM document_acknowledgement_stored_documents WHERE logical_document_id IN (SELECT "
         "logical_document_id FROM local_files WHERE local_batch_id = '{0}' AND source_path LIKE '%b.pdf'); DELETE "
         "FROM document_acknowledgements WHERE logical_document_id IN (SELECT logical_document_id FROM local_files "
         "WHERE local_batch_id = '{0}' AND source_path LIKE '%b.pdf')"},
        {"nil stored document", full,
         "UPDATE document_acknowledgement_stored_documents SET session_document_id = "
         "'00000000-0000-0000-0000-000000000000' WHERE logical_document_id IN (SELECT logical_document_id FROM "
         "local_files WHERE local_batch_id = '{}')"},
        {"tax year 1999", BatchSeed{.policy = "remove_after_handoff", .evidence = true, .tax_year = 1999}, ""},
        {"an operation in flight", full,
         "INSERT INTO operations (operation_id, local_batch_id, account_id, business_id, device_id, kind, "
         "operation_state, idempotency_key, sequence_number, created_at, updated_at) SELECT '{0}-op', '{0}', "
         "account_id, business_id, device_id, 'finalize_session', 'in_flight', 'k', 1, '1', '1' FROM local_batches "
         "WHERE local_batch_id = '{0}'"},
        {"a file not acknowledged yet", full, "UPDATE local_files SET file_state = 'uploading' WHERE local_batch_id = '{}'"},
    };
    for (const auto& c : cases) {
        const auto batch = seed(c.seed);
        if (!c.sql.empty()) run_sql(fmt::format(fmt::runtime(c.sql), batch.id.to_string()));
        const auto before = revision(batch);
        EXPECT_EQ(pass(), 0u) << c.name;
        EXPECT_TRUE(fs::exists(batch.files[0].original)) << c.name;
        EXPECT_TRUE(fs::exists(batch.files[0].staged)) << c.name;
        EXPECT_EQ(batch_text(batch, "folder_state"), std::nullopt) << c.name;
        EXPECT_EQ(batch_text(batch, "cleanup_not_before"), std::nullopt) << c.name;
        EXPECT_EQ(revision(batch), before) << c.name;
        run_sql("UPDATE local_batches SET lifecycle_state = 'cancelled' WHERE local_batch_id = '" +
                batch.id.to_string() + "'");
    }
    // The year 2000 is enough.
    const auto batch = seed({.policy = "remove_after_handoff", .evidence = true, .tax_year = 2000});
    EXPECT_EQ(pass(), 1u);
}

TEST_F(Retention, TheDueCheckReadsOnlyIntegers) {
    struct Case {
        std::optional<std::string> not_before;
        bool due;
    };
    for (const auto& c : std::vector<Case>{{"letters", true},
                                           {"", true},
                                           {"+" + std::to_string(kStart - 1), true},
                                           {std::to_string(kStart), true},
                                           {std::to_string(kStart + 1), false}}) {
        const auto batch = seed({.policy = "remove_after_handoff", .evidence = true,
                                 .files = {{fmt::format("due-{}.pdf", seeded_), "d"}}, .cleanup_not_before = c.not_before});
        EXPECT_EQ(pass(), c.due ? 1u : 0u) << *c.not_before;
        EXPECT_EQ(fs::exists(batch.files[0].original), !c.due) << *c.not_before;
    }
    EXPECT_EQ(storage::parse_stored_millis("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(storage::parse_stored_millis("9223372036854775808"), std::nullopt);
    EXPECT_EQ(storage::parse_stored_millis("1e3"), std::nullopt);
}

TEST_F(Retention, AFailedDeletionBacksTheBatchOffLongerWithEveryFailedAttempt) {
    EXPECT_EQ(storage::cleanup_backoff_ms(0), 5'000u);
    EXPECT_EQ(storage::cleanup_backoff_ms(1), 5'000u);
    EXPECT_EQ(storage::cleanup_backoff_ms(2), 10'000u);
    EXPECT_EQ(storage::cleanup_backoff_ms(3), 20'000u);
    EXPECT_EQ(storage::cleanup_backoff_ms(6), 160'000u);
    EXPECT_EQ(storage::cleanup_backoff_ms(7), 300'000u);
    EXPECT_EQ(storage::cleanup_backoff_ms(40), 300'000u);

    const auto batch = seed({.policy = "remove_after_handoff", .evidence = true});
    files_->fail(lib::platform::FsOperation::Remove, batch.files[0].original, lib::platform::FsError::permission_denied());
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(batch_text(batch, "cleanup_not_before"), std::to_string(kStart + 5'000));
    EXPECT_EQ(batch_text(batch, "cleanup_last_error"), "permission denied");
    EXPECT_EQ(file_text(batch.files[0], "file_state"), "local_cleanup_pending");
    clock_->advance(5s);
    pass();
    clock_->advance(10s);
    pass();  // the third failed attempt
    EXPECT_EQ(batch_text(batch, "cleanup_not_before"), std::to_string(kStart + 15'000 + 20'000));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_attempts WHERE step = 'delete_visible' AND succeeded = 0"), 3);
    EXPECT_TRUE(fs::exists(batch.files[0].staged));  // nothing after the failed step
}

TEST_F(Retention, AnOriginalAlreadyGoneIsNoErrorAndAMatchingReceiptIsTakenAsPublished) {
    const auto gone = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"gone.pdf", "g"}}});
    fs::remove(gone.files[0].original);
    const auto published = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"kept.pdf", "k"}}});
    storage::FileReceipt receipt;
    receipt.local_batch_id = published.id;
    receipt.short_batch_id = "OTHER1";
    receipt.logical_document_id = published.files[0].id;
    receipt.stored_at = "1";
    std::ofstream(storage::receipt_path_for(published.files[0].original)) << storage::format_receipt_text(receipt);

    EXPECT_EQ(pass(), 2u);
    EXPECT_TRUE(fs::exists(storage::receipt_path_for(gone.files[0].original)));
    EXPECT_EQ(file_text(gone.files[0], "file_state"), "receipt_written");
    // The receipt already there is taken as it is; the copies beside it are not touched.
    EXPECT_EQ(storage::read_receipt_file(storage::receipt_path_for(published.files[0].original))->short_batch_id, "OTHER1");
    EXPECT_TRUE(fs::exists(published.files[0].original));
    EXPECT_TRUE(fs::exists(published.files[0].staged));
    EXPECT_EQ(file_text(published.files[0], "file_state"), "receipt_written");
}

TEST_F(Retention, AnOriginalReplacedByAnotherFileStaysAndLeavesNoReceipt) {
    const auto batch = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"w2.pdf", "%PDF w2"}}});
    fs::remove(batch.files[0].original);
    std::ofstream(batch.files[0].original) << "%PDF a new w2 the user saved here";
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(read_file(batch.files[0].original), "%PDF a new w2 the user saved here");
    const fs::path receipt = storage::receipt_path_for(batch.files[0].original);
    EXPECT_FALSE(fs::exists(receipt));
    EXPECT_FALSE(fs::exists(storage::receipt_temp_path_for(receipt)));
    EXPECT_NE(batch_text(batch, "folder_state"), "receipts_only");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_attempts WHERE step = 'delete_visible' AND succeeded = 0"), 1);

    // Edited in place (same file, same size, other bytes): still not the document that was sent.
    const auto edited = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"e.pdf", "%PDF 1"}}});
    std::fstream(edited.files[0].original, std::ios::in | std::ios::out | std::ios::binary) << "%PDF 2";
    pass();
    EXPECT_EQ(read_file(edited.files[0].original), "%PDF 2");
}

// The folder of a sent original is swapped for a link to a folder outside holding a file of the same
// name and bytes: removal after the hand-off deletes nothing outside the drop folder.
TEST_F(Retention, AFolderSwappedForALinkGetsNothingOutsideDeleted) {
    const auto batch = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"Scans/w2.pdf", "%PDF w2"}}});
    TempDir outside;
    fs::create_directories(outside.path() / "Scans");
    std::ofstream(outside.path() / "Scans" / "w2.pdf") << "%PDF w2";
    fs::rename(drop_ / "Scans", dir_.path() / "moved-away");
    if (const auto refused = lumenook_desktop_lib::test_support::make_symlink(outside.path() / "Scans", drop_ / "Scans", true)) {
        if (lumenook_desktop_lib::test_support::kLinksMayBeRefused) GTEST_SKIP() << "no link can be made here";
        FAIL() << refused.message();
    }
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(read_file(outside.path() / "Scans" / "w2.pdf"), "%PDF w2") << "a file outside was deleted";
    EXPECT_FALSE(fs::exists(storage::receipt_path_for(outside.path() / "Scans" / "w2.pdf")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_attempts WHERE step = 'delete_visible' AND succeeded = 0"), 1);
}

TEST_F(Retention, AStagingCopyAtTheOriginalsPathIsDeletedOnce) {
    const auto batch = seed({.policy = "remove_after_handoff", .evidence = true});
    run_sql("UPDATE local_files SET staging_path = source_path");
    EXPECT_EQ(pass(), 1u);
    EXPECT_FALSE(fs::exists(batch.files[0].original));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cleanup_attempts WHERE succeeded = 0"), 0);
}

TEST_F(Retention, KeepLocalWaitsSevenDaysAfterCompletionThenDropsOnlyTheStagingCopies) {
    const auto processing = seed({.policy = "keep_local", .evidence = true, .processing_status = "processing"});
    EXPECT_EQ(pass(), 0u);
    EXPECT_EQ(batch_text(processing, "folder_state"), "originals_present");
    EXPECT_EQ(batch_text(processing, "processing_completed_at"), std::nullopt);
    run_sql("UPDATE local_batches SET lifecycle_state = 'cancelled'");

    const auto batch = seed({.policy = "keep_local", .evidence = true, .processing_status = "completed"});
    EXPECT_EQ(pass(), 1u);
    EXPECT_EQ(batch_text(batch, "processing_completed_at"), std::to_string(kStart));
    EXPECT_EQ(batch_text(batch, "cleanup_not_before"), std::to_string(kStart + 604'800'000));
    clock_->advance(std::chrono::milliseconds(604'800'000 - 1));
    EXPECT_EQ(pass(), 0u);
    EXPECT_TRUE(fs::exists(batch.files[0].staged));
    clock_->advance(1ms);
    EXPECT_EQ(pass(), 1u);
    EXPECT_FALSE(fs::exists(batch.files[0].staged));
    EXPECT_TRUE(fs::exists(batch.files[0].original));
    EXPECT_EQ(file_text(batch.files[0], "file_state"), "staging_cleaned");
    EXPECT_EQ(pass(), 0u);  // every file cleaned: nothing to do
}

TEST_F(Retention, AnUnreadableCompletionTimeEndsSevenDaysAfterItIsRewritten) {
    const auto batch = seed({.policy = "keep_local", .evidence = true, .processing_status = "completed",
                             .processing_completed_at = "yesterday"});
    EXPECT_EQ(pass(), 1u);
    EXPECT_EQ(batch_text(batch, "processing_completed_at"), std::to_string(kStart));
    EXPECT_TRUE(fs::exists(batch.files[0].staged));
    clock_->advance(std::chrono::milliseconds(604'800'000 - 1));
    pass();
    EXPECT_TRUE(fs::exists(batch.files[0].staged));
    clock_->advance(1ms);
    EXPECT_EQ(pass(), 1u);
    EXPECT_FALSE(fs::exists(batch.files[0].staged));
}

TEST_F(Retention, ABatchRowThatCannotBeReadIsSkippedAndTheOthersGoOn) {
    auto log = lib::testing::LogCapture::install();
    const auto bad = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"bad.pdf", "b"}}});
    run_sql("UPDATE local_batches SET effective_retention_policy = 'shred' WHERE local_batch_id = '" +
            bad.id.to_string() + "'");
    const auto good = seed({.policy = "remove_after_handoff", .evidence = true, .files = {{"good.pdf", "g"}}});
    EXPECT_EQ(pass(), 1u);
    EXPECT_FALSE(fs::exists(good.files[0].original));
    EXPECT_TRUE(fs::exists(bad.files[0].original));
    EXPECT_EQ(log->with_message("skipped unreadable handed-off batch").size(), 1u);
    lib::logging::set_sink(nullptr);
}

TEST_F(Retention, AHandedOffBatchIsAnnouncedOnceThroughTheMaintenanceRound) {
    const auto batch = seed({.short_id = "ZZ99ZZ", .policy = "remove_after_handoff", .evidence = true});
    lib::document_drop::folders::MaintenanceScope scope{tenant_, drop_, database_, files_, clock_, nullptr};
    const auto changed = lib::document_drop::folders::run_folder_maintenance_pass(scope);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].local_batch_id, batch.id);
    EXPECT_EQ(changed[0].revision, revision(batch));
    EXPECT_EQ(batch_text(batch, "folder_state"), "receipts_only");
    EXPECT_TRUE(lib::document_drop::folders::run_folder_maintenance_pass(scope).empty());
}

}  // namespace
