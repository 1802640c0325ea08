// The process seam's promises, stated once and run against every backend on real processes: held
// launch, environment and output, tree kill, listing by program name, the owner of a listening port,
// and the child ending with its host. The posix backend runs here; the job-object backend joins the
// list on Windows.
#include "platform/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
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

struct PosixProcesses {
    static constexpr const char* kName = "Posix";
    static std::shared_ptr<platform::ProcessSystem> make() { return platform::make_posix_process_system(); }
};

// When the test binary is started with this variable set to a backend's name it becomes a stand-in
// host: it launches a long sleep through that backend, prints the child's pid and waits to be killed.
const bool kHelperMode = [] {
    const char* backend = std::getenv("LUMENOOK_PROCESS_TEST_HOST");
    if (backend == nullptr) return false;
    if (std::string_view(backend) != PosixProcesses::kName) std::_Exit(2);
    auto processes = PosixProcesses::make();
    auto child = processes->launch_held({.program = "/bin/sleep", .arguments = {"1000"}, .working_folder = "/"});
    if (!child || !(*child)->resume()) std::_Exit(1);
    std::printf("%u\n", (*child)->pid());
    std::fflush(stdout);
    while (true) ::pause();
}();


template <class Backend>
class ProcessContract : public ::testing::Test {
protected:
    std::shared_ptr<platform::ProcessSystem> processes = Backend::make();
    TempFolder folder;
    RealClock clock;
};

struct BackendNames {
    template <class Backend>
    static std::string GetName(int) {
        return Backend::kName;
    }
};
using Backends = ::testing::Types<PosixProcesses>;
TYPED_TEST_SUITE(ProcessContract, Backends, BackendNames);

TYPED_TEST(ProcessContract, HeldChildRunsOnlyAfterResumeWithItsEnvironmentFolderAndOutput) {
    ::setenv("LUMENOOK_TEST_KEEP", "kept", 1);
    ::setenv("LUMENOOK_TEST_DROP", "dropped", 1);
    ::setenv("LUMENOOK_TEST_SET", "host value", 1);
    const auto out = this->folder.path() / "out.log";
    {
        std::ofstream(out) << "earlier line\n";
    }
    auto child = this->processes->launch_held({
        .program = "/bin/sh",
        .arguments = {"-c", "echo \"$LUMENOOK_TEST_KEEP|${LUMENOOK_TEST_DROP-unset}|$LUMENOOK_TEST_SET|$(pwd)\"; echo to-stderr >&2"},
        .working_folder = this->folder.path(),
        .set_environment = {{"LUMENOOK_TEST_SET", "child value"}},
        .remove_environment = {"LUMENOOK_TEST_DROP"},
        .output_file = out,
    });
    ASSERT_TRUE(child) << child.error();
    // Held: the child has not started the program yet.
    EXPECT_NE(read_program((*child)->pid()), std::filesystem::path("/bin/sh"));
    EXPECT_EQ(read_file(out), "earlier line\n");

    ASSERT_TRUE((*child)->resume());
    ASSERT_TRUE((*child)->wait_for_exit(this->clock, 10s));
    EXPECT_EQ(read_file(out), "earlier line\nkept|unset|child value|" +
                                  std::filesystem::canonical(this->folder.path()).string() +
                                  "\nto-stderr\n");
}

TYPED_TEST(ProcessContract, OutputIsDiscardedWithoutAFile) {
    auto child =
        this->processes->launch_held({.program = "/bin/echo", .arguments = {"nowhere"}, .working_folder = "/"});
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->resume());
    EXPECT_TRUE((*child)->wait_for_exit(this->clock, 10s));
}

TYPED_TEST(ProcessContract, ResumeReportsAProgramThatCannotStart) {
    struct Case {
        std::filesystem::path program;
        std::filesystem::path folder;
        std::string error;
    };
    const Case cases[] = {
        {this->folder.path() / "missing-program", "/", "No such file or directory"},
        {"/bin/true", this->folder.path() / "missing-folder", "No such file or directory"},
        {this->folder.path(), "/", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        auto child = this->processes->launch_held({.program = c.program, .working_folder = c.folder});
        ASSERT_TRUE(child);
        auto resumed = (*child)->resume();
        ASSERT_FALSE(resumed);
        EXPECT_EQ(resumed.error(), c.error);
        EXPECT_EQ((*child)->has_exited(), true);
    }
}

TYPED_TEST(ProcessContract, DroppingAHeldChildEndsIt) {
    std::uint32_t pid = 0;
    {
        auto child =
            this->processes->launch_held({.program = "/bin/sleep", .arguments = {"1000"}, .working_folder = "/"});
        ASSERT_TRUE(child);
        pid = (*child)->pid();
    }
    EXPECT_TRUE(wait_until_gone(pid, this->clock, 10s));
}

TYPED_TEST(ProcessContract, KillTreeEndsTheChildAndWhatItStarted) {
    const auto pid_file = this->folder.path() / "grandchild.pid";
    auto child = this->processes->launch_held({
        .program = "/bin/sh",
        .arguments = {"-c", "sleep 1000 & echo $! > '" + pid_file.string() + "'; wait"},
        .working_folder = "/",
    });
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->resume());
    std::uint32_t grandchild = 0;
    ASSERT_TRUE(poll_until(this->clock, 10s, [&] {
        std::ifstream in(pid_file);
        return static_cast<bool>(in >> grandchild) && grandchild != 0;
    }));
    EXPECT_TRUE((*child)->kill_tree());
    EXPECT_TRUE((*child)->wait_for_exit(this->clock, 10s));
    EXPECT_TRUE(wait_until_gone(grandchild, this->clock, 10s));
    // Killing an ended child again is harmless.
    EXPECT_TRUE((*child)->kill_tree());
}

TYPED_TEST(ProcessContract, ListsTheUsersProcessesByProgramNameAndKillsThemByPid) {
    // A uniquely named copy, so that nothing else on the machine matches.
    const auto name = "lumenook-test-" + lumenook::common::random_hex(4);
    const auto program = this->folder.path() / name;
    std::filesystem::copy_file("/bin/sleep", program);
    auto child = this->processes->launch_held({.program = program, .arguments = {"1000"}, .working_folder = "/"});
    ASSERT_TRUE(child);
    ASSERT_TRUE((*child)->resume());
    ASSERT_TRUE(poll_until(this->clock, 10s, [&] { return !this->processes->list_user_processes(name).empty(); }));
    const auto found = this->processes->list_user_processes(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, (*child)->pid());
    EXPECT_EQ(found[0].program, program);
    EXPECT_EQ(found[0].parent_pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(found[0].started.has_value());
    EXPECT_TRUE(this->processes->list_user_processes("lumenook-no-such-program").empty());

    EXPECT_TRUE(this->processes->kill_tree(found[0].pid));
    EXPECT_TRUE((*child)->wait_for_exit(this->clock, 10s));
}

TYPED_TEST(ProcessContract, TellsWhoListensOnALoopbackPort) {
    httplib::Server impostor;
    const int impostor_port = impostor.bind_to_any_port("127.0.0.1");
    ASSERT_GT(impostor_port, 0);
    std::thread serving([&] { impostor.listen_after_bind(); });

    const auto port = free_loopback_port();
    auto child = launch_fake_sidecar(*this->processes, port, "t0k3n", this->folder.path() / "out.log");
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(poll_until(this->clock, 10s, [&] {
        return this->processes->port_listener(port, (*child)->pid()) != platform::PortListener::Nobody;
    }));

    EXPECT_EQ(this->processes->port_listener(port, (*child)->pid()), platform::PortListener::Expected);
    EXPECT_EQ(this->processes->port_listener(static_cast<std::uint16_t>(impostor_port), (*child)->pid()),
              platform::PortListener::Other);
    EXPECT_EQ(this->processes->port_listener(free_loopback_port(), (*child)->pid()), platform::PortListener::Nobody);

    (*child)->kill_tree();
    (*child)->wait_for_exit(this->clock, 10s);
    impostor.stop();
    serving.join();
}

TEST(LoopbackPortProbe, APortAServerHoldsIsRefusedByTheBindAndFreeOnceItCloses) {
    httplib::Server holder;
    const int held = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(held, 0);
    std::thread serving([&] { holder.listen_after_bind(); });
    const auto port = static_cast<std::uint16_t>(held);
    const auto refused = platform::listen_on_loopback_once(port);
    EXPECT_FALSE(refused);
    if (!refused) {
        EXPECT_EQ(refused.error(), "bind: Address already in use");
    }
    while (!holder.is_running()) std::this_thread::sleep_for(1ms);
    holder.stop();
    serving.join();
    EXPECT_TRUE(platform::listen_on_loopback_once(port)) << "a closed listener leaves the port free";
    EXPECT_TRUE(platform::listen_on_loopback_once(port)) << "the probe itself leaves nothing behind";
}

TYPED_TEST(ProcessContract, ChildEndsWhenItsHostIsKilled) {
    auto host = this->processes->launch_held({
        .program = *this->processes->current_executable(),
        .working_folder = "/",
        .set_environment = {{"LUMENOOK_PROCESS_TEST_HOST", TypeParam::kName}},
        .output_file = this->folder.path() / "host.out",
    });
    ASSERT_TRUE(host);
    ASSERT_TRUE((*host)->resume());
    std::uint32_t sleeper = 0;
    ASSERT_TRUE(poll_until(this->clock, 10s, [&] {
        std::ifstream in(this->folder.path() / "host.out");
        return static_cast<bool>(in >> sleeper) && sleeper != 0;
    }));
    ASSERT_FALSE(wait_until_gone(sleeper, this->clock, 0s));

    ::kill(static_cast<pid_t>((*host)->pid()), SIGKILL);
    EXPECT_TRUE((*host)->wait_for_exit(this->clock, 10s));
    EXPECT_TRUE(wait_until_gone(sleeper, this->clock, 10s));
}

}  // namespace
