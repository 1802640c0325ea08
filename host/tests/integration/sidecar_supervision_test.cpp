// Sidecar supervision against a real child process (the fake sidecar): start, health and handshake,
// the record and the "sidecar-status" event, the exit watcher, restarts, failures and stops.
#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/supervision_fixture.hpp"
#include "commands/sidecar.hpp"
#include "commands/sidecar_health_wait.hpp"
#include "commands/sidecar_launch.hpp"
#include "sidecar_lifecycle.hpp"

namespace sidecar_supervision_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;
using state::SidecarPhase;
using ::testing::HasSubstr;


platform::Json status_json(bool running, std::optional<std::uint16_t> port, std::optional<std::uint32_t> pid, bool healthy) {
    return sidecar_lifecycle::sidecar_status_json({running, port, pid, healthy});
}

class SidecarSupervision : public SupervisionTest {
protected:
    int live_installed_sidecars() {
        int n = 0;
        for (const auto& e : processes->list_user_processes("lumenook-sidecar"))
            if (e.program == sidecar_program && !process_gone(e.pid)) ++n;
        return n;
    }
};

TEST_F(SidecarSupervision, StartAnswersRunningAndHealthyAndSendsOneEvent) {
    auto answer = call("start_sidecar");
    ASSERT_TRUE(answer) << answer.error().dump();
    const auto record = state->sidecar_slot->get();
    ASSERT_TRUE(record.pid && record.port && record.token);
    EXPECT_EQ(answer->dump(), status_json(true, record.port, record.pid, true).dump());
    EXPECT_EQ(answer->dump(), R"({"running":true,"port":)" + std::to_string(*record.port) + R"(,"pid":)" +
                                  std::to_string(*record.pid) + R"(,"healthy":true})");
    EXPECT_EQ(status_events(), std::vector<platform::Json>{*answer});
    EXPECT_EQ(phase(), SidecarPhase::Ready);

    // What the child was given.
    const auto pid = *record.pid;
    EXPECT_GE(*record.port, 49152);
    EXPECT_TRUE(std::regex_match(*record.token, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(environment_of(pid, "SIDECAR_PORT"), std::to_string(*record.port));
    EXPECT_EQ(environment_of(pid, "SIDECAR_BIND"), "127.0.0.1");
    EXPECT_EQ(environment_of(pid, "SIDECAR_TOKEN"), record.token);
    EXPECT_EQ(environment_of(pid, "SIDECAR_LOG_FILE"), log_file.string());
    EXPECT_EQ(environment_of(pid, "SIDECAR_LOG_LEVEL"), "DEBUG");
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), install.path());
    EXPECT_EQ(record.sidecar_log_path, log_file.string());
    EXPECT_EQ(record.process_log_path, capture_file.string());
    // The console capture holds the sidecar's error stream.
    EXPECT_THAT(read_file(capture_file), HasSubstr("fake sidecar: listening on 127.0.0.1:" + std::to_string(*record.port)));

    // A second start finds it ready: nothing new is created and no event is sent.
    auto again = call("start_sidecar");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *answer);
    EXPECT_EQ(status_events().size(), 1u);
    EXPECT_EQ(call("get_sidecar_status")->dump(), answer->dump());
}

TEST_F(SidecarSupervision, EnvironmentPassesTheLogLevelOnAndDropsFileLogs) {
    ::setenv("SIDECAR_LOG_LEVEL", "", 1);
    ::setenv("SIDECAR_FILE_LOGS", "1", 1);
    ASSERT_TRUE(call("start_sidecar"));
    const auto pid = *child_pid();
    EXPECT_EQ(environment_of(pid, "SIDECAR_LOG_LEVEL"), "");
    EXPECT_EQ(environment_of(pid, "SIDECAR_FILE_LOGS"), std::nullopt);
}

TEST_F(SidecarSupervision, AChildKilledFromOutsideIsNoticedAndTheNextStartIsFresh) {
    ASSERT_TRUE(call("start_sidecar"));
    const auto first = state->sidecar_slot->get();
    state->sidecar_stop_deferred->store(true);

    ASSERT_EQ(::kill(static_cast<pid_t>(*first.pid), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return status_events().size() == 2; }));
    EXPECT_EQ(status_events().back(), status_json(false, std::nullopt, std::nullopt, false));
    EXPECT_EQ(phase(), SidecarPhase::Stopped);
    EXPECT_EQ(state->sidecar_slot->get(), state::SidecarProcessInfo{});
    EXPECT_FALSE(state->sidecar_stop_deferred->load());

    ASSERT_TRUE(call("start_sidecar"));
    const auto second = state->sidecar_slot->get();
    EXPECT_NE(second.pid, first.pid);
    EXPECT_NE(second.token, first.token);
    EXPECT_TRUE(second.healthy);
}

TEST_F(SidecarSupervision, AMissingProgramFailsWithTheInstallSentenceAndLeavesNothingBehind) {
    std::filesystem::remove(sidecar_program);
    auto answer = call("start_sidecar");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().dump(),
              platform::Json({{"kind", "Sidecar"},
                              {"message",
                               "Bundled sidecar not found next to the app executable. This installation is missing "
                               "lumenook-sidecar \u2014 reinstall from a release build."}})
                  .dump());
    EXPECT_EQ(phase(), SidecarPhase::Stopped);
    EXPECT_TRUE(status_events().empty());
    EXPECT_EQ(state->sidecar_spawn_generation->load(), 0u);

    // Once the program is back, the next call starts it.
    std::filesystem::copy_file(fake_sidecar_program(), sidecar_program);
    EXPECT_TRUE(call("start_sidecar"));
}

// Run from the build tree, the host finds the build's own sidecar beside it, as in an installation.
TEST(BuildTree, TheBuiltHostFindsItsSidecarBesideIt) {
    const std::filesystem::path built_host = LUMENOOK_DESKTOP_EXE;
    InstalledProcessSystem as_built(platform::make_posix_process_system(), built_host);
    const auto bundled = commands::sidecar::bundled_sidecar_path(as_built);
    ASSERT_TRUE(bundled);
    EXPECT_EQ(*bundled, built_host.parent_path() / commands::sidecar::kSidecarFileName);
    EXPECT_TRUE(std::filesystem::exists(*bundled)) << *bundled;
}

TEST_F(SidecarSupervision, FailedStartsCleanUpAndSayWhy) {
    struct Case {
        const char* variable;
        const char* value;
        std::string message;
    };
    const Case cases[] = {
        {"FAKE_SIDECAR_HANDSHAKE_STATUS", "500", "Sidecar handshake failed: 500 Internal Server Error"},
        {"FAKE_SIDECAR_HEALTH_STATUS", "503", "Sidecar failed health check within 40 seconds"},
    };
    std::size_t events = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ::setenv(c.variable, c.value, 1);
        auto answer = call("start_sidecar");
        ::unsetenv(c.variable);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error()["message"], c.message);
        EXPECT_EQ(phase(), SidecarPhase::Stopped);
        EXPECT_EQ(state->sidecar_slot->get(), state::SidecarProcessInfo{});
        EXPECT_FALSE(state->sidecar_child->process);
        ASSERT_EQ(status_events().size(), ++events);
        EXPECT_EQ(status_events().back(), status_json(false, std::nullopt, std::nullopt, false));
    }
    EXPECT_EQ(live_installed_sidecars(), 0);
}

TEST_F(SidecarSupervision, AReadySidecarThatIsBusyIsKeptAndOneThatIsGoneIsReplaced) {
    ASSERT_TRUE(call("start_sidecar"));
    const auto first = state->sidecar_slot->get();
    const auto health_ok = ScriptedHttpClient::status(
        200, R"({"status":"ok","sidecarVersion":"1","protocolVersion":"1","supportedAdapters":[],"uiaAvailable":false})");

    // Busy: misses the 5-second probe, answers the 30-second one.
    http->script("/health", ScriptedHttpClient::timeout());
    http->script("/health", health_ok);
    auto kept = commands::sidecar::ensure_sidecar_ready(*app, *state);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->second, *first.token);
    EXPECT_EQ(state->sidecar_slot->get().pid, first.pid);

    // Misses both: killed and replaced by a new process in the same call.
    http->script("/health", ScriptedHttpClient::timeout());
    http->script("/health", ScriptedHttpClient::status(500));
    auto replaced = commands::sidecar::ensure_sidecar_ready(*app, *state);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->second, *first.token);
    EXPECT_NE(state->sidecar_slot->get().pid, first.pid);
    EXPECT_TRUE(wait_until_gone(*first.pid, *clock, std::chrono::seconds(500)));

    // The probes asked for 5 and 30 seconds.
    std::vector<std::chrono::milliseconds> probe_limits;
    for (const auto& r : http->requests())
        if (r.url.ends_with("/health") && r.timeout > std::chrono::seconds(2)) probe_limits.push_back(r.timeout);
    EXPECT_EQ(probe_limits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(30),
                                                                    std::chrono::seconds(5), std::chrono::seconds(30)}));
}

TEST_F(SidecarSupervision, HealthCommandReadsTheSidecarsAnswer) {
    auto before = call("check_sidecar_health");
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error()["message"], "Sidecar not started");

    ASSERT_TRUE(call("start_sidecar"));
    auto health = call("check_sidecar_health");
    ASSERT_TRUE(health) << health.error().dump();
    EXPECT_EQ(health->dump(),
              R"({"status":"ok","sidecarVersion":"0.0.0-fake","protocolVersion":"1","supportedAdapters":["drake_tax_2025"],"uiaAvailable":false})");

    http->script("/health", ScriptedHttpClient::status(200, R"({"status":"ok"})"));
    auto incomplete = call("check_sidecar_health");
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error()["message"], "missing field `sidecarVersion`");
    EXPECT_FALSE(state->sidecar_slot->get().healthy);
}

TEST_F(SidecarSupervision, AStartingPhaseLeftBehindIsStaleAndDoesNotBlockStarts) {
    // Starts hold the lifecycle lock for their whole length, so whoever holds it and finds Starting
    // knows that no start is running.
    *state->sidecar_op_lock->lock() = SidecarPhase::Starting;
    auto answer = call("start_sidecar");
    ASSERT_TRUE(answer) << answer.error().dump();
    EXPECT_EQ(phase(), SidecarPhase::Ready);

    *state->sidecar_op_lock->lock() = SidecarPhase::Starting;
    sidecar_lifecycle::stop_idle_sidecar(*app, *state);
    EXPECT_EQ(phase(), SidecarPhase::Stopped);
    EXPECT_FALSE(child_pid());
}

TEST_F(SidecarSupervision, StopWithNothingRunningStillReportsTheStoppedSidecar) {
    EXPECT_EQ(call("stop_sidecar")->dump(), "null");
    EXPECT_EQ(phase(), SidecarPhase::Stopped);
    EXPECT_EQ(status_events(), std::vector<platform::Json>{status_json(false, std::nullopt, std::nullopt, false)});
}

TEST_F(SidecarSupervision, StopKillsTheWholeTree) {
    ::setenv("FAKE_SIDECAR_SPAWN_CHILD", "1", 1);
    ASSERT_TRUE(call("start_sidecar"));
    const auto pid = *child_pid();
    std::uint32_t grandchild = 0;
    ASSERT_TRUE(eventually([&] {
        std::smatch m;
        const auto text = read_file(capture_file);
        if (!std::regex_search(text, m, std::regex("child pid (\\d+)"))) return false;
        grandchild = static_cast<std::uint32_t>(std::stoul(m[1]));
        return true;
    }));
    EXPECT_EQ(call("stop_sidecar")->dump(), "null");
    EXPECT_TRUE(process_gone(pid));
    EXPECT_TRUE(wait_until_gone(grandchild, *clock, std::chrono::seconds(500)));
    EXPECT_EQ(status_events().back(), status_json(false, std::nullopt, std::nullopt, false));
}

TEST_F(SidecarSupervision, TheSweepEndsOnlyThisInstallationsLeftovers) {
    TempFolder elsewhere;
    const auto foreign_program = elsewhere.path() / "lumenook-sidecar";
    std::filesystem::copy_file(fake_sidecar_program(), foreign_program);
    auto foreign = processes->launch_held({.program = foreign_program,
                                           .working_folder = "/",
                                           .set_environment = {{"SIDECAR_PORT", std::to_string(free_loopback_port())},
                                                               {"SIDECAR_BIND", "127.0.0.1"},
                                                               {"SIDECAR_TOKEN", "t"}}});
    ASSERT_TRUE(foreign && (*foreign)->resume());
    auto ours = processes->launch_held({.program = sidecar_program,
                                        .working_folder = "/",
                                        .set_environment = {{"SIDECAR_PORT", std::to_string(free_loopback_port())},
                                                            {"SIDECAR_BIND", "127.0.0.1"},
                                                            {"SIDECAR_TOKEN", "t"}}});
    ASSERT_TRUE(ours && (*ours)->resume());
    ASSERT_TRUE(eventually([&] { return read_program((*ours)->pid()) == sidecar_program; }));
    ASSERT_TRUE(eventually([&] { return read_program((*foreign)->pid()) == foreign_program; }));

    sidecar_lifecycle::sweep_orphaned_sidecars(*app);
    EXPECT_TRUE((*ours)->wait_for_exit(*clock, std::chrono::seconds(500)));
    EXPECT_EQ((*foreign)->has_exited(), false);
    (*foreign)->kill_tree();
}

// The same start, watch and restart with the real sidecar program.
class RealSidecarSupervision : public SupervisionTest {
protected:
    std::filesystem::path source_program() const override { return real_sidecar_program(); }
};

TEST_F(RealSidecarSupervision, StartsHealthyIsWatchedAndRestartsFresh) {
    auto answer = call("start_sidecar");
    ASSERT_TRUE(answer) << answer.error().dump();
    const auto first = state->sidecar_slot->get();
    EXPECT_EQ(*answer, status_json(true, first.port, first.pid, true));
    EXPECT_EQ(status_events(), std::vector<platform::Json>{*answer});
    // The sidecar's own log lines go to its error stream, which the console capture holds.
    ASSERT_TRUE(eventually([&] {
        return read_file(capture_file).find("Sidecar listening on 127.0.0.1:" + std::to_string(*first.port)) != std::string::npos;
    }));
    auto health = call("check_sidecar_health");
    ASSERT_TRUE(health) << health.error().dump();
    EXPECT_EQ((*health)["protocolVersion"], "1");

    ASSERT_EQ(::kill(static_cast<pid_t>(*first.pid), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return status_events().size() == 2; }));
    EXPECT_EQ(status_events().back(), status_json(false, std::nullopt, std::nullopt, false));

    ASSERT_TRUE(call("start_sidecar"));
    const auto second = state->sidecar_slot->get();
    EXPECT_NE(second.token, first.token);
    EXPECT_NE(second.pid, first.pid);
    EXPECT_EQ(status_events().size(), 3u);
}

}  // namespace sidecar_supervision_test
