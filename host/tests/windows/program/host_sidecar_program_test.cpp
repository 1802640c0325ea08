// lumenook_desktop.exe with lumenook-sidecar.exe, both real Windows processes, installed side by side in
// a temporary folder and driven through the host's control channel: the host starts the sidecar from
// its own folder and reports it running, the host's end (asked for, or TerminateProcess) leaves no
// sidecar behind, a new host clears a sidecar left from an earlier run but not another profile's
// running host's, a second start hands over to the running host and ends with 0, and a process other
// than the sidecar on the port is sent nothing.
// Both programs carry their application manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "commands/sidecar_health_wait.hpp"
#include "platform/process.hpp"
#include "sidecar.hpp"
#include "support/files.hpp"
#include "support/impostor.hpp"
#include "support/processes.hpp"

// After the support headers: httplib (through impostor.hpp) brings the socket headers, which must
// precede <windows.h>.
#include <windows.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/win_text.hpp"
#include "windows/under_wine.hpp"

namespace lumenook_desktop_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::LaunchOptions;
using platform::windows::Handle;
using platform::windows::last_call_failed;
using test_support::poll_until;
using test_support::TempFolder;

const fs::path kBuiltHost = LUMENOOK_DESKTOP_EXE;
const fs::path kBuiltSidecar = LUMENOOK_SIDECAR_EXE;

// The host cannot tell its sidecar from another process on the port without the listener's owner.
constexpr const char* kNoListenerOwner =
    "GetExtendedTcpTable names no owner of a listening socket under Wine (dwOwningPid is 0), so the host "
    "takes its sidecar for another process on the port and sends it neither health check nor handshake";

tl::expected<Handle, std::string> open_process(std::uint32_t pid) {
    Handle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process) return tl::unexpected(last_call_failed("OpenProcess"));
    return process;
}

tl::expected<DWORD, std::string> exit_code_of(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return tl::unexpected(last_call_failed("GetExitCodeProcess"));
    return code;
}

// A launch whose child reads `input` as its standard input: the seam gives a child the standard input
// of the program that starts it, so this program's is `input` for the length of the launch.
tl::expected<std::unique_ptr<ChildProcess>, std::string> launch_reading(platform::ProcessSystem& processes,
                                                                        const LaunchOptions& options, HANDLE input) {
    const HANDLE own = GetStdHandle(STD_INPUT_HANDLE);
    if (!SetStdHandle(STD_INPUT_HANDLE, input)) return tl::unexpected(last_call_failed("SetStdHandle"));
    auto child = processes.launch_held(options);
    SetStdHandle(STD_INPUT_HANDLE, own);
    return child;
}

// A host program the test started, with a handle of the test's own for its exit code.
struct StartedHost {
    std::unique_ptr<ChildProcess> child;
    Handle process;
};

class HostProgram : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path host = folder.path() / kBuiltHost.filename();
    fs::path sidecar = folder.path() / kBuiltSidecar.filename();
    fs::path answers;  // the driven host's output
    std::shared_ptr<platform::ProcessSystem> processes = platform::make_windows_process_system();
    lumenook::common::RealClock clock;
    StartedHost running;  // the host driven through its control channel
    Handle input;         // the channel's end the test writes to
    std::size_t answered = 0;
    int hosts_started = 0;

    void SetUp() override {
        test_support::install_file(kBuiltHost, host);
        test_support::install_file(kBuiltSidecar, sidecar);
    }
    void TearDown() override {
        input.reset();
        // The job the seam put the host in holds the host's own job, and so its sidecar: all go.
        if (running.child && running.child->kill_tree()) (void)running.child->wait_for_exit(clock, 10s);
    }

    // A host let go, its output appended to `output` and its standard input `input_end` (this
    // program's own when null). Each test's hosts have their own data folder (which also names the
    // single-instance mutex and pipe) and log folder, below `profile` when given (another profile's
    // host, which hands over to no other).
    tl::expected<StartedHost, std::string> launch_host(std::vector<std::string> args, const fs::path& output,
                                                       HANDLE input_end = nullptr, const fs::path& profile = {}) {
        const auto home = profile.empty() ? folder.path() : profile;
        const LaunchOptions options{.program = host,
                                    .arguments = std::move(args),
                                    .working_folder = folder.path(),
                                    .set_environment = {{"LUMENOOK_DESKTOP_BACKEND", "headless"},
                                                        {"LOCALAPPDATA", (home / "appdata").string()},
                                                        {"APPDATA", (home / "roaming").string()}},
                                    .remove_environment = {"SIDECAR_LOG_FILE", "LUMENOOK_SIMULATED_DESKTOP"},
                                    .output_file = output};
        auto child = input_end ? launch_reading(*processes, options, input_end) : processes->launch_held(options);
        if (!child) return tl::unexpected(child.error());
        auto process = open_process((*child)->pid());  // still held, so the pid is the child's
        if (!process) return tl::unexpected(process.error());
        if (auto resumed = (*child)->resume(); !resumed) return tl::unexpected(resumed.error());
        return StartedHost{std::move(*child), std::move(*process)};
    }

    // Starts the driven host; its standard input is a pipe, its output a file of its own.
    void start_host(std::vector<std::string> args = {}) {
        answers = folder.path() / ("host-" + std::to_string(++hosts_started) + ".txt");
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0)) << last_call_failed("CreatePipe");
        const Handle reading(read_end);  // the host holds its own copy
        input.reset(write_end);
        answered = 0;
        auto started = launch_host(std::move(args), answers, reading.get());
        ASSERT_TRUE(started) << started.error();
        running = std::move(*started);
    }

    void send(const std::string& line) {
        const auto data = line + "\n";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(input.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr))
            << last_call_failed("WriteFile");
        ASSERT_EQ(written, data.size());
    }

    // The next answer line of the control channel (answers start with "{").
    std::optional<nlohmann::json> next_answer() {
        std::optional<nlohmann::json> found;
        poll_until(clock, 30s, [&] {
            std::ifstream in(answers);
            std::string line;
            std::size_t seen = 0;
            while (std::getline(in, line)) {
                if (line.starts_with("{") && seen++ == answered) {
                    found = nlohmann::json::parse(line, nullptr, false);
                    return true;
                }
            }
            return false;
        });
        if (found) ++answered;
        return found;
    }

    std::optional<nlohmann::json> call(const std::string& command) {
        send(R"({"command":")" + command + R"("})");
        return next_answer();
    }

    // The host's sidecar status once it reports a sidecar process (its start has begun).
    std::optional<nlohmann::json> status_once_started() {
        std::optional<nlohmann::json> status;
        const bool started = poll_until(clock, 30s, [&] {
            status = call("get_sidecar_status");
            return status && (*status)["value"]["pid"].is_number();
        });
        return started ? status : std::nullopt;
    }

    // The processes running this installation's sidecar program.
    std::vector<std::uint32_t> installed_sidecars() {
        std::vector<std::uint32_t> pids;
        for (const auto& entry : processes->list_user_processes(sidecar.filename().string()))
            if (entry.program.lexically_normal() == sidecar.lexically_normal()) pids.push_back(entry.pid);
        return pids;
    }

    // Whether the processes running this installation's sidecar come to be `pids` within 15 s: the
    // system lists a process by its program once it has started running it.
    bool installed_sidecars_become(const std::vector<std::uint32_t>& pids) {
        return poll_until(clock, 15s, [&] { return installed_sidecars() == pids; });
    }

    // The host's exit code once it ended within 30 s.
    std::optional<DWORD> wait_for_end(StartedHost& started) {
        if (!started.child->wait_for_exit(clock, 30s)) return std::nullopt;
        auto code = exit_code_of(started.process.get());
        EXPECT_TRUE(code) << code.error();
        return code ? std::optional<DWORD>(*code) : std::nullopt;
    }

    // The installed sidecar started by the test itself, as a host of an earlier run would have left it.
    std::unique_ptr<ChildProcess> start_sidecar_directly(const std::string& token) {
        auto child = test_support::launch_sidecar(*processes, sidecar, 0, token, folder.path() / "direct.out.log",
                                                  {{"SIDECAR_LOG_FILE", (folder.path() / "direct.log").string()}});
        EXPECT_TRUE(child) << child.error();
        return child ? std::move(*child) : nullptr;
    }

    std::string host_output() const { return test_support::read_file(answers); }
};

// The application manifest each program carries as its resource 1: empty when there is none.
std::string manifest_of(const fs::path& program) {
    HMODULE image = LoadLibraryExW(program.wstring().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) return {};
    std::string text;
    if (HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const DWORD size = SizeofResource(image, found);
        if (HGLOBAL loaded = LoadResource(image, found))
            if (const void* bytes = LockResource(loaded)) text.assign(static_cast<const char*>(bytes), size);
    }
    FreeLibrary(image);
    return text;
}

// Both programs start as the user who started them, declare Windows 10 and 11, are aware of each
// monitor's own scaling (so the screen points UI Automation and the window functions answer are real
// pixels) and take paths past MAX_PATH.
TEST(ProgramManifest, BothProgramsCarryTheirManifest) {
    for (const auto& [program, name] : {std::pair{kBuiltHost, "Lumenook.Desktop"},
                                        std::pair{kBuiltSidecar, "Lumenook.Desktop.Sidecar"}}) {
        SCOPED_TRACE(program.string());
        const auto manifest = manifest_of(program);
        ASSERT_FALSE(manifest.empty());
        EXPECT_THAT(manifest, ::testing::HasSubstr(std::string("name=\"") + name + "\""));
        EXPECT_THAT(manifest, ::testing::HasSubstr(R"(level="asInvoker")"));
        EXPECT_THAT(manifest, ::testing::HasSubstr("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));
        EXPECT_THAT(manifest, ::testing::HasSubstr(">PerMonitorV2, PerMonitor</dpiAwareness>"));
        EXPECT_THAT(manifest, ::testing::HasSubstr(">true/pm</dpiAware>"));
        EXPECT_THAT(manifest, ::testing::HasSubstr(">true</longPathAware>"));
    }
}

TEST_F(HostProgram, StartsItsSidecarFromItsOwnFolderAndReportsItRunning) {
    start_host();  // main is shown, so the sidecar starts at once
    const auto status = status_once_started();
    ASSERT_TRUE(status) << host_output();
    const auto pid = (*status)["value"]["pid"].get<std::uint32_t>();
    EXPECT_EQ((*status)["value"]["running"], true);
    EXPECT_TRUE(installed_sidecars_become({pid}));

    // It serves the port the host chose, and answers nobody who lacks the token.
    const auto port = (*status)["value"]["port"].get<std::uint16_t>();
    const auto http = lumenook::common::make_http_client();
    lumenook::common::HttpRequest health;
    health.url = sidecar::sidecar_url(port, "/health");
    health.connect_timeout = health.timeout = 2s;
    std::optional<int> answer;
    EXPECT_TRUE(poll_until(clock, 10s, [&] {
        auto response = http->send(health);
        if (response) answer = response->status;
        return response.has_value();
    }));
    EXPECT_EQ(answer, 401);

    if (running_under_wine()) GTEST_SKIP() << kNoListenerOwner;
    // The start's health wait and handshake passed: the same process, healthy.
    const auto ready = call("start_sidecar");
    ASSERT_TRUE(ready && (*ready)["ok"] == true) << (ready ? ready->dump() : host_output());
    EXPECT_EQ((*ready)["value"]["running"], true);
    EXPECT_EQ((*ready)["value"]["healthy"], true);
    EXPECT_EQ((*ready)["value"]["pid"], pid);
    const auto after = call("get_sidecar_status");
    ASSERT_TRUE(after) << host_output();
    EXPECT_EQ((*after)["value"]["healthy"], true);
}

TEST_F(HostProgram, TheHostsEndAskedForOrOutrightLeavesNoSidecarBehind) {
    struct Case {
        const char* end;
        bool asked;  // the exit command, else TerminateProcess
        DWORD exit_code;
    };
    for (const auto& c : {Case{"the exit command", true, 0}, Case{"TerminateProcess", false, 9}}) {
        SCOPED_TRACE(c.end);
        start_host();
        const auto status = status_once_started();
        ASSERT_TRUE(status) << host_output();
        ASSERT_TRUE(installed_sidecars_become({(*status)["value"]["pid"].get<std::uint32_t>()})) << host_output();

        if (c.asked) send(R"({"exit":0})");
        else ASSERT_TRUE(TerminateProcess(running.process.get(), c.exit_code)) << last_call_failed("TerminateProcess");
        EXPECT_EQ(wait_for_end(running), c.exit_code);
        EXPECT_TRUE(installed_sidecars_become({}));
        running = {};
    }
}

TEST_F(HostProgram, StartUpClearsASidecarLeftFromAnEarlierRun) {
    const auto leftover = start_sidecar_directly("left-over");
    ASSERT_TRUE(leftover);
    ASSERT_TRUE(installed_sidecars_become({leftover->pid()}));

    start_host({"--minimized"});  // no sidecar of its own: only the sweep at start-up ends the leftover
    EXPECT_TRUE(leftover->wait_for_exit(clock, 30s)) << host_output();
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_end(running), 0u);
}

TEST_F(HostProgram, ASecondProfilesHostLeavesTheFirstHostsSidecarRunning) {
    start_host();  // main is shown, so the sidecar starts at once
    const auto status = status_once_started();
    ASSERT_TRUE(status) << host_output();
    const auto first = (*status)["value"]["pid"].get<std::uint32_t>();
    ASSERT_TRUE(installed_sidecars_become({first})) << host_output();

    // The second host's start-up, and the sweep in it, is over once it logs that its setup is complete.
    const auto second_output = folder.path() / "second.txt";
    auto second = launch_host({"--minimized"}, second_output, nullptr, folder.path() / "second");
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(poll_until(clock, 30s, [&] {
        return test_support::read_file(second_output).find("App setup complete") != std::string::npos;
    })) << test_support::read_file(second_output);
    EXPECT_THAT(test_support::read_file(second_output),
                ::testing::HasSubstr("sweep_orphaned_sidecars: no leftover sidecar to clear"));
    EXPECT_EQ(installed_sidecars(), std::vector<std::uint32_t>{first}) << host_output();

    if (second->child->kill_tree()) (void)second->child->wait_for_exit(clock, 10s);
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_end(running), 0u);
}

TEST_F(HostProgram, ASecondStartHandsOverAndEndsWithZeroAndTheRunningHostComesForward) {
    // Started minimised: main is hidden and no sidecar runs.
    start_host({"--minimized"});
    const auto before = call("get_sidecar_status");
    ASSERT_TRUE(before) << host_output();
    EXPECT_EQ((*before)["value"]["running"], false);

    auto second = launch_host({"--minimized"}, folder.path() / "second.txt");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(wait_for_end(*second), 0u) << test_support::read_file(folder.path() / "second.txt");

    // The running host brought main forward, which starts the sidecar.
    EXPECT_TRUE(status_once_started()) << host_output();
    send(R"({"exit":0})");
    EXPECT_EQ(wait_for_end(running), 0u);
}

TEST_F(HostProgram, AnImpostorOnThePortIsSentNothing) {
    // The impostor holds a port; the sidecar runs elsewhere.
    const auto child = start_sidecar_directly("secret");
    ASSERT_TRUE(child);
    const test_support::Impostor impostor;
    ASSERT_GT(impostor.port(), 0);
    const auto http = lumenook::common::make_http_client();
    test_support::expect_token_kept_from(impostor, *http, *processes, child->pid());

    (void)child->kill_tree();
    (void)child->wait_for_exit(clock, 10s);
}

}  // namespace
}  // namespace lumenook_desktop_lib
