// The Windows process backend with real child processes (tests/windows/helper/test_child.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/windows/win_text.hpp"
#include "support/files.hpp"

#include <windows.h>

#include "under_wine.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kChild = LUMENOOK_TEST_CHILD_EXE;

lumenook::common::Clock& clock_() { return *lumenook::common::real_clock(); }

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line the child printed to `file`, waited for at most 10 s.
std::string first_line(const fs::path& file) {
    for (int i = 0; i < 1000; ++i) {
        const auto text = read_text(file);
        if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

bool ends_within(std::uint32_t pid, DWORD milliseconds) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;  // already gone
    const bool ended = WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

std::unique_ptr<ChildProcess> start(ProcessSystem& system, LaunchOptions options) {
    auto child = system.launch_held(options);
    EXPECT_TRUE(child) << child.error();
    if (!child) return nullptr;
    EXPECT_TRUE((*child)->resume());
    return std::move(*child);
}

TEST(WindowsProcess, HeldChildRunsOnlyOnResumeWithItsArgumentsEnvironmentFolderAndOutput) {
    const test_support::TempFolder folder("lumenook-process-echo");
    const auto output = folder.path() / "child.log";
    { std::ofstream(output, std::ios::binary) << "earlier line\n"; }
    SetEnvironmentVariableW(L"LUMENOOK_TEST_REMOVE", L"present");
    SetEnvironmentVariableW(L"lumenook_test_set", L"the host's");
    // An inheritable handle of the host's that the child must not get.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::wstring probe_name = L"Local\\lumenook-test-probe-" + std::to_wstring(GetCurrentProcessId());
    HANDLE probe = CreateEventW(&inherit, TRUE, FALSE, probe_name.c_str());
    ASSERT_NE(probe, nullptr);

    const std::vector<std::string> arguments = {"plain", "with space", "quote\"inside", "trailing\\", "back\\\\\"slash",
                                                "", "Ünïcödé"};
    LaunchOptions options;
    options.program = kChild;
    options.arguments = {"echo", std::to_string(reinterpret_cast<std::uintptr_t>(probe)),
                         lumenook_desktop_lib::platform::windows::narrow(probe_name)};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.working_folder = folder.path();
    options.set_environment = {{"LUMENOOK_TEST_SET", "the child's"}};
    options.remove_environment = {"lumenook_test_remove"};
    options.output_file = output;

    const auto system = make_windows_process_system();
    auto held = system->launch_held(options);
    ASSERT_TRUE(held) << held.error();
    auto& child = **held;
    EXPECT_NE(child.pid(), 0u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(child.has_exited(), false);
    EXPECT_EQ(read_text(output), "earlier line\n");  // held: nothing ran yet

    ASSERT_TRUE(child.resume());
    ASSERT_TRUE(child.wait_for_exit(clock_(), 10s));
    EXPECT_EQ(child.has_exited(), true);
    CloseHandle(probe);

    std::string expected = "earlier line\n";
    for (const auto& argument : arguments) expected += "arg:" + argument + "\n";
    expected += "set:the child's\nremoved:(unset)\nfolder:" + folder.path().string() + "\nprobe:not inherited\n";
    // A console program started by the host opens no console window of its own.
    expected += "console window:none\n";
    expected += "to stderr\n";
    auto text = read_text(output);
    std::erase(text, '\r');
    EXPECT_EQ(text, expected);
}

TEST(WindowsProcess, AMissingProgramFailsNamingTheCall) {
    LaunchOptions options;
    options.program = "Z:/nowhere/lumenook-no-such-program.exe";
    const auto child = make_windows_process_system()->launch_held(options);
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find("CreateProcessW failed: error"), std::string::npos) << child.error();
}

TEST(WindowsProcess, TheWaitIsBoundedAndTheTreeKillEndsChildAndGrandchild) {
    const test_support::TempFolder folder("lumenook-process-tree");
    const auto system = make_windows_process_system();
    auto child = start(*system, LaunchOptions{.program = kChild, .arguments = {"spawn"}, .output_file = folder.path() / "out"});
    ASSERT_TRUE(child);
    const auto grandchild = static_cast<std::uint32_t>(std::stoul(first_line(folder.path() / "out")));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(child->wait_for_exit(clock_(), 200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);

    ASSERT_TRUE(child->kill_tree());
    EXPECT_TRUE(child->wait_for_exit(clock_(), 5s));
    EXPECT_TRUE(ends_within(grandchild, 5000));
    EXPECT_TRUE(child->kill_tree());  // an ended child is no error
}

TEST(WindowsProcess, ChildrenEndWithTheHostThatStartedThem) {
    const test_support::TempFolder folder("lumenook-process-host");
    // A stand-in host starts a child through this backend; the host is then killed outright.
    const auto system = make_windows_process_system();
    auto host = start(*system, LaunchOptions{.program = kChild, .arguments = {"host"}, .output_file = folder.path() / "out"});
    ASSERT_TRUE(host);
    const auto child = static_cast<std::uint32_t>(std::stoul(first_line(folder.path() / "out")));
    EXPECT_FALSE(ends_within(child, 200));

    HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, host->pid());
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(TerminateProcess(handle, 9));
    CloseHandle(handle);
    EXPECT_TRUE(host->wait_for_exit(clock_(), 5s));
    EXPECT_TRUE(ends_within(child, 5000));
}

TEST(WindowsProcess, ProcessesOfAnEarlierRunAreListedByProgramAndKilledWithTheirTree) {
    const test_support::TempFolder folder("lumenook-process-list");
    const auto system = make_windows_process_system();
    // Started outside the backend, as a leftover of an earlier run would be.
    std::wstring line = L"\"" + kChild.wstring() + L"\" spawn";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = CreateFileW((folder.path() / "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION leftover{};
    ASSERT_TRUE(CreateProcessW(kChild.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &leftover));
    CloseHandle(out);
    CloseHandle(leftover.hThread);
    const auto grandchild = static_cast<std::uint32_t>(std::stoul(first_line(folder.path() / "out")));

    const auto listed = system->list_user_processes(kChild.filename().string());
    std::vector<std::uint32_t> pids;
    for (const auto& entry : listed) {
        pids.push_back(entry.pid);
        EXPECT_EQ(entry.program.filename(), kChild.filename());
    }
    EXPECT_NE(std::find(pids.begin(), pids.end(), leftover.dwProcessId), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), grandchild), pids.end());
    const auto listed_as = [&](std::uint32_t pid) {
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& entry) { return entry.pid == pid; });
        return found == listed.end() ? std::optional<ProcessEntry>() : *found;
    };
    const auto parent = listed_as(leftover.dwProcessId);
    const auto child = listed_as(grandchild);
    ASSERT_TRUE(parent && child);
    // Each names the process that created it, and was created no earlier than it.
    EXPECT_EQ(parent->parent_pid, GetCurrentProcessId());
    EXPECT_EQ(child->parent_pid, leftover.dwProcessId);
    ASSERT_TRUE(parent->started && child->started);
    EXPECT_LE(*parent->started, *child->started);
    EXPECT_TRUE(system->list_user_processes("lumenook-nothing-of-the-kind.exe").empty());
    // The host itself is never listed.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (const auto& entry : system->list_user_processes(fs::path(self).filename().string()))
        EXPECT_NE(entry.pid, GetCurrentProcessId());

    ASSERT_TRUE(system->kill_tree(leftover.dwProcessId));
    EXPECT_EQ(WaitForSingleObject(leftover.hProcess, 5000), WAIT_OBJECT_0);
    CloseHandle(leftover.hProcess);
    EXPECT_TRUE(ends_within(grandchild, 5000));
}

TEST(WindowsProcess, TheListenerOfALoopbackPortIsToldApart) {
    const test_support::TempFolder folder("lumenook-process-port");
    const auto system = make_windows_process_system();
    auto child = start(*system, LaunchOptions{.program = kChild, .arguments = {"listen"}, .output_file = folder.path() / "out"});
    ASSERT_TRUE(child);
    const auto port = static_cast<std::uint16_t>(std::stoul(first_line(folder.path() / "out")));

    // Never taken for the expected process when it is someone else, whether or not owners are told.
    EXPECT_EQ(system->port_listener(port, GetCurrentProcessId()), PortListener::Other);
    const auto seen_for_child = system->port_listener(port, child->pid());
    ASSERT_TRUE(child->kill_tree());
    ASSERT_TRUE(child->wait_for_exit(clock_(), 5s));
    bool released = false;
    for (int i = 0; i < 100 && !released; ++i, std::this_thread::sleep_for(20ms))
        released = system->port_listener(port, child->pid()) == PortListener::Nobody;
    EXPECT_TRUE(released);
    // Wine's TCP tables name no owning process (every listener's owner reads 0).
    if (running_under_wine()) {
        // An unknown owner counts as another process: never Expected on a guess.
        EXPECT_EQ(seen_for_child, PortListener::Other);
        GTEST_SKIP() << "the system reports no owner of a listening socket (Wine): Expected cannot be seen";
    }
    EXPECT_EQ(seen_for_child, PortListener::Expected);
}

TEST(WindowsProcess, APortAnotherProgramListensOnIsRefusedByTheBindAndFreeOnceItEnds) {
    const test_support::TempFolder folder("lumenook-process-probe");
    const auto system = make_windows_process_system();
    auto child = start(*system, LaunchOptions{.program = kChild, .arguments = {"listen"}, .output_file = folder.path() / "out"});
    ASSERT_TRUE(child);
    const auto port = static_cast<std::uint16_t>(std::stoul(first_line(folder.path() / "out")));
    const auto refused = listen_on_loopback_once(port);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("bind failed: error 10048")) << refused.error();  // WSAEADDRINUSE
    ASSERT_TRUE(child->kill_tree());
    ASSERT_TRUE(child->wait_for_exit(clock_(), 5s));
    bool free = false;
    for (int i = 0; i < 100 && !free; ++i, std::this_thread::sleep_for(20ms)) free = listen_on_loopback_once(port).has_value();
    EXPECT_TRUE(free) << "the port is free once its listener has ended";
    EXPECT_TRUE(listen_on_loopback_once(port)) << "the probe itself leaves nothing behind";
}

TEST(WindowsProcess, TheCurrentExecutableIsThisProgram) {
    const auto path = make_windows_process_system()->current_executable();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->filename(), "host_windows_tests.exe");
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
