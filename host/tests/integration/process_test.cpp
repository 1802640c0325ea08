// The posix process seam against real processes: held launch, environment and output, tree kill,
// listing by program name, the owner of a listening port, and the child ending with its host.
#include "platform/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <common/random.hpp>

#include "../support/test_processes.hpp"

namespace platform = lumenook_desktop_lib::platform;
using lumenook::common::RealClock;
using namespace std::chrono_literals;
using namespace lumenook_desktop_lib::test_support;

namespace {

// When the test binary is started with this variable set it becomes a stand-in host: it launches a
// long sleep through the seam, prints the child's pid and waits to be killed.
const bool kHelperMode = [] {
    if (std::getenv("LUMENOOK_PROCESS_TEST_HOST") == nullptr) return false;
    auto processes = platform::make_posix_process_system();
    auto child = processes->launch_held({.program = "/bin/sleep", .arguments = {"1000"}, .working_folder = "/"});
    if (!child || !(*child)->resume()) std::_Exit(1);
    std::printf("%u\n", (*child)->pid());
    std::fflush(stdout);
    while (true) ::pause();
}();


class ProcessSeam : public ::testing::Test {
protected:
    std::shared_ptr<platform::ProcessSystem> processes = platform::make_posix_process_system();
    TempFolder folder;
    RealClock clock;
};

TEST_F(ProcessSeam, HeldChildRunsOnlyAfterResumeWithItsEnvironmentFolderAndOutput) {
    ::setenv("LUMENOOK_TEST_KEEP", "kept", 1);
    ::setenv("LUMENOOK_TEST_DROP", "dropped", 1);
    ::setenv("LUMENOOK_TEST_SET", "host value", 1);
    const auto out = folder.path() / "out.log";
    {
        std::ofstream(out) << "earlier line\n";
    }
    auto child = processes->launch_held({
        .program = "/bin/sh",
        .arguments = {"-c", "echo \"$LUMENOOK_TEST_KEEP|${LUMENOOK_TEST_DROP-unset}|$LUMENOOK_TEST_SET|$(pwd)\"; echo to-stderr >&2"},
        .working_folder = folder.path(),
        .set_environment = {{"LUMENOOK_TEST_SET", "child value"}},
        .remove_environment = {"LUMENOOK_TEST_DROP"},
        .output_file = out,
    });
    ASSERT_TRUE(child) << child.error();
    // Held: the child has not started the program yet.
    EXPECT_NE(read_program((*child)->pid()), std::filesystem::path("/bin/sh"));
    EXPECT_EQ(read_file(out), "earlier line\n");

    ASSERT_TRUE((*child)->resume());
    ASSERT_TRUE((*child)->wait_for_exit(clock, 10s));
    EXPECT_EQ(read_file(out), "earlier line\nkept|unset|child value|" + std::filesystem::canonical(folder.path()).string() +
                                  "\nto-stderr\n");
}

TEST_F(ProcessSeam, OutputIsDiscardedWithoutAFile) {
    auto child = processes->launch_held({.program = "/bin/echo", .arguments = {"nowhere"}, .working_folder = "/"});
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->resume());
    EXPECT_TRUE((*child)->wait_for_exit(clock, 10s));
}

TEST_F(ProcessSeam, ResumeReportsAProgramThatCannotStart) {
    struct Case {
        std::filesystem::path program;
        std::filesystem::path folder;
        std::string error;
    };
    const Case cases[] = {
        {folder.path() / "missing-program", "/", "No such file or directory"},
        {"/bin/true", folder.path() / "missing-folder", "No such file or directory"},
        {folder.path(), "/", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        auto child = processes->launch_held({.program = c.program, .working_folder = c.folder});
        ASSERT_TRUE(child);
        auto resumed = (*child)->resume();
        ASSERT_FALSE(resumed);
        EXPECT_EQ(resumed.error(), c.error);
        EXPECT_EQ((*child)->has_exited(), true);
    }
}

TEST_F(ProcessSeam, DroppingAHeldChildEndsIt) {
    std::uint32_t pid = 0;
    {
        auto child = processes->launch_held({.program = "/bin/sleep", .arguments = {"1000"}, .working_folder = "/"});
        ASSERT_TRUE(child);
        pid = (*child)->pid();
    }
    EXPECT_TRUE(wait_until_gone(pid, clock, 10s));
}

TEST_F(ProcessSeam, KillTreeEndsTheChildAndWhatItStarted) {
    const auto pid_file = folder.path() / "grandchild.pid";
    auto child = processes->launch_held({
        .program = "/bin/sh",
        .arguments = {"-c", "sleep 1000 & echo $! > '" + pid_file.string() + "'; wait"},
        .working_folder = "/",
    });
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->resume());
    std::uint32_t grandchild = 0;
    ASSERT_TRUE(poll_until(clock, 10s, [&] {
        std::ifstream in(pid_file);
        return static_cast<bool>(in >> grandchild) && grandchild != 0;
    }));
    EXPECT_TRUE((*child)->kill_tree());
    EXPECT_TRUE((*child)->wait_for_exit(clock, 10s));
    EXPECT_TRUE(wait_until_gone(grandchild, clock, 10s));
    // Killing an ended child again is harmless.
    EXPECT_TRUE((*child)->kill_tree());
}

TEST_F(ProcessSeam, ListsTheUsersProcessesByProgramNameAndKillsThemByPid) {
    // A uniquely named copy, so that nothing else on the machine matches.
    const auto name = "lumenook-test-" + lumenook::common::random_hex(4);
    const auto program = folder.path() / name;
    std::filesystem::copy_file("/bin/sleep", program);
    auto child = processes->launch_held({.program = program, .arguments = {"1000"}, .working_folder = "/"});
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->resume());
    ASSERT_TRUE(poll_until(clock, 10s, [&] { return !processes->list_user_processes(name).empty(); }));
    const auto found = processes->list_user_processes(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, (*child)->pid());
    EXPECT_EQ(found[0].program, program);
    EXPECT_TRUE(processes->list_user_processes("lumenook-no-such-program").empty());

    EXPECT_TRUE(processes->kill_tree(found[0].pid));
    EXPECT_TRUE((*child)->wait_for_exit(clock, 10s));
}

TEST_F(ProcessSeam, TellsWhoListensOnALoopbackPort) {
    httplib::Server impostor;
    const int impostor_port = impostor.bind_to_any_port("127.0.0.1");
    ASSERT_GT(impostor_port, 0);
    std::thread serving([&] { impostor.listen_after_bind(); });

    const auto port = free_loopback_port();
    auto child = launch_fake_sidecar(*processes, port, "t0k3n", folder.path() / "out.log");
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(poll_until(clock, 10s, [&] {
        return processes->port_listener(port, (*child)->pid()) != platform::PortListener::Nobody;
    }));

    EXPECT_EQ(processes->port_listener(port, (*child)->pid()), platform::PortListener::Expected);
    EXPECT_EQ(processes->port_listener(static_cast<std::uint16_t>(impostor_port), (*child)->pid()),
              platform::PortListener::Other);
    EXPECT_EQ(processes->port_listener(free_loopback_port(), (*child)->pid()), platform::PortListener::Nobody);

    (*child)->kill_tree();
    (*child)->wait_for_exit(clock, 10s);
    impostor.stop();
    serving.join();
}

TEST_F(ProcessSeam, ChildEndsWhenItsHostIsKilled) {
    auto host = processes->launch_held({
        .program = *processes->current_executable(),
        .working_folder = "/",
        .set_environment = {{"LUMENOOK_PROCESS_TEST_HOST", "1"}},
        .output_file = folder.path() / "host.out",
    });
    ASSERT_TRUE(host);
    ASSERT_TRUE((*host)->resume());
    std::uint32_t sleeper = 0;
    ASSERT_TRUE(poll_until(clock, 10s, [&] {
        std::ifstream in(folder.path() / "host.out");
        return static_cast<bool>(in >> sleeper) && sleeper != 0;
    }));
    ASSERT_FALSE(wait_until_gone(sleeper, clock, 0s));

    ::kill(static_cast<pid_t>((*host)->pid()), SIGKILL);
    EXPECT_TRUE((*host)->wait_for_exit(clock, 10s));
    EXPECT_TRUE(wait_until_gone(sleeper, clock, 10s));
}

}  // namespace
