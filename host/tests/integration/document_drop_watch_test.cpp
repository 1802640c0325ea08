// The drop-folder supervisor on the real inotify watcher and real time, under a temporary USERPROFILE
// and LOCALAPPDATA: a subfolder of files moved in becomes one batch of staged copies within seconds,
// a deletion withdraws, and names, managed folders and links the intake must not take stay untouched.
#include <array>
#include <chrono>
#include <cstdio>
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

std::string sha256sum(const fs::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::array<char, 65> digest{};
    const std::size_t n = std::fread(digest.data(), 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest.data(), n);
}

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
    ScopedEnv profile("USERPROFILE", (home.path() / "profile").c_str());
    ScopedEnv local("LOCALAPPDATA", (home.path() / "local").c_str());
    const auto layout = runtime::resolve_managed_drop_folder();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(runtime::ensure_document_drop_folders(*lib::platform::make_posix_file_system(), *layout));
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
    fs::create_symlink(outside.path() / "secret.pdf", drop / "link.pdf");
    fs::create_directory_symlink(outside.path(), drop / "linked-folder");
    fs::create_directories(drop / "loop");
    fs::create_directory_symlink(drop / "loop", drop / "loop" / "again");

    // The folder arrives whole, by one rename: the supervisor's first scan runs while the test sets up,
    // and files copied in one by one could land in two of its passes (a slow machine can also space
    // the copies past the quiet period), which makes as many batches, each correctly.
    TempDir sources;
    for (const char* name : {"c.pdf", "a.pdf", "b.pdf"})
        std::ofstream(sources.path() / name) << "document " << name << std::string(1000, 'x');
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
    const char* order[] = {"a.pdf", "b.pdf", "c.pdf"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(staged[i].source);
        EXPECT_EQ(staged[i].source, (drop / "Invoices" / order[i]).string());
        EXPECT_EQ(staged[i].batch, staged[0].batch);
        EXPECT_EQ(staged[i].checksum, sha256sum(sources.path() / order[i]));
        EXPECT_EQ(sha256sum(staged[i].staging), staged[i].checksum);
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
