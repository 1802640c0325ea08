// kill -9 of a process running the real supervisor (real inotify; its time ten times faster, so its
// waits shrink) while files arrive loses nothing: after every kill the database is whole and every row
// that says "staged" has its copy with its checksum; after a last start settles, every file has one
// row, staged or needing attention with a reason, and the staging folder holds nothing but the rows'
// copies.
//
// The process killed is this test program itself, started again with a filter that runs only the
// child below and an environment variable naming the folders.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "../unit/document_drop_test_support.hpp"
#include "auth_storage.hpp"
#include "platform/credentials.hpp"
#include "document_drop/runtime/state.hpp"
#include "document_drop/runtime/supervisor.hpp"
#include "support/app_harness.hpp"
#include "support/test_processes.hpp"

namespace {

using namespace document_drop_test;
using namespace std::chrono_literals;
namespace lib = lumenook_desktop_lib;
namespace runtime = lib::document_drop::runtime;

constexpr const char* kChildVariable = "LUMENOOK_DROP_CRASH_CHILD";
constexpr const char* kDevice = "3b241101-e2bb-4255-8caf-4136c566a962";

// Time ten times faster than real (the supervisor's waits shrink with it, the processes and the
// watcher stay real), with the wall clock `ahead`: the last start sees every leftover as old enough.
class ChildClock final : public lumenook::common::Clock {
public:
    explicit ChildClock(lumenook::common::Duration ahead) : ahead_(ahead) {}
    lumenook::common::SteadyTime now() const override { return real_->now(); }
    lumenook::common::SystemTime system_now() const override {
        return real_->system_now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(ahead_);
    }
    bool sleep_for(lumenook::common::Duration d, std::stop_token stop) override { return real_->sleep_for(d, stop); }

protected:
    // One wait of at most the remaining time in real terms (10 ms at most, so a stop is seen soon);
    // a notification ends it early.
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                    lumenook::common::Duration remaining, std::stop_token stop) override {
        if (stop.stop_requested()) return;
        cv.wait_for(lock, std::min<lumenook::common::Duration>(remaining / 10, 10ms));
    }

private:
    std::shared_ptr<lumenook::common::Clock> real_ = std::make_shared<lumenook::common::ScaledClock>(10.0);
    lumenook::common::Duration ahead_;
};

std::string sha256_of(const fs::path& file) {
    const std::string bytes = lib::test_support::read_file(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// The child: the supervisor for a fixed tenant until it is killed. ";ahead" in the variable's value
// runs its wall clock two hours ahead.
TEST(DocumentDropCrash, ChildRunsTheSupervisorUntilKilled) {
    const char* value = std::getenv(kChildVariable);
    if (!value) GTEST_SKIP() << "started by DocumentDropCrash.KillDuringArrivalsLosesNothing";
    const std::string spec(value);
    const bool ahead = spec.ends_with(";ahead");
    const fs::path home = spec.substr(0, spec.find(';'));
    ::setenv("USERPROFILE", (home / "profile").c_str(), 1);
    ::setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
    const auto layout = runtime::resolve_managed_drop_folder();
    ASSERT_TRUE(layout);
    auto opened = dd::db::open_document_drop_database();
    ASSERT_TRUE(opened.connection);
    lib::testing::AppHarnessOptions options;
    options.clock = std::make_shared<ChildClock>(ahead ? std::chrono::hours(2) : std::chrono::hours(0));
    lib::testing::AppHarness harness(options);
    harness.app().manage(runtime::make_document_drop_runtime_state());
    // Signed in as the tenant, as a host that runs the supervisor always is: announcing a batch that
    // needs review checks the sign-in.
    const auto credentials = std::make_shared<lib::auth_storage::AuthCredentialStorage>(
        std::make_shared<lib::platform::MemoryCredentials>());
    harness.app().manage(credentials);
    ASSERT_TRUE(lib::auth_storage::save_credentials(
        *credentials, {"access", "refresh", "acct", "biz", "acme", "Acme Tax", "a@x.test", 1}));
    (*harness.app().desktop().open_store("auth.dat"))->set("device_id", kDevice);
    harness.app().manage(std::make_shared<dd::db::DocumentDropPersistenceState>(
        dd::db::DocumentDropPersistenceState{opened.connection, std::nullopt}));
    const dd::persistence::TenantScope tenant{"acct", "biz", *lib::Uuid::parse(kDevice)};
    const auto started = runtime::start_document_drop_supervisor(harness.app(), tenant, *layout, opened.connection);
    ASSERT_TRUE(started) << started.error().message;
    std::ofstream(home / "ready") << "ready";
    for (;;) lumenook::common::real_clock()->sleep_for(1h);
}

pid_t start_child(const fs::path& home, bool ahead) {
    std::error_code ec;
    fs::remove(home / "ready", ec);
    const std::string value = home.string() + (ahead ? ";ahead" : "");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kChildVariable, value.c_str(), 1);
        ::execl("/proc/self/exe", "document_drop_crash_child", "--gtest_filter=DocumentDropCrash.Child*", nullptr);
        ::_exit(127);
    }
    return pid;
}

void kill_child(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

struct LocalFileRow {
    std::string source, state, staging, checksum, reason;
};

std::vector<LocalFileRow> read_rows(dd::db::Connection& connection) {
    std::vector<LocalFileRow> rows;
    auto statement = connection.prepare(
        "SELECT source_path, file_state, COALESCE(staging_path, ''), COALESCE(checksum_sha256, ''), "
        "COALESCE(attention_reason, '') FROM local_files");
    EXPECT_TRUE(statement.has_value());
    while (statement->step().value_or(false))
        rows.push_back({statement->text(0).value(), statement->text(1).value(), statement->text(2).value(),
                        statement->text(3).value(), statement->text(4).value()});
    return rows;
}

TEST(DocumentDropCrash, KillDuringArrivalsLosesNothing) {
    if (std::getenv(kChildVariable)) GTEST_SKIP();
    TempDir home;
    TempDir originals;
    const fs::path drop = home.path() / "profile" / "Lumenook Drop";
    ScopedEnv local("LOCALAPPDATA", (home.path() / "local").c_str());
    const auto paths = dd::db::resolve_document_drop_paths();
    ASSERT_TRUE(paths);
    constexpr int kRounds = 20;
    constexpr int kFilesPerRound = 50;
    std::mt19937 random(20261216);
    std::map<std::string, std::string> expected;  // source path -> checksum

    auto check_store = [&](int round) {
        SCOPED_TRACE("after the kill of round " + std::to_string(round));
        auto connection = open_raw(paths->database_file);
        EXPECT_EQ(query_texts(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_TRUE(query_texts(connection, "PRAGMA foreign_key_check").empty());
        for (const auto& row : read_rows(connection)) {
            if (row.state != "staged") continue;
            EXPECT_TRUE(fs::exists(row.staging)) << row.source;
            EXPECT_EQ(sha256_of(row.staging), row.checksum) << row.source;
            const auto known = expected.find(row.source);
            EXPECT_TRUE(known != expected.end() && known->second == row.checksum) << row.source;
        }
        return read_rows(connection);
    };

    std::string content(20 * 1024, 'x');
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = start_child(home.path(), /*ahead=*/false);
        ASSERT_GT(child, 0);
        // The child is ready once its start's first scan is over, which stages what an earlier round left.
        if (!lib::test_support::wait_for_ready_file(home.path(), 30s, 10ms)) {
            kill_child(child);
            FAIL() << "the child did not start in round " << round;
        }
        const fs::path folder = drop / ("Round" + std::to_string(round));
        fs::create_directories(folder);
        const auto kill_after = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 700)(random));
        const auto start = std::chrono::steady_clock::now();
        bool killed = false;
        for (int i = 0; i < kFilesPerRound; ++i) {
            content.replace(0, 16, fmt::format("{:08}{:08}", round, i));
            const std::string name = fmt::format("doc-{:02}.pdf", i);
            std::ofstream(originals.path() / (std::to_string(round) + "-" + name), std::ios::binary) << content;
            std::ofstream(folder / name, std::ios::binary) << content;
            expected[(folder / name).string()] = sha256_of(folder / name);
            if (!killed && std::chrono::steady_clock::now() - start >= kill_after) {
                kill_child(child);
                killed = true;
            }
            std::this_thread::sleep_for(4ms);  // arrivals spread over a fifth of a second
        }
        if (!killed) {
            std::this_thread::sleep_until(start + kill_after);
            kill_child(child);
        }
        check_store(round);
        if (::testing::Test::HasFailure()) return;
    }

    // A last start, its wall clock two hours on, settles everything.
    const pid_t child = start_child(home.path(), /*ahead=*/true);
    if (!lib::test_support::wait_for_ready_file(home.path(), 30s, 10ms)) {
        kill_child(child);
        FAIL() << "the last start did not come up";
    }
    std::vector<LocalFileRow> rows;
    bool settled = false;
    for (int i = 0; i < 300 && !settled; ++i) {
        std::this_thread::sleep_for(100ms);
        rows = check_store(kRounds);
        settled = rows.size() == expected.size() && std::all_of(rows.begin(), rows.end(), [](const auto& r) {
                      return r.state == "staged" || r.state == "duplicate_warning" ||
                             (r.state == "needs_attention" && !r.reason.empty());
                  });
    }
    kill_child(child);
    ASSERT_TRUE(settled);
    std::set<std::string> sources;
    std::set<std::string> copies;
    for (const auto& row : rows) {
        EXPECT_TRUE(sources.insert(row.source).second) << "two rows for " << row.source;
        if (!row.staging.empty()) copies.insert(fs::path(row.staging).filename().string());
    }
    for (const auto& entry : fs::directory_iterator(paths->staging_folder))
        EXPECT_TRUE(copies.count(entry.path().filename().string())) << "left in staging: " << entry.path();
    for (const auto& [source, checksum] : expected) EXPECT_EQ(sha256_of(source), checksum) << "source changed";
}

}  // namespace
