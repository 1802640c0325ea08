// Runs the lumenook_desktop program itself (headless) and checks its log files and exit code.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "headless_host_program.hpp"
#include "support/controlled_program.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/test_processes.hpp"


namespace {

namespace fs = std::filesystem;

using lumenook_desktop_lib::test_support::read_file;
using lumenook_desktop_lib::test_support::TempFolder;

// Log lines reach the file through its writer thread; poll until the line is there (bounded).
void wait_for_text(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 3000 && read_file(file).find(text) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The program with a pipe on its standard input; ended by pid if a test leaves it running.
class Program {
public:
    Program(const std::map<std::string, std::optional<std::string>>& env_changes, std::vector<std::string> args = {}) {
        auto env_strings = lumenook_desktop_lib::test_support::environment_with(env_changes);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);

        args.insert(args.begin(), lumenook_desktop_lib::test_support::install_host_alone(install_.path()).string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        stdin_ = fds[1];
    }
    ~Program() {
        close_stdin();
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void send(const std::string& line) {
        const std::string data = line + "\n";
        ASSERT_EQ(::write(stdin_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }
    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    // The exit code, or -1 when the program has not ended within the bound (or died by a signal).
    int wait(std::chrono::seconds bound = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    TempFolder install_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool exited_ = false;
};

const std::regex kLine(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z ( INFO| WARN|DEBUG|ERROR|TRACE) \S+: .*$)");

TEST(Program, WritesTheHostLogAndExitsWithZeroOnRequest) {
    TempFolder dir;
    Program program({{"LOCALAPPDATA", dir.path().string()},
                     {"APPDATA", (dir.path() / "roaming").string()},
                     {"LUMENOOK_DESKTOP_CHANNEL", std::nullopt},
                     {"NO_COLOR", "1"}});
    ASSERT_TRUE(program.started());
    program.send(R"({"window":"main","command":"log_frontend","args":{"level":"debug","scope":"boot","message":"page up"}})");
    program.send(R"({"exit":0})");
    EXPECT_EQ(program.wait(), 0);

    const auto logs = dir.path() / "Lumenook Desktop" / "logs";
    const auto host = read_file(logs / "lumenook-desktop-host-prod.log");
    std::istringstream lines(host);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, kLine)) << line;
        all.push_back(line);
    }
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.front().find("  INFO lumenook_desktop_lib: Lumenook Desktop starting"), std::string::npos) << all.front();
    EXPECT_NE(host.find("App setup complete"), std::string::npos);
    EXPECT_EQ(host.find("page up"), std::string::npos);
    EXPECT_NE(read_file(logs / "lumenook-desktop-frontend-prod.log").find("DEBUG frontend: [boot] page up"),
              std::string::npos);
}

TEST(Program, ChannelNamesTheFilesAndEndOfInputOrSigtermEndsIt) {
    TempFolder dir;
    {
        Program program({{"LOCALAPPDATA", dir.path().string()}, {"APPDATA", (dir.path() / "roaming").string()},
                         {"LUMENOOK_DESKTOP_CHANNEL", "dev"}});
        ASSERT_TRUE(program.started());
        program.close_stdin();
        EXPECT_EQ(program.wait(), 0);
    }
    EXPECT_NE(read_file(dir.path() / "Lumenook Desktop" / "logs" / "lumenook-desktop-host-local.log")
                  .find("Lumenook Desktop starting"),
              std::string::npos);
    {
        Program program({{"LOCALAPPDATA", dir.path().string()}, {"APPDATA", (dir.path() / "roaming").string()}},
                        {"--minimized"});
        ASSERT_TRUE(program.started());
        // Wait until set-up has finished before signalling.
        const auto log = dir.path() / "Lumenook Desktop" / "logs" / "lumenook-desktop-host-prod.log";
        wait_for_text(log, "App setup complete");
        ::kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.wait(), 0);
        EXPECT_NE(read_file(log).find("App setup: started minimized to tray"), std::string::npos);
    }
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(Program, SecondStartHandsOverAndEndsWithZero) {
    TempFolder dir;
    const std::map<std::string, std::optional<std::string>> env{{"LOCALAPPDATA", dir.path().string()},
                                                                {"APPDATA", (dir.path() / "roaming").string()}};
    const auto log = dir.path() / "Lumenook Desktop" / "logs" / "lumenook-desktop-host-prod.log";
    Program first(env);
    ASSERT_TRUE(first.started());
    wait_for_text(log, "App setup complete");
    {
        Program second(env, {"--minimized"});
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.wait(), 0);
    }
    const auto text = read_file(log);
    EXPECT_EQ(count_of(text, "Lumenook Desktop starting"), 2u);  // both started logging
    EXPECT_EQ(count_of(text, "App setup complete"), 1u);         // only the first ran its set-up
    first.send(R"({"exit":0})");
    EXPECT_EQ(first.wait(), 0);
}

TEST(Program, WithoutLocalAppDataOnlyTheConsoleLogs) {
    TempFolder dir;
    Program program({{"LOCALAPPDATA", std::nullopt}, {"APPDATA", (dir.path() / "roaming").string()},
                     {"HOME", dir.path().string()}});
    ASSERT_TRUE(program.started());
    program.send(R"({"exit":0})");
    EXPECT_EQ(program.wait(), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "Lumenook Desktop"));
}

// Standard output is the control channel's: while the host logs from its own threads (a sidecar
// starting, stopping and reporting; the page's log lines), every line there is a whole JSON reply.
TEST(Program, StandardOutputCarriesOnlyReplies) {
    namespace support = lumenook_desktop_lib::test_support;
    TempFolder home;
    const auto exe = support::install_headless_host(home.path());
    support::install_file(support::fake_sidecar_program(), exe.parent_path() / "lumenook-sidecar");
    auto host = support::start_headless_host(exe, home.path(), "http://127.0.0.1:9");
    ASSERT_TRUE(host->started());
    const nlohmann::ordered_json page_line{{"level", "info"}, {"scope", "boot"}, {"message", "page up"}};
    int started = 0;
    for (int i = 0; i < 200; ++i) {
        const char* command = i % 20 == 0 ? "start_sidecar" : i % 20 == 10 ? "stop_sidecar" : i % 2 ? "log_frontend" : "get_auth_state";
        const auto answer = host->call(command, i % 2 ? page_line : nlohmann::ordered_json::object());
        ASSERT_TRUE(answer.is_object() && answer.contains("ok")) << "call " << i << " (" << command << "): " << answer.dump();
        if (i % 20 == 0 && answer["ok"] == true) ++started;
    }
    EXPECT_EQ(started, 10) << "the sidecar did not start every time";
    EXPECT_EQ(host->exit_and_wait(), 0);
    EXPECT_EQ(host->unread_output(), "");
}

}  // namespace
