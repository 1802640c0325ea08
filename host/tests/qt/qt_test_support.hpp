#pragma once
// What the window tests share: a fresh environment (data, config and runtime folders of the test's
// own, offscreen Qt), a Qt desktop on this program's embedded front end, and an application identity
// per test process, so that parallel tests are no second instances.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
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
#include "support/files.hpp"

namespace lumenook_desktop_lib::test_support {

// The environment a window test runs in: a fresh folder of the test's own holding its data, config
// and runtime folders (where the web engine keeps its profile, cache and sockets), and Qt on
// `platform_name`. The folder goes, with all written in it, when the returned object goes: it must
// outlive the desktop run in it.
[[nodiscard]] inline TempFolder prepare_environment(const std::string& name, const char* platform_name = "offscreen") {
    namespace fs = std::filesystem;
    TempFolder folder("lumenook-qt-" + name);
    const fs::path& root = folder.path();
    fs::permissions(root, fs::perms::owner_all);
    setenv("QT_QPA_PLATFORM", platform_name, 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    return folder;
}

// A Qt desktop on this program's embedded front end, in the environment as it stands; null when the
// context does not build.
inline std::unique_ptr<platform::Desktop> embedded_qt_desktop() {
    auto context = manifest::build_application_context_on_thread(manifest::embedded_application());
    if (!context) {
        ADD_FAILURE() << context.error();
        return nullptr;
    }
    return platform::qt::make_qt_desktop(std::move(*context));
}

// A Qt desktop with the environment it runs in, used as a pointer to the desktop. The desktop goes
// first, then the environment's folder.
struct QtTestDesktop {
    TempFolder environment;
    std::unique_ptr<platform::Desktop> desktop;

    explicit operator bool() const { return desktop != nullptr; }
    platform::Desktop& operator*() const { return *desktop; }
    platform::Desktop* operator->() const { return desktop.get(); }
};

// A Qt desktop on this program's embedded front end, in a fresh environment of its own; its desktop is
// null when the context does not build.
[[nodiscard]] inline QtTestDesktop qt_desktop_for(const std::string& name, const char* platform_name = "offscreen") {
    TempFolder environment = prepare_environment(name, platform_name);
    return QtTestDesktop{std::move(environment), embedded_qt_desktop()};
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

// An X server of the test's own, ended by its pid. A server that named its display but does not
// answer on it (it lost a race for the display with another one starting) is ended and another started.
// What a shell command prints on its standard output (empty when it cannot be started): for the
// X tools the window tests ask about the server's windows.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class Xvfb {
public:
    // Several suites start X servers side by side, and a start can lose a race for a display; it is
    // tried again, and when every try failed `failure()` says what the server and the probe said.
    Xvfb() {
        for (int attempt = 1; attempt <= 5; ++attempt) {
            start();
            if (!display_.empty()) {
                const std::string probe = "xprop -display " + display_ + " -root _NET_SUPPORTED >/dev/null 2>>" +
                                          log_.string();
                if (std::system(probe.c_str()) == 0) {
                    std::filesystem::remove(log_);
                    return;
                }
                stop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        }
        std::ifstream in(log_);
        failure_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove(log_);
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }
    const std::string& failure() const { return failure_; }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        display_.clear();
    }
    void start() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            std::freopen(log_.c_str(), "a", stderr);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes the number and its newline in two writes, and dies when the second finds
        // the pipe closed: read up to the newline before closing.
        std::string number;
        char buffer[32];
        while (number.find('\n') == std::string::npos) {
            const auto n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            number.append(buffer, std::size_t(n));
        }
        ::close(fds[0]);
        if (const auto end = number.find('\n'); end != std::string::npos && end > 0) display_ = ":" + number.substr(0, end);
    }

    std::filesystem::path log_ =
        std::filesystem::temp_directory_path() / ("lumenook-xvfb-" + std::to_string(::getpid()) + ".log");
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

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
