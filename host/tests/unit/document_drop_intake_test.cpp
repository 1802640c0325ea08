// The drop folder's intake on a real folder tree and a migrated database: the path rules, the walk
// below the drop folder (no link followed), the checks and the copy of an arriving file, grouping into
// batches, overwrites, removals and the full reconciliation. Time is a ManualClock that advances by
// itself, so the stability waits cost nothing. Another program's lock is a real one on Windows and
// comes from the fault layer elsewhere (support/unshared_writer.hpp); where the system makes no links
// (Windows without the privilege, Wine), the walk's link cases are left out.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include <common/clock.hpp>
#include <common/random.hpp>

#include "document_drop/ingest/engine.hpp"
#include "document_drop/ingest/staging.hpp"
#include "document_drop/repositories/batches.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop_test_support.hpp"
#include "platform/file_system_faults.hpp"
#include "support/unshared_writer.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace ingest = lib::document_drop::ingest;
namespace runtime = lib::document_drop::runtime;
using lib::platform::FaultyFileSystem;
using lib::platform::FsOperation;
using lumenook::common::ManualClock;
using dd::persistence::AttentionReason;
using dd::persistence::FileState;
using dd::persistence::LocalFileRecord;

class Intake : public ::testing::Test {
protected:
    Intake() {
        drop_ = dir_.path() / "Lumenook Drop";
        fs::create_directories(drop_);
        fs::create_directories(dir_.path() / "data" / "staging");
        clock_->set_auto_advance(true);
        context_ = std::make_shared<runtime::SupervisorContext>();
        context_->layout.managed_folder = drop_;
        context_->layout.paths.drop_data_root = dir_.path() / "data";
        context_->layout.paths.staging_folder = dir_.path() / "data" / "staging";
        context_->tenant = {"acct", "biz", dd::random_uuid()};
        context_->database = open_migrated(dir_.path() / "data");
        context_->fs = files_;
        context_->clock = clock_;
    }

    fs::path write(const fs::path& relative, std::string_view content) {
        const fs::path path = drop_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::optional<LocalFileRecord> row(const fs::path& path) {
        auto found = ingest::find_local_file_by_source_path(context_->database, context_->tenant,
                                                            runtime::normalize_path_separators(path));
        EXPECT_TRUE(found.has_value());
        return found ? *found : std::nullopt;
    }
    runtime::Notices handle(const std::vector<fs::path>& paths) {
        runtime::Notices notices;
        EXPECT_TRUE(ingest::handle_path_events(*context_, paths, notices).has_value());
        return notices;
    }
    std::string group_of(const lib::Uuid& batch) {
        auto guard = context_->database->lock();
        auto statement = (**guard).prepare("SELECT candidate_group_id FROM local_batches WHERE local_batch_id = ?1");
        statement->bind(1, batch.to_string());
        EXPECT_TRUE(statement->step_row().has_value());
        return statement->text(0).value_or("");
    }
    std::vector<std::string> staging_names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(context_->staging_folder()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Puts a link at `link`; false (the test then stops) where the system makes none.
    bool link_or_skip(const fs::path& target, const fs::path& link, bool folder) {
        if (const auto refused = lib::test_support::make_symlink(target, link, folder)) {
            if (lib::test_support::kLinksMayBeRefused) return false;
            ADD_FAILURE() << link << ": " << refused.message();
            return false;
        }
        return true;
    }
    runtime::Notices stage(const fs::path& file) {
        runtime::Notices notices;
        const auto before = row(file);
        EXPECT_TRUE(before);
        if (!before) return notices;
        EXPECT_TRUE(ingest::stage_detected_file(*context_, file, before->local_batch_id, before->logical_document_id,
                                                notices));
        return notices;
    }
    void set_state(const fs::path& path, std::string_view state) {
        auto guard = context_->database->lock();
        auto statement = (**guard).prepare("UPDATE local_files SET file_state = ?1 WHERE source_path = ?2");
        statement->bind(1, state).bind(2, runtime::normalize_path_separators(path));
        ASSERT_TRUE(statement->run().has_value());
    }

    TempDir dir_;
    fs::path drop_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<FaultyFileSystem> files_ = std::make_shared<FaultyFileSystem>();
    std::shared_ptr<runtime::SupervisorContext> context_;
};

// ---- path rules ----------------------------------------------------------------------------------

TEST_F(Intake, PathRulesRefuseTemporaryHiddenReceiptAndManagedFiles) {
    struct Case {
        const char* relative;
        bool candidate;
    };
    write("Pending/.keep", "");
    write("Acme/.lumenook-tenant.json", "{}");
    write("user/deep/.lumenook-batch.json", "{}");
    write("user2/.lumenook-client.json", "{}");
    write("user3/inner/.lumenook-tenant.json", "{}");
    const Case cases[] = {
        {"report.pdf", true},
        {"report.pdf.crdownload", false},
        {"Report.PDF.PART", false},
        {"~$letter.docx", false},
        {".hidden.pdf", false},
        {"statement.pdf.LUMENOOK-RECEIPT", false},
        {"Pending/a.pdf", false},
        {"PENDING/b.pdf", false},
        {"user/Pending/c.pdf", true},  // only the first level counts
        {"Acme/d.pdf", false},
        {"user/deep/more/e.pdf", false},
        {"user/f.pdf", true},  // the batch manifest lies below it, not between
        {"user2/g.pdf", false},
        {"user3/inner/h.pdf", true},  // a tenant manifest only counts at the top level
    };
    for (const auto& c : cases) {
        const fs::path path = write(c.relative, "x");
        EXPECT_EQ(ingest::is_ingest_candidate(*files_, drop_, path), c.candidate) << c.relative;
    }
}

TEST_F(Intake, TheWalkFollowsNoLinkAndEndsOnALoop) {
    TempDir outside;
    std::ofstream(outside.path() / "secret.pdf") << "outside";
    fs::create_directories(outside.path() / "tree");
    std::ofstream(outside.path() / "tree" / "inner.pdf") << "outside";
    fs::create_directories(drop_ / "loop");
    struct Link {
        fs::path target;
        fs::path link;
        bool folder;
    };
    for (const auto& [target, link, folder] : {Link{outside.path() / "secret.pdf", drop_ / "link.pdf", false},
                                               Link{outside.path() / "tree", drop_ / "linked-folder", false},
                                               Link{drop_ / "loop", drop_ / "loop" / "again", true}}) {
        if (const auto refused = lib::test_support::make_symlink(target, link, folder)) {
            if (lib::test_support::kLinksMayBeRefused) GTEST_SKIP() << "no link can be made here: " << refused.message();
            FAIL() << link << ": " << refused.message();
        }
    }
    const fs::path real = write("real.pdf", "inside");

    auto found = ingest::collect_candidate_files(*files_, drop_, drop_);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<fs::path>{real});
    EXPECT_FALSE(ingest::is_ingest_candidate(*files_, drop_, drop_ / "link.pdf"));
}

TEST_F(Intake, StoredPathFormsAndIdentityText) {
    // "\" is a name character here; Windows writes its own separator for "/".
    EXPECT_EQ(runtime::normalize_path_separators("/a/B\\c.pdf"),
              fs::path::preferred_separator == '\\' ? "\\a\\B\\c.pdf" : "/a/B\\c.pdf");
    EXPECT_EQ(runtime::file_identity_text({66306, 18446744073709551615ull}), "66306:18446744073709551615");
    EXPECT_EQ(runtime::parse_file_identity_text("+1:2"), (lib::platform::FileIdentity{1, 2}));
    for (const char* bad : {"", "1", "1:", ":2", "1:2x", "-1:2", "1:18446744073709551616", "1 :2"})
        EXPECT_FALSE(runtime::parse_file_identity_text(bad).has_value()) << bad;
}

TEST_F(Intake, AFolderAndAFileInsideItInOneReportAreRegisteredOnce) {
    const fs::path file = write("Invoices/a.pdf", "a");
    ingest::PathIntake intake;
    ASSERT_TRUE(ingest::expand_and_register_paths(*context_, {drop_ / "Invoices", file}, intake).has_value());
    EXPECT_EQ(intake.candidates, std::vector<fs::path>{file});
    EXPECT_EQ(intake.notices.size(), 1u);
    ASSERT_TRUE(row(file));
    EXPECT_EQ(row(file)->file_state, FileState::Detected);
}

// ---- checking and staging --------------------------------------------------------------------------

TEST_F(Intake, AStagedCopyIsABareUuidWithTheChecksumAndNoPartFile) {
    const fs::path file = write("abc.txt", "abc");
    const auto notices = handle({file});
    const auto record = row(file);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file_state, FileState::Staged);
    EXPECT_EQ(record->checksum_sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(record->mime_type, "text/plain");
    EXPECT_EQ(record->size_bytes, 3);
    ASSERT_EQ(staging_names().size(), 1u);
    EXPECT_TRUE(lumenook::common::is_uuid(staging_names().front()));
    EXPECT_EQ(fs::path(*record->staging_path).filename(), staging_names().front());
    EXPECT_EQ(notices.size(), 2u);  // registered, staged
    EXPECT_EQ(lib::test_support::read_file(file), "abc");

    // Staging it again changes nothing.
    runtime::Notices again;
    ASSERT_TRUE(
        ingest::stage_detected_file(*context_, file, record->local_batch_id, record->logical_document_id, again));
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(row(file), record);
}

TEST_F(Intake, TheSizeLimitAndTheTypeTable) {
    const fs::path exact = write("exact.txt", "");
    fs::resize_file(exact, ingest::kMaxIngestBytes);
    const fs::path over = write("over.txt", "");
    fs::resize_file(over, ingest::kMaxIngestBytes + 1);
    handle({exact, over});
    EXPECT_EQ(row(exact)->file_state, FileState::Staged);
    EXPECT_EQ(row(over)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(over)->attention_reason, AttentionReason::FileTooLarge);
    EXPECT_EQ(row(over)->size_bytes, static_cast<std::int64_t>(ingest::kMaxIngestBytes + 1));
    EXPECT_EQ(row(over)->mime_type, "text/plain");

    struct Case {
        const char* name;
        std::optional<std::string> type;
    };
    const Case types[] = {{"REPORT.PDF", "application/pdf"}, {"scan.jpeg", "image/jpeg"}, {"scan.JPG", "image/jpeg"},
                          {"drawing.svg", "image/svg+xml"},   {"notes", std::nullopt},      {"archive.7z", std::nullopt}};
    for (const auto& c : types) EXPECT_EQ(ingest::content_type_for_path(c.name), c.type) << c.name;
    const fs::path unsupported = write("archive.7z", "7z");
    handle({unsupported});
    EXPECT_EQ(row(unsupported)->attention_reason, AttentionReason::UnsupportedType);
    EXPECT_FALSE(row(unsupported)->mime_type.has_value());
}

TEST_F(Intake, AFileGrownPastTheLimitDuringTheCopyLeavesNoCopy) {
    const fs::path file = write("growing.txt", "");
    fs::resize_file(file, ingest::kMaxIngestBytes);
    files_->before_next(FsOperation::Read, file, [&] { fs::resize_file(file, ingest::kMaxIngestBytes + 4096); });
    handle({file});
    EXPECT_EQ(row(file)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(file)->attention_reason, AttentionReason::FileTooLarge);
    EXPECT_TRUE(staging_names().empty());
}

TEST_F(Intake, AnEncryptionDictionaryCountsOnlyInTheFirst8192Bytes) {
    const fs::path early = write("early.pdf", "%PDF-1.7\n<< /Encrypt 5 0 R >>");
    const fs::path late = write("late.pdf", "%PDF-1.7\n" + std::string(9000, ' ') + "/Encrypt");
    handle({early, late});
    EXPECT_EQ(row(early)->attention_reason, AttentionReason::EncryptedPdf);
    EXPECT_EQ(row(late)->file_state, FileState::Staged);
}

TEST_F(Intake, SameBytesAsAStagedFileIsADuplicateWarning) {
    const fs::path first = write("first.txt", "same");
    handle({first});
    const fs::path second = write("second.txt", "same");
    handle({second});
    EXPECT_EQ(row(first)->file_state, FileState::Staged);
    EXPECT_EQ(row(second)->file_state, FileState::DuplicateWarning);
    EXPECT_EQ(row(second)->duplicate_of_logical_document_id, row(first)->logical_document_id);
}

TEST_F(Intake, FoldersGroupByTheirNameAndLooseFilesByTime) {
    const fs::path a = write("Invoices/a.pdf", "a");
    const fs::path b = write("Invoices/b.pdf", "b");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {a, b}, notices));
    EXPECT_EQ(row(a)->local_batch_id, row(b)->local_batch_id);
    handle({a});
    const fs::path c = write("Invoices/c.pdf", "c");
    handle({c});
    EXPECT_NE(row(c)->local_batch_id, row(a)->local_batch_id);
    EXPECT_EQ(group_of(row(c)->local_batch_id), group_of(row(a)->local_batch_id));
    const fs::path lower = write("invoices/d.pdf", "d");
    handle({lower});
    EXPECT_NE(group_of(row(lower)->local_batch_id), group_of(row(a)->local_batch_id));

    clock_->set_auto_advance(false);  // the loose-file window is counted on the clock alone
    const fs::path one = write("one.pdf", "1");
    ASSERT_TRUE(ingest::register_arrivals(*context_, {one}, notices));
    clock_->advance(3s);
    const fs::path two = write("two.pdf", "2");
    ASSERT_TRUE(ingest::register_arrivals(*context_, {two}, notices));
    clock_->advance(3s);
    const fs::path three = write("three.pdf", "3");
    ASSERT_TRUE(ingest::register_arrivals(*context_, {three}, notices));
    EXPECT_EQ(group_of(row(one)->local_batch_id), group_of(row(two)->local_batch_id));
    EXPECT_NE(group_of(row(three)->local_batch_id), group_of(row(one)->local_batch_id));
}

TEST_F(Intake, AFileStillBeingWrittenStaysStabilizingWithoutANotice) {
    const fs::path file = write("busy.txt", "x");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {file}, notices));
    // Every look at its size finds it one byte longer.
    std::function<void()> grow = [&] {
        std::ofstream(file, std::ios::app) << "x";
        files_->before_next(FsOperation::Metadata, file, grow);
    };
    files_->before_next(FsOperation::Metadata, file, grow);
    runtime::Notices staged;
    ASSERT_TRUE(ingest::stage_detected_file(*context_, file, row(file)->local_batch_id, row(file)->logical_document_id,
                                            staged));
    files_->clear_faults();
    EXPECT_EQ(row(file)->file_state, FileState::Stabilizing);
    EXPECT_TRUE(staged.empty());
    handle({file});  // the next event checks it again
    EXPECT_EQ(row(file)->file_state, FileState::Staged);
}

TEST_F(Intake, LockedVanishedAndMissingFilesAsTheCheckMeetsThem) {
    std::optional<lib::test_support::UnsharedWriter> writer;  // another program writing the file
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        FileState state;
        std::optional<AttentionReason> reason;
    };
    const Case cases[] = {
        {"locked.pdf", [&](const fs::path& p) { writer.emplace(*files_, p); }, FileState::NeedsAttention,
         AttentionReason::SourceLocked},
        {"gone-in-wait.pdf",
         [&](const fs::path& p) { files_->before_next(FsOperation::Metadata, p, [p] { fs::remove(p); }); },
         FileState::Stabilizing, std::nullopt},
        {"gone-after-wait.pdf",
         [&](const fs::path& p) { files_->before_next(FsOperation::OpenRead, p, [p] { fs::remove(p); }); },
         FileState::NeedsAttention, AttentionReason::SourceLocked},
        {"gone-before-size.pdf",
         [&](const fs::path& p) {
             files_->before_next(FsOperation::OpenRead, p, [this, p] {
                 files_->before_next(FsOperation::Metadata, p, [p] { fs::remove(p); });
             });
         },
         FileState::NeedsAttention, AttentionReason::SourceMissing},
    };
    for (const auto& c : cases) {
        const fs::path file = write(c.name, "%PDF-1.4");
        runtime::Notices notices;
        ASSERT_TRUE(ingest::register_arrivals(*context_, {file}, notices));
        const auto before = row(file);
        c.arrange(file);
        ASSERT_TRUE(ingest::stage_detected_file(*context_, file, before->local_batch_id, before->logical_document_id,
                                                notices));
        files_->clear_faults();
        writer.reset();
        EXPECT_EQ(row(file)->file_state, c.state) << c.name;
        EXPECT_EQ(row(file)->attention_reason, c.reason) << c.name;
        if (c.reason == AttentionReason::SourceMissing) {
            EXPECT_FALSE(row(file)->size_bytes.has_value()) << c.name;
        }
    }
    EXPECT_TRUE(staging_names().empty());
}

// A folder of the drop folder is swapped for a link to a folder outside, which holds a file of the same
// name, while the file waits to settle: nothing from outside is read, and the file needs the preparer.
TEST_F(Intake, AFolderSwappedForALinkDuringTheWaitStagesNothingFromOutside) {
    TempDir outside;
    fs::create_directories(outside.path() / "Scans");
    std::ofstream(outside.path() / "Scans" / "w2.pdf") << "%PDF outside: not the preparer's";
    const fs::path file = write("Scans/w2.pdf", "%PDF inside");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {file}, notices));
    bool linked = true;
    files_->before_next(FsOperation::Metadata, file, [&] {
        fs::rename(drop_ / "Scans", dir_.path() / "moved-away");
        linked = link_or_skip(outside.path() / "Scans", drop_ / "Scans", true);
    });
    const auto staged = stage(file);
    if (!linked) GTEST_SKIP() << "no link can be made here";
    EXPECT_EQ(row(file)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(file)->attention_reason, AttentionReason::SourceMissing);
    EXPECT_FALSE(row(file)->checksum_sha256.has_value());
    EXPECT_TRUE(staging_names().empty()) << "the outside file was copied";
    EXPECT_EQ(staged.size(), 2u);  // attention required, updated
    // Nor does a later look take the file behind the link as a new one.
    EXPECT_FALSE(ingest::is_ingest_candidate(*files_, drop_, file));
}

// The pass holds the folders below the drop folder from one step to the next: the same swap between the
// check's steps (before the encryption probe opens the file, before the copy opens it) reads nothing
// through the folder held from before either.
TEST_F(Intake, AFolderSwappedForALinkBetweenTheChecksStepsStagesNothingFromOutside) {
    TempDir outside;
    fs::create_directories(outside.path() / "Scans");
    for (const int opening : {2, 3}) {  // the open test is the first opening, the probe the second
        SCOPED_TRACE(opening);
        const std::string name = "w2-" + std::to_string(opening) + ".pdf";
        std::ofstream(outside.path() / "Scans" / name) << "%PDF outside: not the preparer's";
        const fs::path file = write("Scans/" + name, "%PDF inside");
        runtime::Notices notices;
        ASSERT_TRUE(ingest::register_arrivals(*context_, {file}, notices));
        bool linked = true;
        const auto swap = [&, file] {
            fs::rename(drop_ / "Scans", dir_.path() / ("moved-away-" + std::to_string(opening)));
            linked = link_or_skip(outside.path() / "Scans", drop_ / "Scans", true);
        };
        std::function<void(int)> before_opening = [&, file](int left) {
            files_->before_next(FsOperation::OpenRead, file, [&, left] {
                if (left == 1) swap();
                else before_opening(left - 1);
            });
        };
        // Armed at the open test, so that the count starts with the check's first opening.
        files_->before_next(FsOperation::OpenRead, file, [&] { before_opening(opening - 1); });
        const auto staged = stage(file);
        files_->clear_faults();
        if (!linked) GTEST_SKIP() << "no link can be made here";
        EXPECT_EQ(row(file)->file_state, FileState::NeedsAttention);
        EXPECT_EQ(row(file)->attention_reason, AttentionReason::SourceMissing);
        EXPECT_FALSE(row(file)->checksum_sha256.has_value());
        EXPECT_TRUE(staging_names().empty()) << "a file was copied";
        fs::remove(drop_ / "Scans");
    }
}

// The file recorded at detection is the one staged: another one renamed over its path before its check
// needs the preparer, even though it lies in the drop folder.
TEST_F(Intake, AnotherFileAtThePathBeforeTheCheckIsNotStagedAsTheDetectedOne) {
    const fs::path file = write("w2.pdf", "%PDF first");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {file}, notices));
    const fs::path other = write("other.tmp", "%PDF second, saved over it");
    fs::rename(other, file);
    stage(file);
    EXPECT_EQ(row(file)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(file)->attention_reason, AttentionReason::SourceOverwritten);
    EXPECT_TRUE(staging_names().empty());
}

// A dropped file replaced by a link while it waits, or found so by the reconciliation after a restart,
// is not left "stabilizing": the preparer is told, so its batch is not sent without it unawares.
TEST_F(Intake, AFileReplacedByALinkNeedsAttentionAlsoAfterARestart) {
    TempDir outside;
    std::ofstream(outside.path() / "elsewhere.pdf") << "%PDF elsewhere";
    const fs::path during = write("during.pdf", "%PDF during");
    const fs::path restarted = write("restarted.pdf", "%PDF restarted");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {during, restarted}, notices));
    bool linked = true;
    files_->before_next(FsOperation::Metadata, during, [&] {
        fs::remove(during);
        linked = link_or_skip(outside.path() / "elsewhere.pdf", during, false);
    });
    stage(during);
    if (!linked) GTEST_SKIP() << "no link can be made here";
    EXPECT_EQ(row(during)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(during)->attention_reason, AttentionReason::SourceMissing);

    // The host stopped while the file waited; meanwhile it became a link.
    set_state(restarted, "stabilizing");
    fs::remove(restarted);
    ASSERT_TRUE(link_or_skip(outside.path() / "elsewhere.pdf", restarted, false));
    ASSERT_TRUE(ingest::reconcile_drop_folder(*context_, notices));
    EXPECT_EQ(row(restarted)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(restarted)->attention_reason, AttentionReason::SourceMissing);
    EXPECT_TRUE(staging_names().empty());
}

// The folder organisation may move a file on (its row then names the new path), or the preparer
// remove it, between the moment a pass finds its row and its staging: the pass goes on without it.
TEST_F(Intake, ARowNoLongerAtItsPathIsPassedOverNotAnError) {
    const fs::path moved = write("moved.pdf", "%PDF moved");
    const fs::path kept = write("kept.pdf", "%PDF kept");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {moved, kept}, notices));
    const auto before = row(moved);
    {
        auto guard = context_->database->lock();
        auto statement = (**guard).prepare("UPDATE local_files SET source_path = ?1, file_state = 'queued' WHERE "
                                           "logical_document_id = ?2");
        statement->bind(1, runtime::normalize_path_separators(drop_ / "Batch" / "moved.pdf"))
            .bind(2, before->logical_document_id.to_string());
        ASSERT_TRUE(statement->run().has_value());
    }
    const auto kept_row = row(kept);
    const auto staged = ingest::stage_detected_files(
        *context_,
        {{moved, before->local_batch_id, before->logical_document_id},
         {kept, kept_row->local_batch_id, kept_row->logical_document_id}},
        notices);
    ASSERT_TRUE(staged.has_value()) << staged.error().display();
    EXPECT_EQ(row(kept)->file_state, FileState::Staged);
    EXPECT_EQ(staging_names().size(), 1u);

    // Removed by the preparer during the stability wait: its copy is not kept.
    const fs::path removed = write("removed.pdf", "%PDF removed");
    ASSERT_TRUE(ingest::register_arrivals(*context_, {removed}, notices));
    const auto removed_row = row(removed);
    files_->before_next(FsOperation::OpenRead, removed, [&] {
        auto guard = context_->database->lock();
        auto statement = (**guard).prepare("DELETE FROM local_files WHERE logical_document_id = ?1");
        statement->bind(1, removed_row->logical_document_id.to_string());
        ASSERT_TRUE(statement->run().has_value());
    });
    runtime::Notices quiet;
    ASSERT_TRUE(ingest::stage_detected_file(*context_, removed, removed_row->local_batch_id,
                                            removed_row->logical_document_id, quiet));
    EXPECT_EQ(staging_names().size(), 1u) << "no copy without a row";
}

#ifndef _WIN32
// Staged copies are the taxpayers' documents: no other user of the machine may read them.
TEST_F(Intake, StagedCopiesAndTheirFoldersArePrivate) {
    fs::permissions(dir_.path() / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(context_->staging_folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path file = write("w2.pdf", "%PDF w2");
    handle({file});
    ASSERT_EQ(row(file)->file_state, FileState::Staged);
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(context_->staging_folder()), fs::perms::owner_all);
    EXPECT_EQ(mode(*row(file)->staging_path), fs::perms::owner_read | fs::perms::owner_write);

    // The folders made at start (also when they were there already) are private too.
    context_->layout.paths.cache_folder = dir_.path() / "data" / "cache";
    ASSERT_TRUE(runtime::ensure_document_drop_folders(*files_, context_->layout).has_value());
    EXPECT_EQ(mode(dir_.path() / "data"), fs::perms::owner_all);
    EXPECT_EQ(mode(context_->staging_folder()), fs::perms::owner_all);
}
#endif

// ---- overwrites, removals, reconciliation ----------------------------------------------------------

TEST_F(Intake, AStagedFileReplacedByAnotherNeedsAttentionAndAnInPlaceSaveDoesNot) {
    const fs::path file = write("kept.pdf", "version 1");
    handle({file});
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "version 2";  // same file index, same size
    handle({file});
    EXPECT_EQ(row(file)->file_state, FileState::Staged);

    const fs::path replacement = drop_ / "replacement.tmp";
    std::ofstream(replacement) << "a longer version 3";
    fs::rename(replacement, file);
    handle({file});
    EXPECT_EQ(row(file)->file_state, FileState::NeedsAttention);
    EXPECT_EQ(row(file)->attention_reason, AttentionReason::SourceOverwritten);
    EXPECT_EQ(row(file)->size_bytes, 18);
}

TEST_F(Intake, ADeletedSourceIsWithdrawnUnlessItIsQueued) {
    const fs::path gone = write("gone.pdf", "gone");
    const fs::path queued = write("queued.pdf", "queued");
    handle({gone, queued});
    set_state(queued, "queued");
    ASSERT_EQ(staging_names().size(), 2u);
    fs::remove(gone);
    fs::remove(queued);
    const auto notices = handle({gone, queued});
    EXPECT_FALSE(row(gone));
    ASSERT_TRUE(row(queued));
    EXPECT_EQ(row(queued)->file_state, FileState::Queued);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.front().reason, dd::BatchUpdateReason::FileRemoved);
    EXPECT_EQ(staging_names().size(), 1u);
}

TEST_F(Intake, ReconciliationChecksLeftoversWithdrawsTheGoneAndTakesNewFiles) {
    const fs::path left = write("left.pdf", "left");
    const fs::path gone = write("gone.pdf", "gone");
    runtime::Notices notices;
    ASSERT_TRUE(ingest::register_arrivals(*context_, {left, gone}, notices));
    set_state(left, "stabilizing");
    fs::remove(gone);
    const fs::path fresh = write("sub/fresh.pdf", "fresh");
    ASSERT_TRUE(ingest::reconcile_drop_folder(*context_, notices));
    EXPECT_EQ(row(left)->file_state, FileState::Staged);
    EXPECT_FALSE(row(gone));
    EXPECT_EQ(row(fresh)->file_state, FileState::Staged);
}

TEST_F(Intake, AbandonedStagingFilesGoOnceAnHourOld) {
    const fs::path staging = context_->staging_folder();
    const std::string named = dd::random_uuid().to_string();
    const std::string orphan = dd::random_uuid().to_string();
    for (const auto& name : {named, orphan, orphan + ".part", std::string("notes.txt")})
        std::ofstream(staging / name) << "x";
    {
        auto guard = context_->database->lock();
        const auto batch = dd::repositories::create_local_batch(**guard, context_->tenant, dd::random_uuid()).value();
        LocalFileRecord record;
        record.logical_document_id = dd::random_uuid();
        record.local_batch_id = batch;
        record.account_id = "acct";
        record.business_id = "biz";
        record.device_id = context_->tenant.device_id;
        record.source_path = (drop_ / "x.pdf").string();
        record.staging_path = (staging / named).string();
        ASSERT_TRUE(dd::repositories::insert_local_file(**guard, record).has_value());
    }
    EXPECT_EQ(ingest::remove_abandoned_staging_files(*context_), 0u);  // too young
    clock_->advance(61min);
    EXPECT_EQ(ingest::remove_abandoned_staging_files(*context_), 2u);
    auto names = staging_names();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{named, "notes.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
