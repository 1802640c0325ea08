// kill -9 of the real host program while Document Drop ingests and sends: the headless
// lumenook_desktop, signed in through a private keyring, against the stand-in back end as its own
// program. Each round drops files into the drop folder, confirms the batches that are ready through
// the control channel (for a new client and for an existing one, in turn: both roads of the sync
// worker) and SIGKILLs the host at a random moment, while files are still being taken in
// or while batches are being sent (the stand-in holds some answers after carrying a request out, so
// some kills fall between a request leaving and its outcome being stored). After every kill the
// database passes its integrity and foreign-key checks. At the end, with the batches that need
// attention retried as the preparer would, every file is in a handed-off batch with its bytes at the
// stand-in, no content is stored twice and no operation succeeded twice.
//
// LUMENOOK_KILL_ROUNDS sets the number of rounds (10 by default); the last line of the output gives
// the figures.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../unit/document_drop_test_support.hpp"
#include "document_drop/digest.hpp"
#include "document_drop/repositories/attempt.hpp"
#include "headless_host_program.hpp"
#include "support/controlled_program.hpp"
#include "support/private_secret_service.hpp"
#include "support/test_account.hpp"
#include "support/test_processes.hpp"

namespace kill_harness_test {

using namespace std::chrono_literals;
using document_drop_test::open_raw;
using document_drop_test::query_int;
using document_drop_test::query_texts;
using document_drop_test::TempDir;
using nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace dd = lumenook_desktop_lib::document_drop;
namespace support = lumenook_desktop_lib::test_support;

using lumenook_desktop_lib::test_support::kEmail;
using lumenook_desktop_lib::test_support::kPassword;
// The longest wait the worker puts between two attempts of an operation (ambiguous outcomes after the
// fourth back off 60 s).
const auto kLongestBackOff = std::chrono::milliseconds(dd::repositories::ambiguous_delay_millis(1'000));
// The client the existing-client batches go to (the stand-in takes any).
constexpr const char* kExistingClient = "c-1001";
// The final start's whole wait for the backlog: far more than 200 rounds need.
constexpr auto kFinalWaitBound = std::chrono::minutes(30);

// Polls `done` every 25 ms of real time, at most `bound`: both programs run on real time.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return done();
}

// A control-channel answer that says ok.
bool answered(const ordered_json& answer) { return answer.is_object() && answer.value("ok", false); }

// The stand-in back end as a program: its base address from its first line; stopped with SIGTERM,
// after which its report file holds what it stored.
class BackendProgram {
public:
    BackendProgram(const fs::path& work, std::uint32_t seed) : report_(work / "backend-report.json") {
        const std::string users = std::string(kEmail) + ":" + kPassword;
        program_.emplace(support::built_program("LUMENOOK_FAKE_BACKEND", "lumenook-fake-backend"),
                         std::map<std::string, std::string>{},
                         std::vector<std::string>{"--user", users, "--seeded-5xx", fmt::format("{}:0.05", seed),
                                                  "--seeded-holds", fmt::format("{}:0.4:1000", seed + 1), "--report",
                                                  report_.string()},
                         work);
        base_url_ = program_->first_line_after("listening ", 10s);
    }
    const std::string& base_url() const { return base_url_; }
    std::optional<nlohmann::json> stop_and_report() {
        program_->terminate_and_wait();
        std::ifstream in(report_);
        if (!in) return std::nullopt;
        auto report = nlohmann::json::parse(in, nullptr, false);
        if (report.is_discarded()) return std::nullopt;
        return report;
    }

private:
    fs::path report_;
    std::optional<support::ControlledProgram> program_;
    std::string base_url_;
};

struct Figures {
    int rounds = 0;
    int kills_in_ingest = 0;
    int kills_in_sync = 0;
    int kills_with_request_out = 0;  // an operation in flight when the host died
    int new_client_batches = 0;       // batches given a destination, for a new client
    int existing_client_batches = 0;  // and for an existing one
    std::size_t files = 0;
    std::size_t lost = 0;
    std::size_t stored_twice = 0;
    std::int64_t succeeded_twice = 0;
    int retried_by_the_user = 0;  // batches retried at the end after they needed attention
};

class DocumentDropKill : public ::testing::Test {
protected:
    static void SetUpTestSuite() { support::PrivateSecretService::start(); }

    void SetUp() override {
        if (!support::PrivateSecretService::skip_reason().empty())
            GTEST_SKIP() << support::PrivateSecretService::skip_reason();
        exe_ = support::install_headless_host(home_.path());
    }

    fs::path drop_folder() const { return home_.path() / "profile" / "Lumenook Drop"; }
    fs::path database_file() const { return home_.path() / "local" / "Lumenook Desktop" / "drop" / "lumenook.db"; }

    std::unique_ptr<support::ControlledProgram> start_host(const std::string& backend) {
        return support::start_headless_host(exe_, home_.path(), backend);
    }

    // Signed in (from the keyring after the first start) and the drop folder watched.
    static bool signed_in(support::ControlledProgram& host) {
        return eventually(
            [&] {
                const auto answer = host.call("get_auth_state", ordered_json::object(), 5s);
                return answered(answer) && answer["value"].is_object() &&
                       answer["value"].value("isAuthenticated", false);
            },
            20s);
    }

    // Every batch still open whose files all arrived is given a destination, a new client and an
    // existing one in turn, and confirmed with it. Answers how many were confirmed; a batch the host
    // changed meanwhile is left for the next pass (one that has its destination keeps it).
    int confirm_ready_batches(support::ControlledProgram& host) {
        struct Ready {
            std::string batch, state, mode;  // mode: the destination the batch holds
        };
        std::vector<Ready> ready;
        {
            auto connection = open_raw(database_file());
            auto statement = connection.prepare(
                "SELECT b.local_batch_id, b.lifecycle_state, b.destination_mode FROM local_batches b WHERE b.lifecycle_state IN "
                "('collecting', 'awaiting_destination', 'ready_to_send') AND EXISTS (SELECT 1 "
                "FROM local_files f WHERE f.local_batch_id = b.local_batch_id AND f.file_state = 'staged') AND NOT "
                "EXISTS (SELECT 1 FROM local_files f WHERE f.local_batch_id = b.local_batch_id AND f.file_state NOT "
                "IN ('staged', 'removed'))");
            if (!statement) return 0;
            while (statement->step().value_or(false))
                ready.push_back({statement->text(0).value_or(""), statement->text(1).value_or(""), statement->text(2).value_or("")});
        }
        int confirmed = 0;
        for (const auto& [batch, state, mode] : ready) {
            auto revision = [&] {
                auto connection = open_raw(database_file());
                return query_int(connection, "SELECT revision FROM local_batches WHERE local_batch_id = '" + batch + "'");
            };
            // The page's steps, from wherever the batch stands: continue, choose the client, confirm.
            const bool chosen_before = state == "ready_to_send";
            const bool existing = chosen_before ? mode == "existing_client"
                                                : figures_.existing_client_batches < figures_.new_client_batches;
            const ordered_json destination =
                existing ? ordered_json{{"mode", "existing_client"}, {"clientId", kExistingClient}, {"taxYear", 2025},
                                        {"clientDisplayName", "Quill, Peter"}}
                         : ordered_json{{"mode", "new_client"}};
            const auto step = [&](const std::string& command, const ordered_json* chosen) {
                ordered_json request{{"localBatchId", batch}, {"expectedRevision", revision()}};
                if (chosen) request["destination"] = *chosen;
                return answered(host.call(command, {{"request", request}}));
            };
            if (state == "collecting" && !step("continue_document_drop_batch", nullptr)) continue;
            if (!chosen_before) {
                if (!step("set_document_drop_batch_destination", &destination)) continue;
                ++(existing ? figures_.existing_client_batches : figures_.new_client_batches);
            }
            if (step("confirm_document_drop_batch_and_send", &destination)) ++confirmed;
        }
        return confirmed;
    }

    // What the backlog holds: batches by state and sync issue, operations by state, kind, last error,
    // attempts (up to 4, or more) and when they are next due. Printed when the final start did not
    // carry everything through, so a stall can be read from the output.
    std::string backlog_summary() {
        auto connection = open_raw(database_file());
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        std::string out = "batches:";
        for (const auto& line :
             query_texts(connection,
                         "SELECT lifecycle_state || ' ' || COALESCE(sync_issue_code, '-') || ': ' || COUNT(*) FROM "
                         "local_batches GROUP BY lifecycle_state, sync_issue_code ORDER BY 1"))
            out += "\n  " + line;
        out += "\noperations:";
        for (const auto& line : query_texts(
                 connection,
                 fmt::format("SELECT line || ': ' || COUNT(*) FROM (SELECT operation_state || ' ' || kind || ' ' || "
                             "COALESCE(last_error, '-') || ' attempts ' || CASE WHEN attempt_count > 4 THEN '>4' ELSE "
                             "attempt_count END || ' due ' || CASE WHEN next_attempt_at IS NULL OR "
                             "CAST(next_attempt_at AS INTEGER) <= {0} THEN 'now' ELSE 'in ' || "
                             "((CAST(next_attempt_at AS INTEGER) - {0}) / 10000 * 10 + 10) || ' s' END AS line FROM "
                             "operations WHERE operation_state <> 'succeeded') GROUP BY line ORDER BY line",
                             now_ms)))
            out += "\n  " + line;
        out += fmt::format("\n  succeeded: {}",
                           query_int(connection, "SELECT COUNT(*) FROM operations WHERE operation_state = 'succeeded'"));
        return out;
    }

    // With LUMENOOK_KILL_KEEP naming a folder, the host's logs and database are copied there at the end
    // (the harness's own folder is deleted). The database is copied through SQLite: the file alone
    // lacks whatever its write-ahead log still holds, and reads as the store stood at the last
    // checkpoint.
    void keep_evidence(const std::optional<nlohmann::json>& report) {
        const char* keep = std::getenv("LUMENOOK_KILL_KEEP");
        if (keep == nullptr || *keep == '\0') return;
        const fs::path target(keep);
        std::error_code ec;
        fs::create_directories(target, ec);
        fs::copy(home_.path() / "local" / "Lumenook Desktop" / "logs", target / "logs",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        auto connection = open_raw(database_file());
        EXPECT_TRUE(connection.backup_to(target / "lumenook.db").has_value()) << "the database was not kept";
        if (report) std::ofstream(target / "backend-report.json") << report->dump(1);
    }

    // As the preparer would: every batch that needs attention with a retry offered is retried (requests
    // cut off by the kills count as attempts, so a batch can reach the retry cap on a few 503s). Answers
    // how many were retried.
    int retry_offered_batches(support::ControlledProgram& host) {
        std::vector<std::pair<std::string, std::int64_t>> offered;  // batch, revision
        {
            auto connection = open_raw(database_file());
            auto statement = connection.prepare(
                "SELECT local_batch_id, revision FROM local_batches WHERE lifecycle_state = 'needs_attention' AND "
                "(',' || sync_issue_actions || ',') LIKE '%,retry,%'");
            if (!statement) return 0;
            while (statement->step().value_or(false))
                offered.emplace_back(statement->text(0).value_or(""), statement->integer(1).value_or(0));
        }
        int retried = 0;
        for (const auto& [batch, revision] : offered)
            retried += answered(host.call("retry_document_drop_sync",
                                          {{"request", {{"localBatchId", batch}, {"expectedRevision", revision}}}}));
        return retried;
    }

    std::int64_t operations_in_flight() {
        auto connection = open_raw(database_file());
        return query_int(connection, "SELECT COUNT(*) FROM operations WHERE operation_state = 'in_flight'");
    }

    // The checks after a kill; answers whether an operation was in flight when the host died.
    bool check_after_kill(int round) {
        SCOPED_TRACE("after the kill of round " + std::to_string(round));
        auto connection = open_raw(database_file());
        EXPECT_EQ(query_texts(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_TRUE(query_texts(connection, "PRAGMA foreign_key_check").empty());
        return ::testing::Test::HasFailure() ? false : operations_in_flight() > 0;
    }

    void drop_files(int round, int count, std::mt19937& random) {
        for (int i = 0; i < count; ++i) {
            std::string content = fmt::format("%PDF-1.4 round {} file {}\n", round, i);
            content.append(std::uniform_int_distribution<std::size_t>(1'000, 60'000)(random),
                           static_cast<char>('a' + round % 26));
            const auto name = fmt::format("round-{:03}-{}.pdf", round, i);
            // Written beside the folder and moved in, as a finished file arrives.
            const auto partial = home_.path() / name;
            std::ofstream(partial, std::ios::binary) << content;
            fs::rename(partial, drop_folder() / name);
            expected_.emplace(dd::sha256_hex(content), name);
        }
    }

    TempDir home_;
    fs::path exe_;
    std::map<std::string, std::string> expected_;  // sha256 of each dropped file -> its name
    Figures figures_;
};

TEST_F(DocumentDropKill, KilledDuringIngestAndSyncLosesNothingAndSendsNothingTwice) {
    int rounds = 10;
    if (const char* value = std::getenv("LUMENOOK_KILL_ROUNDS")) rounds = std::max(1, std::atoi(value));
    const std::uint32_t seed = 20261216;
    std::mt19937 random(seed);
    BackendProgram backend(home_.path(), seed);
    ASSERT_FALSE(backend.base_url().empty()) << "the stand-in back end did not start";

    {
        auto host = start_host(backend.base_url());
        ASSERT_TRUE(host->started());
        const auto login = host->call("desktop_login",
                                      {{"credentials", {{"email", kEmail}, {"password", kPassword}, {"businessSlug", nullptr}}}});
        ASSERT_TRUE(answered(login)) << login.dump();
        ASSERT_EQ(login["value"]["result"], "Authenticated") << login.dump();
        const auto enabled = host->call("enable_document_drop_monitoring",
                                        {{"request", {{"retentionPreference", "keep_local"}}}});
        ASSERT_TRUE(answered(enabled)) << enabled.dump();
        ASSERT_TRUE(eventually([&] { return fs::is_directory(drop_folder()); }, 10s));
        host->kill_now();
    }

    Figures& figures = figures_;
    figures.rounds = rounds;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto host = start_host(backend.base_url());
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(signed_in(*host)) << "the host did not come back signed in";
        const bool in_sync = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        (void)confirm_ready_batches(*host);
        drop_files(round, std::uniform_int_distribution<int>(1, 3)(random), random);
        if (in_sync) {
            // Once this round's files are in, their batch is confirmed and the kill falls in its sending.
            (void)eventually([&] { return confirm_ready_batches(*host) > 0; }, 8s);
            // Half of these kills come soon after a request went out (most answers are quick; the
            // stand-in holds some of them for a second), the others at any moment of the sending.
            int kill_after_ms = std::uniform_int_distribution<int>(0, 1000)(random);
            if (std::uniform_int_distribution<int>(0, 1)(random) == 1) {
                (void)eventually([&] { return operations_in_flight() > 0; }, 3s);
                kill_after_ms /= 4;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
            ++figures.kills_in_sync;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
            ++figures.kills_in_ingest;
        }
        host->kill_now();
        if (check_after_kill(round)) ++figures.kills_with_request_out;
        if (::testing::Test::HasFailure()) return;
    }

    // A last start carries everything through, the preparer retrying what needs attention.
    const auto last_start = std::chrono::steady_clock::now();
    {
        auto host = start_host(backend.base_url());
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(signed_in(*host));
        const auto handed_off_files = [&] {
            // The host's log goes to its output: read it, or the host stops at a full pipe.
            host->drain_output();
            (void)confirm_ready_batches(*host);
            figures.retried_by_the_user += retry_offered_batches(*host);
            auto connection = open_raw(database_file());
            std::size_t done = 0;
            for (const auto& [checksum, name] : expected_)
                done += query_int(connection,
                                  "SELECT COUNT(*) FROM local_files f JOIN local_batches b USING (local_batch_id) WHERE "
                                  "b.lifecycle_state = 'handed_off' AND f.checksum_sha256 = '" + checksum + "'") > 0;
            return done;
        };
        const auto succeeded_operations = [&] {
            auto connection = open_raw(database_file());
            return query_int(connection, "SELECT COUNT(*) FROM operations WHERE operation_state = 'succeeded'");
        };
        // Many rounds leave a long backlog, and requests cut off by the kills leave operations waiting
        // out the 60 s back-off of repeated ambiguous outcomes: the wait goes on while operations keep
        // succeeding, ends when longer than that back-off passes without one, and is bounded in all.
        const auto quiet_limit = kLongestBackOff + 30s;
        const auto end = std::chrono::steady_clock::now() + kFinalWaitBound;
        std::size_t done = 0;
        auto next_trace = std::chrono::steady_clock::now() + 30s;
        while (done < expected_.size() && std::chrono::steady_clock::now() < end) {
            const auto before = succeeded_operations();
            if (!eventually([&] { return (done = handed_off_files()) == expected_.size() || succeeded_operations() > before; },
                            quiet_limit))
                break;
            // Every 30 s a line of how far it got, so a slow backlog can be told from a stalled one.
            if (const auto now = std::chrono::steady_clock::now(); now >= next_trace) {
                next_trace = now + 30s;
                std::printf("final start +%llds: %zu of %zu files handed off, %lld operations succeeded\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - last_start).count()),
                            done, expected_.size(), static_cast<long long>(succeeded_operations()));
                std::fflush(stdout);
            }
        }
        EXPECT_EQ(done, expected_.size()) << "not every file was handed off\n" << backlog_summary();
        EXPECT_EQ(host->exit_and_wait(), 0);
    }
    const auto carried_through = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - last_start);
    const auto report = backend.stop_and_report();
    keep_evidence(report);
    ASSERT_TRUE(report) << "the stand-in back end wrote no report";

    auto connection = open_raw(database_file());
    std::map<std::string, int> stored;  // sha256 -> times stored
    std::set<std::string> documents;
    int existing_client_uploads = 0;
    for (const auto& upload : (*report)["uploads"]) {
        ++stored[upload.value("sha256", "")];
        if (upload.value("clientId", nlohmann::json()) == kExistingClient) ++existing_client_uploads;
        if (!documents.insert(upload.value("logicalDocumentId", "")).second) ++figures.stored_twice;
    }
    figures.files = expected_.size();
    for (const auto& [checksum, name] : expected_) {
        const bool handed_off =
            query_int(connection, "SELECT COUNT(*) FROM local_files f JOIN local_batches b USING (local_batch_id) WHERE "
                                  "b.lifecycle_state = 'handed_off' AND f.checksum_sha256 = '" + checksum + "'") > 0;
        if (!handed_off || stored[checksum] == 0) {
            ++figures.lost;
            ADD_FAILURE() << name << " was lost (handed off: " << handed_off << ")";
        }
        if (stored[checksum] > 1) {
            ++figures.stored_twice;
            ADD_FAILURE() << name << " was stored " << stored[checksum] << " times";
        }
    }
    figures.succeeded_twice = query_int(
        connection, "SELECT COUNT(*) FROM (SELECT operation_id FROM operation_request_attempts WHERE outcome = "
                    "'succeeded' GROUP BY operation_id HAVING COUNT(*) > 1)");
    EXPECT_EQ(figures.succeeded_twice, 0);
    if (figures.existing_client_batches > 0) {
        EXPECT_GT(existing_client_uploads, 0) << "no upload reached the existing client";
    }
    EXPECT_EQ(query_texts(connection, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_TRUE(query_texts(connection, "PRAGMA foreign_key_check").empty());

    std::printf("kill rounds %d: kills in ingest %d, in sync %d, with a request out %d; files %zu, lost %zu, "
                "stored twice %zu, operations succeeded twice %lld; batches for a new client %d, for an existing "
                "client %d; batches retried by the user %d; stand-in requests %zu; last start done in %lld s\n",
                figures.rounds, figures.kills_in_ingest, figures.kills_in_sync, figures.kills_with_request_out,
                figures.files, figures.lost, figures.stored_twice, static_cast<long long>(figures.succeeded_twice),
                figures.new_client_batches, figures.existing_client_batches, figures.retried_by_the_user,
                (*report).value("requests", std::size_t{0}), static_cast<long long>(carried_through.count()));
}

}  // namespace kill_harness_test
