// The lumenook_desktop program itself (headless) started on a ".lumenook-receipt" file: the companion
// comes up on the receipt, explicitly, also when a second start passes a relative path from another
// folder, and the page takes the launch's target once.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "document_drop/storage/receipts.hpp"
#include "support/files.hpp"
#include "support/test_processes.hpp"
#include "uuid.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using lumenook_desktop_lib::test_support::TempFolder;

// The program with pipes on its standard input and output, started in `cwd`; ended by pid if a test
// leaves it running.
class ReceiptProgram {
public:
    ReceiptProgram(const fs::path& exe, const std::map<std::string, std::string>& env_changes,
                   std::vector<std::string> args, const fs::path& cwd) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            const auto eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : env_changes) env[k] = v;
        env.erase("DISPLAY");
        env.erase("WAYLAND_DISPLAY");
        std::vector<std::string> env_strings;
        for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), exe.string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~ReceiptProgram() {
        if (stdin_ >= 0) ::close(stdin_);
        if (stdout_ >= 0) ::close(stdout_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // One command through the control channel; its answer line, or null after 20 s without one.
    ordered_json call(const std::string& command, ordered_json args = ordered_json::object()) {
        const std::string line = ordered_json{{"window", "main"}, {"command", command}, {"args", args}}.dump() + "\n";
        if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string answer = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (answer.starts_with("{")) return ordered_json::parse(answer, nullptr, false);
                continue;  // a log line
            }
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const auto n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return nullptr;
            buffer_.append(chunk, std::size_t(n));
        }
        return nullptr;
    }
    // The navigation once it names `kind` (polled, bounded: the show runs as a task of its own).
    ordered_json navigation_of_kind(const std::string& kind, const std::string& batch) {
        for (int i = 0; i < 200; ++i) {
            auto answer = call("get_document_drop_window_navigation");
            const auto& value = answer.is_object() ? answer["value"] : answer;
            if (value.is_object() && value["target"]["kind"] == kind && value["target"].value("localBatchId", "") == batch)
                return value;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return nullptr;
    }
    int exit_and_wait() {
        const std::string line = "{\"exit\":0}\n";
        (void)::write(stdin_, line.data(), line.size());
        return wait_exit();
    }
    // The exit code, or -1 when the program has not ended within 30 s (or died by a signal).
    int wait_exit() {
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

lumenook_desktop_lib::document_drop::storage::FileReceipt receipt_for(const char* batch, const char* document) {
    lumenook_desktop_lib::document_drop::storage::FileReceipt r;
    r.local_batch_id = *lumenook_desktop_lib::Uuid::parse(batch);
    r.short_batch_id = "K7Q2ZP";
    r.logical_document_id = *lumenook_desktop_lib::Uuid::parse(document);
    r.stored_at = "1700000000000";
    return r;
}

}  // namespace

TEST(DocumentDropReceiptLaunch, TheProgramShowsTheCompanionOnTheReceiptOfEitherStart) {
    TempFolder dir;
    const char* first_batch = "aaaaaaaa-3333-4333-8333-000000000001";
    const char* second_batch = "aaaaaaaa-3333-4333-8333-000000000002";
    const char* document = "dddddddd-3333-4333-8333-000000000001";
    fs::create_directories(dir.path() / "drop");
    fs::create_directories(dir.path() / "elsewhere" / "sub");
    fs::create_directories(dir.path() / "install");
    std::ofstream(dir.path() / "drop" / "w2.pdf.lumenook-receipt")
        << lumenook_desktop_lib::document_drop::storage::format_receipt_text(receipt_for(first_batch, document));
    std::ofstream(dir.path() / "elsewhere" / "sub" / "1099.pdf.lumenook-receipt")
        << lumenook_desktop_lib::document_drop::storage::format_receipt_text(receipt_for(second_batch, document));

    const auto exe = lumenook_desktop_lib::test_support::install_host_alone(dir.path() / "install");
    const std::map<std::string, std::string> env{{"LOCALAPPDATA", (dir.path() / "local").string()},
                                                 {"APPDATA", (dir.path() / "roaming").string()},
                                                 {"USERPROFILE", (dir.path() / "profile").string()},
                                                 {"LUMENOOK_DESKTOP_BACKEND", "headless"}};
    ReceiptProgram first(exe, env, {(dir.path() / "drop" / "w2.pdf.lumenook-receipt").string()}, dir.path());
    ASSERT_TRUE(first.started());
    const auto shown = first.navigation_of_kind("receipt", first_batch);
    ASSERT_TRUE(shown.is_object()) << "the companion was not shown on the first start's receipt";
    EXPECT_EQ(shown["presentation"], "explicit");
    EXPECT_EQ(shown["target"]["logicalDocumentId"], document);
    const auto taken = first.call("take_initial_document_drop_receipt_target");
    EXPECT_EQ(taken["value"]["kind"], "receipt");
    EXPECT_EQ(taken["value"]["localBatchId"], first_batch);
    EXPECT_TRUE(first.call("take_initial_document_drop_receipt_target")["value"].is_null()) << "handed out once";

    {
        // A second start from another folder, with a path relative to that folder.
        ReceiptProgram second(exe, env, {"sub/1099.pdf.lumenook-receipt"}, dir.path() / "elsewhere");
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.wait_exit(), 0);
    }
    const auto again = first.navigation_of_kind("receipt", second_batch);
    ASSERT_TRUE(again.is_object()) << "the second start's receipt did not reach the companion";
    EXPECT_EQ(again["presentation"], "explicit");
    EXPECT_EQ(first.call("take_initial_document_drop_receipt_target")["value"]["localBatchId"], second_batch);
    EXPECT_TRUE(first.call("take_initial_document_drop_receipt_target")["value"].is_null());
    EXPECT_EQ(first.exit_and_wait(), 0);
}
