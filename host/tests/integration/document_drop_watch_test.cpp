// The drop-folder supervisor on the system's real watcher (inotify here, ReadDirectoryChangesW on
// Windows) and real time, under a temporary USERPROFILE and LOCALAPPDATA: a subfolder of files moved
// in becomes one batch of staged copies within seconds, a deletion withdraws, and names, managed
// folders and links the intake must not take stay untouched (the links only where the system makes
// them: Windows needs the privilege for them, and Wine makes none).
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "../unit/document_drop_test_support.hpp"
#include "document_drop/ingest/staging.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "support/app_harness.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;
using dd::persistence::FileState;

// Polls `done` every 20 ms of real time, at most `bound`: the watcher is real, so is the waiting.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

struct Row {
    std::string source;
    std::string state;
    std::string batch;
    std::string staging;
    std::string checksum;
};

TEST(DocumentDropWatch, AFolderMovedInBecomesOneStagedBatchAndADeletionWithdraws) {
    TempDir home;
    TempDir outside;
    ScopedEnv profile("USERPROFILE", home.path() / "profile");
    ScopedEnv local("LOCALAPPDATA", home.path() / "local");
    const auto layout = runtime::resolve_managed_drop_folder();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(runtime::ensure_document_drop_folders(*lib::platform::make_file_system(), *layout));
    auto opened = dd::db::open_document_drop_database();
    ASSERT_TRUE(opened.connection) << opened.failure_code.value_or("");
    const dd::persistence::TenantScope tenant{"acct", "biz", dd::random_uuid()};

    lib::testing::AppHarness harness;
    harness.app().manage(runtime::make_document_drop_runtime_state());
    ASSERT_TRUE(runtime::start_document_drop_supervisor(harness.app(), tenant, *layout, opened.connection));
    const fs::path drop = layout->managed_folder;

    // What the intake must leave alone, in place before the real files arrive.
    fs::create_directories(drop / "Pending");
    std::ofstream(drop / "Pending" / "queued-by-hand.pdf") << "pending";
    std::ofstream(drop / "report.pdf.crdownload") << "partial";
    std::ofstream(drop / ".hidden.pdf") << "hidden";
    std::ofstream(outside.path() / "secret.pdf") << "outside";
    fs::create_directories(drop / "loop");
    struct Link {
        fs::path target;
        fs::path link;
        bool folder;
    };
    for (const auto& [target, link, folder] : {Link{outside.path() / "secret.pdf", drop / "link.pdf", false},
                                               Link{outside.path(), drop / "linked-folder", true},
                                               Link{drop / "loop", drop / "loop" / "again", true}}) {
        const auto refused = lib::test_support::make_symlink(target, link, folder);
        ASSERT_TRUE(!refused || lib::test_support::kLinksMayBeRefused) << link << ": " << refused.message();
    }

    // The folder arrives whole, by one rename: the supervisor's first scan runs while the test sets up,
    // and files copied in one by one could land in two of its passes (a slow machine can also space
    // the copies past the quiet period), which makes as many batches, each correctly.
    TempDir sources;
    for (const char* name : {"c.pdf", "a.pdf", "b.pdf"})
        std::ofstream(sources.path() / name, std::ios::binary) << "document " << name << std::string(1000, 'x');
    TempDir arriving;
    fs::create_directories(arriving.path() / "Invoices");
    for (const char* name : {"c.pdf", "a.pdf", "b.pdf"})
        fs::copy_file(sources.path() / name, arriving.path() / "Invoices" / name);
    fs::rename(arriving.path() / "Invoices", drop / "Invoices");

    auto rows = [&] {
        std::vector<Row> out;
        auto guard = opened.connection->lock();
        auto statement = (**guard).prepare(
            "SELECT source_path, file_state, local_batch_id, COALESCE(staging_path, ''), COALESCE(checksum_sha256, '') "
            "FROM local_files ORDER BY created_at, rowid");
        while (statement->step().value_or(false))
            out.push_back({statement->text(0).value(), statement->text(1).value(), statement->text(2).value(),
                           statement->text(3).value(), statement->text(4).value()});
        return out;
    };
    EXPECT_TRUE(eventually(
        [&] {
            const auto now = rows();
            return now.size() == 3 &&
                   std::all_of(now.begin(), now.end(), [](const Row& r) { return r.state == "staged"; });
        },
        10000ms));
    const auto staged = rows();
    ASSERT_EQ(staged.size(), 3u);
    // The SHA-256 of each file's bytes, worked out beforehand.
    const struct {
        const char* name;
        const char* sha256;
    } expected[] = {
        {"a.pdf", "32087ab7826e2aff8d1522cc6833e882956f976ce437733929b6cbd5d8c3806d"},
        {"b.pdf", "a0a195341de6fb345ea73847ae2576695404b5d31cc790cefc3446194d050e24"},
        {"c.pdf", "8032ca91f35da7aff2960f367b8f512e740e6f2f026915ce24762eb8199f13f2"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(staged[i].source);
        EXPECT_EQ(staged[i].source, runtime::normalize_path_separators(drop / "Invoices" / expected[i].name));
        EXPECT_EQ(staged[i].batch, staged[0].batch);
        EXPECT_EQ(staged[i].checksum, expected[i].sha256);
        EXPECT_EQ(lib::test_support::read_file(staged[i].staging), lib::test_support::read_file(sources.path() / expected[i].name));
        EXPECT_TRUE(lumenook::common::is_uuid(fs::path(staged[i].staging).filename().string()));
    }
    std::size_t in_staging = 0;
    for (const auto& entry : fs::directory_iterator(layout->paths.staging_folder)) {
        EXPECT_FALSE(entry.path().string().ends_with(".part"));
        ++in_staging;
    }
    EXPECT_EQ(in_staging, 3u);

    // A queued file's source may go; an unsent one is withdrawn with its copy.
    {
        auto guard = opened.connection->lock();
        ASSERT_TRUE((**guard).execute_batch("UPDATE local_files SET file_state = 'queued' WHERE source_path = '" +
                                            staged[2].source + "'"));
    }
    fs::remove(drop / "Invoices" / "c.pdf");
    fs::remove(drop / "Invoices" / "a.pdf");
    EXPECT_TRUE(eventually([&] { return rows().size() == 2; }, 5000ms));
    const auto left = rows();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].source, staged[1].source);
    EXPECT_EQ(left[1].state, "queued");
    // The copy's removal and the event follow the withdrawal's commit on the supervisor's thread.
    EXPECT_TRUE(eventually([&] { return !fs::exists(staged[0].staging); }, 5000ms));
    EXPECT_TRUE(fs::exists(staged[2].staging));
    EXPECT_TRUE(eventually(
        [&] {
            const auto events = harness.desktop().events();
            return std::any_of(events.begin(), events.end(), [](const lib::platform::headless::EmittedEvent& e) {
                return e.event == "document-drop://batch-updated" && e.payload.value("reason", "") == "file_removed";
            });
        },
        5000ms));

    ASSERT_TRUE(runtime::stop_document_drop_supervisor(harness.app()));
    EXPECT_TRUE(fs::exists(outside.path() / "secret.pdf"));
    EXPECT_EQ(lib::test_support::read_file(drop / "Pending" / "queued-by-hand.pdf"), "pending");
}

}  // namespace
