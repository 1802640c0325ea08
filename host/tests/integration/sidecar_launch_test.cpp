// The launch steps on their own: console capture rotation and the log-file variable, and the rule that
// nothing carrying the token goes to a process other than the sidecar the host started.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/impostor.hpp"
#include "../support/supervision_fixture.hpp"
#include "commands/sidecar_health_wait.hpp"
#include "commands/sidecar_launch.hpp"
#include "sidecar.hpp"

namespace sidecar_launch_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;
using ::testing::HasSubstr;


void write_bytes(const std::filesystem::path& p, std::size_t size, char fill) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

using SidecarLaunch = SupervisionTest;

TEST_F(SidecarLaunch, TheConsoleCaptureRotatesAtFiveMebibytes) {
    struct Case {
        std::size_t existing;
        bool rotated;
    };
    for (const auto& c : {Case{5'242'879, false}, Case{5'242'880, true}}) {
        SCOPED_TRACE(c.existing);
        const auto previous = capture_file.parent_path() / "lumenook-sidecar.out.log.1";
        write_bytes(capture_file, c.existing, 'x');
        write_bytes(previous, 3, 'o');
        auto spawned = commands::sidecar::spawn_bundled_sidecar(*processes, sidecar_program, free_loopback_port(), "token");
        ASSERT_TRUE(spawned) << spawned.error();
        ASSERT_TRUE(eventually([&] { return read_file(capture_file).find("listening") != std::string::npos; }));
        spawned->process->kill_tree();
        spawned->process->wait_for_exit(*clock, std::chrono::seconds(500));
        const auto capture = read_file(capture_file);
        if (c.rotated) {
            EXPECT_EQ(std::filesystem::file_size(previous), c.existing);
            EXPECT_EQ(capture.find('x'), std::string::npos);
        } else {
            EXPECT_EQ(read_file(previous), "ooo");
            EXPECT_EQ(capture.substr(0, c.existing), std::string(c.existing, 'x'));
        }
        EXPECT_THAT(capture, HasSubstr("fake sidecar: starting"));  // standard output goes there too
    }
}

TEST_F(SidecarLaunch, AnEmptyLogFileVariableMeansNoCapture) {
    ::setenv("SIDECAR_LOG_FILE", "", 1);
    auto spawned = commands::sidecar::spawn_bundled_sidecar(*processes, sidecar_program, free_loopback_port(), "token");
    ASSERT_TRUE(spawned) << spawned.error();
    EXPECT_EQ(spawned->sidecar_log_path, "");
    EXPECT_EQ(spawned->process_log_path, std::nullopt);
    EXPECT_EQ(environment_of(spawned->process->pid(), "SIDECAR_LOG_FILE"), "");
    spawned->process->kill_tree();
    spawned->process->wait_for_exit(*clock, std::chrono::seconds(500));
}

TEST_F(SidecarLaunch, WithoutAnyLogPlaceTheLaunchIsRefused) {
    ::unsetenv("SIDECAR_LOG_FILE");
    ::unsetenv("LOCALAPPDATA");
    auto spawned = commands::sidecar::spawn_bundled_sidecar(*processes, sidecar_program, free_loopback_port(), "token");
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), "Cannot determine packaged sidecar log path \u2014 LOCALAPPDATA is not set");
}

TEST_F(SidecarLaunch, AnImpostorOnThePortIsSentNothing) {
    // The impostor holds a port; the sidecar the host started runs elsewhere.
    const Impostor impostor;
    ASSERT_GT(impostor.port(), 0);
    auto child = launch_fake_sidecar(*processes, free_loopback_port(), "secret", install.path() / "out.log");
    ASSERT_TRUE(child);
    expect_token_kept_from(impostor, *http, *processes, (*child)->pid());
    EXPECT_TRUE(http->requests().empty());

    (*child)->kill_tree();
    (*child)->wait_for_exit(*clock, std::chrono::seconds(500));
}

}  // namespace sidecar_launch_test
