// kill -9 of a process running folder maintenance and the retention clean-up in a loop, over confirmed
// and handed-off batches seeded before each start, loses nothing: after every kill the database is
// whole; after one quiet round every selected file is at its row's path with its content, or replaced
// by a receipt that names it, and the drop folder holds no temporary file and no second copy.
//
// The process killed is this test program itself, started again with a filter that runs only the
// child below and an environment variable naming the folders.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../unit/document_drop_seed.hpp"
#include "../unit/document_drop_test_support.hpp"
#include "document_drop/digest.hpp"
#include "document_drop/folders/organization.hpp"
#include "document_drop/storage/receipts.hpp"
#include "support/test_processes.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;

constexpr const char* kMaintenanceChild = "LUMENOOK_MAINTENANCE_CRASH_CHILD";
const dd::persistence::TenantScope kCrashTenant{"acct", "biz", *lib::Uuid::parse("3b241101-e2bb-4255-8caf-4136c566a962")};

struct Layout {
    fs::path drop, data;
};
Layout layout_of(const fs::path& home) { return {home / "Lumenook Drop", home / "data"}; }

lib::document_drop::folders::MaintenanceScope scope_for(const Layout& layout, dd::db::DocumentDropConnection database) {
    return {kCrashTenant, layout.drop, std::move(database), lib::platform::make_posix_file_system(),
            lumenook::common::real_clock(), nullptr};
}

// The child: maintenance rounds, one after another, until it is killed.
TEST(DocumentDropMaintenanceCrash, ChildRunsMaintenanceUntilKilled) {
    const char* home = std::getenv(kMaintenanceChild);
    if (!home) GTEST_SKIP() << "started by DocumentDropMaintenanceCrash.KillAtAnyMomentLosesNothing";
    const auto layout = layout_of(home);
    auto connection = dd::db::Connection::open((layout.data / "lumenook.db").string(), dd::db::kDocumentDropOpenOptions);
    ASSERT_TRUE(connection.has_value());
    const auto scope = scope_for(layout, dd::db::share_database_connection(std::move(*connection)));
    std::ofstream(fs::path(home) / "ready") << "ready";
    for (;;) (void)lib::document_drop::folders::run_folder_maintenance_pass(scope);
}

pid_t start_child(const fs::path& home) {
    std::error_code ec;
    fs::remove(home / "ready", ec);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kMaintenanceChild, home.c_str(), 1);
        ::execl("/proc/self/exe", "document_drop_maintenance_child",
                "--gtest_filter=DocumentDropMaintenanceCrash.Child*", nullptr);
        ::_exit(127);
    }
    return pid;
}

struct FileRow {
    std::string id, batch, path, state, checksum;
    std::optional<std::string> staging, receipt;
};

std::vector<FileRow> file_rows(dd::db::Connection& connection) {
    std::vector<FileRow> rows;
    auto statement = connection.prepare(
        "SELECT logical_document_id, local_batch_id, COALESCE(visible_path, source_path), file_state, checksum_sha256, "
        "staging_path, receipt_path FROM local_files WHERE is_selected_for_send = 1");
    EXPECT_TRUE(statement.has_value());
    while (statement->step().value_or(false))
        rows.push_back({statement->text(0).value(), statement->text(1).value(), statement->text(2).value(),
                        statement->text(3).value(), statement->text(4).value(), statement->optional_text(5).value(),
                        statement->optional_text(6).value()});
    return rows;
}

TEST(DocumentDropMaintenanceCrash, KillAtAnyMomentLosesNothing) {
    if (std::getenv(kMaintenanceChild)) GTEST_SKIP();
    TempDir home;
    const auto layout = layout_of(home.path());
    fs::create_directories(layout.data);
    {
        auto database = open_migrated(layout.data);
        execute_sql(**database->lock(), "INSERT INTO account_device_preferences (account_id, business_id, device_id, "
                                 "business_display_name, updated_at) VALUES ('acct', 'biz', '" +
                                     kCrashTenant.device_id.to_string() + "', 'Acme: Tax?', '1')");
    }
    constexpr int kRounds = 24;
    std::mt19937 random(20261216);
    int batches = 0;
    auto short_id = [&batches] { return fmt::format("CR{:04}", batches++); };

    for (int round = 0; round < kRounds; ++round) {
        {
            auto connection = open_raw(layout.data / "lumenook.db");
            const fs::path arrivals = layout.drop / fmt::format("round {:02}", round);
            auto files = [round](const char* kind) {
                return std::vector<SeedFile>{{fmt::format("{}-{}-a.pdf", kind, round), fmt::format("%PDF a {} {}", kind, round)},
                                             {fmt::format("{}-{}-b.pdf", kind, round), fmt::format("%PDF b {} {}", kind, round)}};
            };
            seed_batch(connection, kCrashTenant, arrivals, layout.data / "staging",
                       {.short_id = short_id(), .client_id = fmt::format("client-{}", round % 3), .files = files("q")});
            seed_batch(connection, kCrashTenant, arrivals, layout.data / "staging",
                       {.lifecycle = "handed_off", .short_id = short_id(), .policy = "remove_after_handoff",
                        .evidence = true, .files = files("r")});
            seed_batch(connection, kCrashTenant, arrivals, layout.data / "staging",
                       {.lifecycle = "handed_off", .short_id = short_id(), .mode = "new_client",
                        .client_id = fmt::format("new-{}", round), .client_name = "Roe, Ann",
                        .policy = "remove_after_handoff", .evidence = true, .files = files("n")});
        }
        const pid_t child = start_child(home.path());
        ASSERT_GT(child, 0);
        // The child is ready once its database is open; its first round starts right after.
        const bool ready = lib::test_support::wait_for_ready_file(home.path(), 10s, 1ms);
        if (ready)
            // A round of three new batches takes a few tens of milliseconds: the kill falls anywhere in it
            // or after it.
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150'000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(ready) << "round " << round << ": the child did not start";
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended on its own";

        auto connection = open_raw(layout.data / "lumenook.db");
        EXPECT_EQ(query_texts(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"})
            << "round " << round;
        EXPECT_TRUE(query_texts(connection, "PRAGMA foreign_key_check").empty()) << "round " << round;
    }

    // One quiet round settles what the kills interrupted; a second one then finds nothing to change.
    auto database = open_migrated(layout.data);
    const auto scope = scope_for(layout, database);
    (void)lib::document_drop::folders::run_folder_maintenance_pass(scope);
    EXPECT_TRUE(lib::document_drop::folders::run_folder_maintenance_pass(scope).empty());

    auto guard = database->lock();
    const auto rows = file_rows(**guard);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(batches * 2));
    std::set<fs::path> expected_files;
    for (const auto& row : rows) {
        const fs::path path = row.path;
        if (row.state == "receipt_written") {
            ASSERT_TRUE(row.receipt) << row.path;
            auto receipt = lib::document_drop::storage::read_receipt_file(*row.receipt);
            ASSERT_TRUE(receipt.has_value()) << *row.receipt << ": " << receipt.error();
            EXPECT_EQ(receipt->logical_document_id.to_string(), row.id);
            EXPECT_EQ(receipt->local_batch_id.to_string(), row.batch);
            EXPECT_FALSE(fs::exists(path)) << "original kept beside its receipt: " << path;
            if (row.staging) {
                EXPECT_FALSE(fs::exists(*row.staging)) << "staging copy kept: " << *row.staging;
            }
            expected_files.insert(*row.receipt);
        } else {
            ASSERT_TRUE(fs::exists(path)) << "lost: " << path;
            EXPECT_EQ(lib::document_drop::sha256_hex(read_file(path)), row.checksum) << path;
            expected_files.insert(path);
        }
    }
    std::size_t receipts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(layout.drop)) {
        if (!entry.is_regular_file()) continue;
        const auto name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp")) << "left behind: " << entry.path();
        if (name.starts_with(".lumenook-")) continue;  // the manifests
        if (name.ends_with(".lumenook-receipt")) ++receipts;
        EXPECT_TRUE(expected_files.count(entry.path())) << "a second copy or a stray file: " << entry.path();
    }
    EXPECT_EQ(receipts, static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const FileRow& r) {
                  return r.state == "receipt_written";
              })));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FileRow& r) { return r.state == "receipt_written"; }),
              kRounds * 4);
}

}  // namespace
