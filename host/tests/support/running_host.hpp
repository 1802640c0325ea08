#pragma once
// The host running in-process on the headless desktop: its event loop runs on a thread of the test,
// which plays the main thread. Calls go in as a window's page would make them.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <common/clock.hpp>
#include <common/random.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatch.hpp"
#include "lib.hpp"
#include "platform/credentials.hpp"
#include "platform/headless/headless_desktop.hpp"

namespace lumenook_desktop_lib::testing {

using platform::Json;
using platform::headless::HeadlessDesktop;
using platform::headless::HeadlessOptions;
using platform::headless::InvokeAnswer;

struct RunningHostOptions {
    std::vector<std::string> args{"lumenook_desktop"};
    std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock();
    // Its data folder defaults to a temporary folder of the host's own, removed with it.
    HeadlessOptions desktop;
    // The credential store; never the session's real one in tests.
    std::shared_ptr<platform::CredentialBackend> credentials = std::make_shared<platform::MemoryCredentials>();
    // Runs before start-up begins (to arm faults the setup hook should meet).
    std::function<void(HeadlessDesktop&)> before_start;
};

// The whole host: start-up, setup hook, every registered command, the exit path.
class RunningHost {
public:
    explicit RunningHost(RunningHostOptions host_options = {}) {
        if (!host_options.desktop.data_dir) {
            data_dir_ = std::filesystem::temp_directory_path() / ("lumenook-host-" + lumenook::common::random_hex(8));
            host_options.desktop.data_dir = data_dir_;
        }
        desktop_ = std::make_unique<HeadlessDesktop>(std::move(host_options.desktop));
        if (host_options.before_start) host_options.before_start(*desktop_);
        RunOptions options;
        options.credentials = std::move(host_options.credentials);
        options.args = std::move(host_options.args);
        options.clock = std::move(host_options.clock);
        options.runtime.workers = 4;
        options.runtime.blocking_threads = 2;
        options.install_logging = false;
        thread_ = std::thread([this, options = std::move(options)]() mutable {
            exit_code_.set_value(run(*desktop_, std::move(options)));
        });
        started_ = desktop_->wait_until_running();
    }
    ~RunningHost() {
        if (thread_.joinable()) {
            desktop_->exit(0);
            thread_.join();
        }
        if (!data_dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(data_dir_, ec);
        }
    }

    bool started() const { return started_; }
    HeadlessDesktop& desktop() { return *desktop_; }

    InvokeAnswer call(const std::string& command, Json args = Json::object(), const std::string& window = "main") {
        return desktop_->invoke(window, command, std::move(args)).get();
    }

    // Asks for exit as the tray's quit entry does and waits for run() to return.
    int exit(int code = 0) {
        desktop_->exit(code);
        thread_.join();
        return exit_code_.get_future().get();
    }

private:
    std::filesystem::path data_dir_;
    std::unique_ptr<HeadlessDesktop> desktop_;
    std::promise<int> exit_code_;
    std::thread thread_;
    bool started_ = false;
};

// Only the desktop loop and a dispatcher over a given table: for routing and decoding tests.
class DispatchHarness {
public:
    explicit DispatchHarness(std::shared_ptr<commands::CommandTable> table, std::size_t workers = 4,
                             std::size_t blocking_threads = 1)
        : runtime_(std::make_unique<lumenook::common::TaskRuntime>(
              lumenook::common::real_clock(), lumenook::common::TaskRuntimeOptions{workers, blocking_threads})),
          app_(desktop_, *runtime_, {"lumenook_desktop"}),
          dispatcher_(app_, std::move(table)) {
        platform::AppConfig config;
        platform::WindowConfig main;
        main.label = "main";
        platform::WindowConfig overlay;
        overlay.label = "run-overlay";
        overlay.visible = false;
        config.windows = {main, overlay};
        platform::AppHooks hooks;
        hooks.invoke = [this](platform::Desktop&, platform::InvokeRequest& r) { return dispatcher_.invoke(r); };
        thread_ = std::thread([this, config = std::move(config), hooks = std::move(hooks)]() mutable {
            main_thread_id_ = std::this_thread::get_id();
            (void)desktop_.run(std::move(config), std::move(hooks));
        });
        desktop_.wait_until_running();
    }
    ~DispatchHarness() {
        desktop_.exit(0);
        thread_.join();
        runtime_.reset();  // finishes the tasks while the handle is alive
    }

    HeadlessDesktop& desktop() { return desktop_; }
    AppHandle& app() { return app_; }
    std::thread::id main_thread_id() const { return main_thread_id_; }

    std::future<InvokeAnswer> start(const std::string& command, Json args = Json::object(),
                                    const std::string& window = "main") {
        return desktop_.invoke(window, command, std::move(args));
    }
    InvokeAnswer call(const std::string& command, Json args = Json::object(), const std::string& window = "main") {
        return start(command, std::move(args), window).get();
    }

private:
    HeadlessDesktop desktop_;
    std::unique_ptr<lumenook::common::TaskRuntime> runtime_;
    AppHandle app_;
    commands::Dispatcher dispatcher_;
    std::thread thread_;
    std::thread::id main_thread_id_;
};

}  // namespace lumenook_desktop_lib::testing
