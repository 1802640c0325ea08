#pragma once
// The host's whole command table over a headless desktop, with the application state managed and the
// clock injected, without the start-up sequence: a test arranges AppState directly, calls commands as
// a window's page would and reads what the desktop recorded. The event loop runs on a thread of the
// harness, which plays the main thread.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <common/clock.hpp>
#include <common/random.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/dispatch.hpp"
#include "lib.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::testing {

struct AppHarnessOptions {
    std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock();
    // Its data folder (settings-store files) defaults to a temporary folder of the harness's own.
    platform::headless::HeadlessOptions desktop;
    bool with_main_window = true;
};

class AppHarness {
public:
    explicit AppHarness(AppHarnessOptions options = {})
        : data_dir_(options.desktop.data_dir ? std::filesystem::path()
                                             : std::filesystem::temp_directory_path() /
                                                   ("lumenook-harness-" + lumenook::common::random_hex(8))),
          desktop_(with_data_dir(std::move(options.desktop), data_dir_)),
          runtime_(std::make_unique<lumenook::common::TaskRuntime>(options.clock,
                                                                   lumenook::common::TaskRuntimeOptions{4, 1})),
          app_(desktop_, *runtime_, {"lumenook_desktop"}),
          state_(std::make_shared<AppState>()),
          dispatcher_(app_, build_command_table()) {
        app_.manage(state_);
        platform::AppConfig config;
        if (options.with_main_window) {
            platform::WindowConfig main;
            main.label = "main";
            main.title = "Lumenook Desktop";
            main.inner_size = platform::LogicalSize{1280, 720};
            config.windows = {main};
        }
        platform::AppHooks hooks;
        hooks.invoke = [this](platform::Desktop&, platform::InvokeRequest& r) { return dispatcher_.invoke(r); };
        thread_ = std::thread([this, config = std::move(config), hooks = std::move(hooks)]() mutable {
            (void)desktop_.run(std::move(config), std::move(hooks));
        });
        desktop_.wait_until_running();
    }
    ~AppHarness() {
        runtime_->request_stop();
        desktop_.exit(0);
        thread_.join();
        runtime_.reset();  // finishes the tasks while the handle is alive
        if (!data_dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(data_dir_, ec);
        }
    }

    platform::headless::HeadlessDesktop& desktop() { return desktop_; }
    AppHandle& app() { return app_; }
    AppState& state() { return *state_; }

    platform::headless::InvokeAnswer call(const std::string& command, platform::Json args = platform::Json::object(),
                                          const std::string& window = "main") {
        return desktop_.invoke(window, command, std::move(args)).get();
    }
    // Runs `f` on the main thread and waits for it.
    void on_main(std::function<void()> f) {
        std::promise<void> done;
        desktop_.post_to_main([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    static platform::headless::HeadlessOptions with_data_dir(platform::headless::HeadlessOptions options,
                                                             const std::filesystem::path& dir) {
        if (!dir.empty()) options.data_dir = dir;
        return options;
    }

    std::filesystem::path data_dir_;  // empty when the test gave its own
    platform::headless::HeadlessDesktop desktop_;
    std::unique_ptr<lumenook::common::TaskRuntime> runtime_;
    AppHandle app_;
    std::shared_ptr<AppState> state_;
    commands::Dispatcher dispatcher_;
    std::thread thread_;
};

}  // namespace lumenook_desktop_lib::testing
