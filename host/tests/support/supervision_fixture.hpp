#pragma once
// A host without an event loop for sidecar supervision tests: the headless desktop with a visible
// "main" window, a task runtime on a fast clock, the application state, and the sidecar services with
// the posix process system made to believe that the host program lives in a temporary installation
// folder, next to a copy of the fake sidecar named as the real one.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "commands/sidecar.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "sidecar_lifecycle.hpp"
#include "state.hpp"

#include "scripted_http.hpp"
#include "test_processes.hpp"

namespace lumenook_desktop_lib::test_support {

// The posix process system, except that the host program is said to be `host_program`.
class InstalledProcessSystem final : public platform::ProcessSystem {
public:
    InstalledProcessSystem(std::shared_ptr<platform::ProcessSystem> real, std::filesystem::path host_program)
        : real_(std::move(real)), host_program_(std::move(host_program)) {}
    std::optional<std::filesystem::path> current_executable() override { return host_program_; }
    tl::expected<std::unique_ptr<platform::ChildProcess>, std::string> launch_held(const platform::LaunchOptions& o) override {
        return real_->launch_held(o);
    }
    std::vector<platform::ProcessEntry> list_user_processes(std::string_view name) override {
        return real_->list_user_processes(name);
    }
    tl::expected<void, std::string> kill_tree(std::uint32_t pid) override { return real_->kill_tree(pid); }
    platform::PortListener port_listener(std::uint16_t port, std::uint32_t pid) override {
        return real_->port_listener(port, pid);
    }

private:
    std::shared_ptr<platform::ProcessSystem> real_;
    std::filesystem::path host_program_;
};

class SupervisionTest : public ::testing::Test {
protected:
    // Sleeps of the code under test run 50 times faster than real time.
    std::shared_ptr<lumenook::common::ScaledClock> clock = std::make_shared<lumenook::common::ScaledClock>(50);
    TempFolder install;
    std::filesystem::path sidecar_program = install.path() / "lumenook-sidecar";
    std::filesystem::path log_file = install.path() / "logs" / "lumenook-sidecar-test.log";
    std::filesystem::path capture_file = install.path() / "logs" / "lumenook-sidecar.out.log";
    // Settings-store files ("auth.dat") live in the installation folder too.
    platform::headless::HeadlessDesktop desktop{platform::headless::HeadlessOptions{.data_dir = install.path() / "data"}};
    std::shared_ptr<platform::ProcessSystem> processes =
        std::make_shared<InstalledProcessSystem>(platform::make_posix_process_system(), install.path() / "lumenook_desktop");
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
    std::unique_ptr<lumenook::common::TaskRuntime> runtime;
    std::unique_ptr<AppHandle> app;
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    commands::CommandTable table;

    // What is installed as "lumenook-sidecar".
    virtual std::filesystem::path source_program() const { return fake_sidecar_program(); }

    void SetUp() override {
        std::filesystem::copy_file(source_program(), sidecar_program);
        ::setenv("SIDECAR_LOG_FILE", log_file.c_str(), 1);
        for (const char* name : {"SIDECAR_LOG_LEVEL", "SIDECAR_FILE_LOGS", "FAKE_SIDECAR_HEALTH_STATUS", "FAKE_SIDECAR_HEALTH_BODY",
                                 "FAKE_SIDECAR_HANDSHAKE_STATUS", "FAKE_SIDECAR_RUN_STATE", "FAKE_SIDECAR_SPAWN_CHILD"})
            ::unsetenv(name);
        runtime = std::make_unique<lumenook::common::TaskRuntime>(clock, lumenook::common::TaskRuntimeOptions{.workers = 4, .blocking_threads = 1});
        app = std::make_unique<AppHandle>(desktop, *runtime, std::vector<std::string>{"lumenook_desktop"});
        app->manage(state);
        app->manage(std::make_shared<sidecar_lifecycle::SidecarServices>(sidecar_lifecycle::SidecarServices{processes, http}));
        platform::WindowConfig main;
        main.label = "main";
        ASSERT_TRUE(desktop.build_window(main));
        commands::sidecar::register_sidecar_commands(table);
    }

    void TearDown() override {
        sidecar_lifecycle::stop_sidecar_process(*app, *state);
        runtime.reset();  // joins the runtime: every task has ended
        app.reset();
    }

    commands::CommandResult call(const std::string& name, const platform::Json& args = platform::Json::object()) {
        commands::CommandContext ctx{*app, name, "main"};
        return table.find(name)->run(ctx, args);
    }

    std::vector<platform::Json> status_events() const {
        std::vector<platform::Json> out;
        for (const auto& e : desktop.events())
            if (e.event == "sidecar-status") out.push_back(e.payload);
        return out;
    }

    template <class Pred>
    bool eventually(Pred pred) {
        return poll_until(*clock, std::chrono::seconds(500), pred);  // 10 s of real time
    }

    std::optional<std::uint32_t> child_pid() const { return state->sidecar_slot->get().pid; }
    state::SidecarPhase phase() { return *state->sidecar_op_lock->lock(); }
};

// The value of `name` in the environment of process `pid`, or none.
inline std::optional<std::string> environment_of(std::uint32_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace lumenook_desktop_lib::test_support
