#pragma once
// What the window tests share: a fresh environment (data, config and runtime folders of the test's
// own, offscreen Qt), a Qt desktop on this program's embedded front end, and an application identity
// per test process, so that parallel tests are no second instances.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "manifest/manifest.hpp"
#include "platform/desktop.hpp"
#include "platform/qt/qt_desktop.hpp"

namespace lumenook_desktop_lib::test_support {

// A fresh data folder and the environment a window test runs in.
inline std::filesystem::path prepare_environment(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("lumenook-qt-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::permissions(root, fs::perms::owner_all);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    return root;
}

// A Qt desktop on this program's embedded front end, in a fresh environment; null when the context
// does not build.
inline std::unique_ptr<platform::Desktop> qt_desktop_for(const std::string& name) {
    prepare_environment(name);
    auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
    if (!context) {
        ADD_FAILURE() << context.error();
        return nullptr;
    }
    return platform::qt::make_qt_desktop(std::move(*context));
}

// An application of its own per test process, so that parallel tests are no second instances.
inline platform::AppConfig test_app_config() {
    platform::AppConfig config;
    config.identifier = "com.lumenook.desktop.test-" + std::to_string(::getpid());
    config.args = {"qt_shell_test"};
    return config;
}

// Runs the desktop until a hook ends it; a page that never reports ends it with code 2 after `limit`
// instead of hanging the test.
inline tl::expected<int, platform::RunFailure> run_with_watchdog(platform::Desktop& desktop, platform::AppConfig config,
                                                                 platform::AppHooks hooks,
                                                                 std::chrono::seconds limit = std::chrono::seconds(90)) {
    std::jthread watchdog([&desktop, limit](std::stop_token stop) {
        if (lumenook::common::RealClock().sleep_for(limit, stop)) desktop.exit(2);
    });
    return desktop.run(std::move(config), std::move(hooks));
}

// Writes what the window of `label` shows now to `file` as PNG, for the test to check and for a look.
inline void save_window_grab(platform::Desktop& desktop, std::string_view label, const std::filesystem::path& file) {
    auto png = platform::qt::grab_window_png(desktop, label);
    if (!png) {
        ADD_FAILURE() << "grab of " << label << ": " << png.error().message;
        return;
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// A page call's answer as a future: whether it succeeded, and its value.
class FutureResponder final : public platform::InvokeResponder {
public:
    std::future<std::pair<bool, platform::Json>> future() { return promise_.get_future(); }

protected:
    void deliver(bool ok, platform::Json value) override { promise_.set_value({ok, std::move(value)}); }

private:
    std::promise<std::pair<bool, platform::Json>> promise_;
};

}  // namespace lumenook_desktop_lib::test_support
