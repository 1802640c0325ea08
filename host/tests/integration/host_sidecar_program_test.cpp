// The host program with its sidecar, both real processes, installed side by side in a temporary
// folder: the host's exit kills the sidecar, a host killed outright leaves no sidecar behind, a new
// host clears a sidecar left over from an earlier one but not another running host's, and a second
// start hands over to the running host, which brings its main window forward (and so starts the
// sidecar).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/test_processes.hpp"
#include "support/controlled_program.hpp"

extern char** environ;

namespace host_sidecar_program_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The real sidecar when it is built, else the fake.
fs::path sidecar_under_test() {
    std::error_code ec;
    return fs::exists(real_sidecar_program(), ec) ? real_sidecar_program() : fake_sidecar_program();
}

class HostProgram : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path host = folder.path() / "lumenook_desktop";
    fs::path sidecar = folder.path() / "lumenook-sidecar";
    fs::path answers = folder.path() / "answers.txt";
    lumenook::common::RealClock clock;
    pid_t pid = -1;
    int input = -1;
    std::vector<std::string> extra_environment;  // NAME=value entries for the host, which its sidecar inherits
    std::vector<std::uint32_t> strays;           // processes the test started outside any host, ended by pid

    void SetUp() override {
        install_file(LUMENOOK_DESKTOP_EXE, host);
        install_file(sidecar_under_test(), sidecar);
        fs::create_directories(folder.path() / "appdata");
    }
    void TearDown() override {
        if (input >= 0) ::close(input);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (const auto stray : strays) ::kill(static_cast<pid_t>(stray), SIGKILL);
    }

    // Each test's hosts have their own data folder (which also names the single-instance socket) and
    // log folder.
    std::vector<std::string> host_environment() const {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            if (entry.starts_with("LOCALAPPDATA=") || entry.starts_with("APPDATA=") || entry.starts_with("SIDECAR_LOG_FILE=") ||
                entry.starts_with("LUMENOOK_DESKTOP_BACKEND=") || entry.starts_with("LUMENOOK_SIMULATED_DESKTOP="))
                continue;
            env_text.emplace_back(entry);
        }
        // Driven through the control channel, whatever display the tests run under.
        env_text.push_back("LUMENOOK_DESKTOP_BACKEND=headless");
        env_text.push_back("LOCALAPPDATA=" + (folder.path() / "appdata").string());
        env_text.push_back("APPDATA=" + (folder.path() / "roaming").string());
        env_text.insert(env_text.end(), extra_environment.begin(), extra_environment.end());
        return env_text;
    }

    // Starts the host program; with `control` its standard input is a pipe and its output the answers
    // file, else both are /dev/null.
    pid_t spawn_host(std::vector<std::string> args, bool control) {
        auto env_text = host_environment();
        std::vector<char*> envp;
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), host.string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (control && ::pipe(fds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        pid_t spawned = -1;
        if (posix_spawn(&spawned, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) spawned = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[0] >= 0) {
            ::close(fds[0]);
            input = fds[1];
        }
        return spawned;
    }

    void start_host(std::vector<std::string> args = {}) {
        pid = spawn_host(std::move(args), true);
        ASSERT_GT(pid, 0);
    }

    void send(const std::string& line) {
        const auto data = line + "\n";
        ASSERT_EQ(::write(input, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }

    // The n-th answer line of the control channel (answers start with "{").
    std::optional<nlohmann::json> answer(std::size_t n) {
        std::optional<nlohmann::json> found;
        poll_until(clock, 60s, [&] {
            std::ifstream in(answers);
            std::string line;
            std::size_t seen = 0;
            while (std::getline(in, line)) {
                if (line.starts_with("{") && seen++ == n) {
                    found = nlohmann::json::parse(line, nullptr, false);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::uint32_t start_sidecar_through_host() {
        send(R"({"command":"start_sidecar"})");
        auto reply = answer(0);
        EXPECT_TRUE(reply && (*reply)["ok"] == true) << (reply ? reply->dump() : "no answer");
        if (!reply || (*reply)["ok"] != true) return 0;
        EXPECT_EQ((*reply)["value"]["running"], true);
        EXPECT_EQ((*reply)["value"]["healthy"], true);
        const auto child = (*reply)["value"]["pid"].get<std::uint32_t>();
        EXPECT_EQ(read_program(child), sidecar);
        return child;
    }

    // Another host of this installation, with data and log folders of its own below `profile`: a
    // second profile's host, which hands over to no other.
    std::unique_ptr<ControlledProgram> start_profile_host(const std::string& profile) {
        const auto home = folder.path() / profile;
        return std::make_unique<ControlledProgram>(host,
                                                   std::map<std::string, std::string>{
                                                       {"LUMENOOK_DESKTOP_BACKEND", "headless"},
                                                       {"LOCALAPPDATA", (home / "appdata").string()},
                                                       {"APPDATA", (home / "roaming").string()},
                                                       {"SIDECAR_LOG_FILE", ""},
                                                       {"LUMENOOK_SIMULATED_DESKTOP", ""},
                                                   },
                                                   std::vector<std::string>{}, folder.path());
    }

    int wait_for(pid_t& process) {
        int status = 0;
        if (!poll_until(clock, 30s, [&] { return ::waitpid(process, &status, WNOHANG) == process; })) return -1;
        process = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int wait_for_host() { return wait_for(pid); }
};

TEST_F(HostProgram, ExitKillsTheSidecar) {
    start_host();
    const auto child = start_sidecar_through_host();
    ASSERT_NE(child, 0u);
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_host(), 0);
    EXPECT_TRUE(wait_until_gone(child, clock, 15s));
}

TEST_F(HostProgram, AHostKilledOutrightLeavesNoSidecarBehind) {
    start_host();
    const auto child = start_sidecar_through_host();
    ASSERT_NE(child, 0u);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(wait_for_host(), -1);
    EXPECT_TRUE(wait_until_gone(child, clock, 15s));
}

TEST_F(HostProgram, StartUpClearsASidecarLeftFromAnEarlierRun) {
    auto processes = platform::make_posix_process_system();
    auto leftover = launch_sidecar(*processes, sidecar, free_loopback_port(), "left-over", folder.path() / "leftover.out.log",
                                   {{"SIDECAR_LOG_FILE", (folder.path() / "leftover.log").string()}});
    ASSERT_TRUE(leftover) << leftover.error();
    ASSERT_TRUE(poll_until(clock, 10s, [&] { return read_program((*leftover)->pid()) == sidecar; }));

    start_host();
    EXPECT_TRUE((*leftover)->wait_for_exit(clock, 30s));
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_host(), 0);
}

TEST_F(HostProgram, ASecondProfilesHostLeavesTheFirstHostsSidecarRunning) {
    start_host();
    const auto first = start_sidecar_through_host();
    ASSERT_NE(first, 0u);

    // The second host answers once its start-up, and with it the sweep, is over.
    const auto second = start_profile_host("second");
    ASSERT_TRUE(second->started());
    const auto started = second->call("start_sidecar");
    ASSERT_EQ(started["ok"], true) << started.dump();
    EXPECT_NE(started["value"]["pid"], first);

    EXPECT_FALSE(process_gone(first));
    send(R"({"command":"get_sidecar_status"})");
    const auto status = answer(1);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["value"]["running"], true);
    EXPECT_EQ((*status)["value"]["pid"], first);

    EXPECT_EQ(second->exit_and_wait(), 0);
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_host(), 0);
}

// A host killed outright here takes its sidecar along (the parent-death signal), so the host that
// leaves one behind is a stand-in: a shell installed under the host program's name, which arms none.
TEST_F(HostProgram, ASidecarIsLeftAloneWhileItsHostRunsAndEndedByTheNextStartOnceItsHostIsKilled) {
    const auto stand_in = folder.path() / "stand-in" / host.filename();
    fs::create_directories(stand_in.parent_path());
    install_file(fs::canonical("/bin/sh"), stand_in);
    auto processes = platform::make_posix_process_system();
    auto stand_in_host = processes->launch_held(
        {.program = stand_in,
         .arguments = {"-c", R"("$0" & wait)", sidecar.string()},
         .working_folder = folder.path(),
         .set_environment = {{"SIDECAR_PORT", std::to_string(free_loopback_port())},
                             {"SIDECAR_BIND", "127.0.0.1"},
                             {"SIDECAR_TOKEN", "stand-in"},
                             {"SIDECAR_LOG_FILE", (folder.path() / "stand-in.log").string()}},
         .output_file = folder.path() / "stand-in.out.log"});
    ASSERT_TRUE(stand_in_host && (*stand_in_host)->resume());
    std::uint32_t left = 0;
    ASSERT_TRUE(poll_until(clock, 10s, [&] {
        for (const auto& entry : processes->list_user_processes(sidecar.filename().string()))
            if (entry.program == sidecar && entry.parent_pid == (*stand_in_host)->pid()) left = entry.pid;
        return left != 0;
    }));
    strays.push_back(left);

    // While its host runs, a start of this installation's host leaves it alone.
    start_host({"--minimized"});
    send(R"({"command":"get_sidecar_status"})");
    ASSERT_TRUE(answer(0));
    EXPECT_FALSE(process_gone(left));
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_host(), 0);
    ::close(input);
    input = -1;

    // Once its host is killed it is a leftover, which the next start ends.
    ASSERT_EQ(::kill(static_cast<pid_t>((*stand_in_host)->pid()), SIGKILL), 0);
    ASSERT_TRUE((*stand_in_host)->wait_for_exit(clock, 10s));
    EXPECT_FALSE(process_gone(left));
    start_host({"--minimized"});
    EXPECT_TRUE(wait_until_gone(left, clock, 30s));
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_host(), 0);
}

TEST_F(HostProgram, ASecondStartHandsOverAndTheRunningHostComesForward) {
    // Started minimised: main is hidden and no sidecar runs.
    start_host({"--minimized"});
    send(R"({"command":"get_sidecar_status"})");
    auto before = answer(0);
    ASSERT_TRUE(before);
    EXPECT_EQ((*before)["value"]["running"], false);

    pid_t second = spawn_host({"--minimized"}, false);
    ASSERT_GT(second, 0);
    EXPECT_EQ(wait_for(second), 0);

    // The running host brought main forward, which starts the sidecar.
    std::size_t asked = 1;
    EXPECT_TRUE(poll_until(clock, 30s, [&] {
        send(R"({"command":"get_sidecar_status"})");
        auto status = answer(asked++);
        return status && (*status)["value"]["running"] == true && (*status)["value"]["healthy"] == true;
    }));
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_host(), 0);
}

// A sidecar that takes a minute to start listening: quitting the host (the tray's quit entry, or
// SIGTERM) meanwhile ends the start's health wait, so the host ends at once and takes the sidecar with it.
class HostProgramWithSlowSidecar : public HostProgram {
protected:
    void SetUp() override {
        install_file(LUMENOOK_DESKTOP_EXE, host);
        install_file(fake_sidecar_program(), sidecar);
        fs::create_directories(folder.path() / "appdata");
        ::setenv("FAKE_SIDECAR_START_DELAY_MS", "60000", 1);
    }
    void TearDown() override {
        ::unsetenv("FAKE_SIDECAR_START_DELAY_MS");
        HostProgram::TearDown();
    }
};

TEST_F(HostProgramWithSlowSidecar, QuitOrSigtermDuringTheStartEndsHostAndSidecar) {
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "quit");
        start_host();  // main is shown, so the sidecar starts in the background
        std::uint32_t child = 0;
        std::size_t asked = 0;
        ASSERT_TRUE(poll_until(clock, 30s, [&] {
            send(R"({"command":"get_sidecar_status"})");
            auto status = answer(asked++);
            if (status && (*status)["value"]["pid"].is_number()) child = (*status)["value"]["pid"].get<std::uint32_t>();
            return child != 0;
        }));
        EXPECT_EQ((*answer(asked - 1))["value"]["healthy"], false);  // still in its start
        if (by_signal) ASSERT_EQ(::kill(pid, SIGTERM), 0);
        else send(R"({"exit":0})");
        // Without the stop, the exit waits behind the 40-second health wait.
        int status = 0;
        ASSERT_TRUE(poll_until(clock, 20s, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
        pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(wait_until_gone(child, clock, 15s));
        ::close(input);
        input = -1;
    }
}

// The sidecar the host starts inherits its environment, so a host whose environment names a scenario
// of the simulated desktop asks that desktop's Drake; the check answers as the sidecar's /preflight
// does, in the front end's names.
TEST_F(HostProgram, TheDrakeCheckAnswersFromTheSimulatedDesktop) {
    if (sidecar_under_test() != real_sidecar_program()) GTEST_SKIP() << "the real sidecar is not built";
    const std::string signed_out =
        "Drake is open but signed out. Sign in to Drake \u2014 it may have signed you out on its own. If you are already "
        "signed in, a dialog is sitting over it.";
    const std::string stuck =
        "Drake is stuck \u2014 its Open/Create button is disabled, so Lumenook cannot open the return. Close Drake "
        "completely and reopen it, then start the run again. (Drake may still look normal; nothing is lost by "
        "restarting it.)";
    struct Case {
        std::string scenario;
        bool ready, drake_open, return_open, setup_available, process_running;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"readiness_not_running.json", false, false, false, false, false, "Could not find Drake Tax 2025 window"},
        {"readiness_signed_out.json", false, false, false, false, true, signed_out},
        {"readiness_main_window.json", true, true, false, true, true,
         "Drake is open on the main window. Lumenook can open or create the return when the run starts."},
        {"readiness_hung.json", false, true, false, false, true, stuck},
        {"readiness_reminders.json", true, true, true, false, true,
         "Drake is showing this return's reminders. Quik-Pass will close them and continue."},
        {"readiness_dialog.json", false, true, false, false, true,
         "Drake is showing a window (Drake 2025 Tax Security). Close it in Drake, then start the run again."},
        {"readiness_data_entry.json", true, true, true, false, true, "Drake is open with a return loaded in Data Entry"},
    };
    for (const auto& c : cases) {
        extra_environment = {"LUMENOOK_SIMULATED_DESKTOP=" + (fs::path(LUMENOOK_SOURCE_DIR) / "simulator" / "scenarios" /
                                                              c.scenario).string()};
        start_host();
        send(R"({"command":"check_drake_window"})");
        const auto reply = answer(0);
        ASSERT_TRUE(reply) << c.scenario;
        EXPECT_EQ((*reply)["ok"], true) << reply->dump();
        EXPECT_EQ((*reply)["value"], (nlohmann::json{{"ready", c.ready},
                                                     {"drakeOpen", c.drake_open},
                                                     {"returnOpen", c.return_open},
                                                     {"setupAvailable", c.setup_available},
                                                     {"processRunning", c.process_running},
                                                     {"message", c.message}}))
            << c.scenario;
        send(R"({"exit":0})");
        EXPECT_EQ(wait_for_host(), 0) << c.scenario;
    }
}

}  // namespace host_sidecar_program_test
