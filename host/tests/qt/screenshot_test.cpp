// The support screenshot on a real X server: another program's windows, one over the host's window
// and one beside it, are on the screen but not in the picture, which holds the host's window alone,
// at its own size.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <common/clock.hpp>

#include "commands/diagnostics.hpp"
#include "qt_test_support.hpp"

namespace lumenook_desktop_lib {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kOtherProgram = 0xFFFF00FF;  // what the other program's windows are painted in

// A window of another program, shown by `xmessage` in one colour all over, ended by its pid.
class OtherProgramWindow {
public:
    OtherProgramWindow(const std::string& display, const std::string& geometry) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::freopen("/dev/null", "w", stderr);
            ::execlp("xmessage", "xmessage", "-display", display.c_str(), "-geometry", geometry.c_str(),
                     "-xrm", "*background: magenta", "-xrm", "*foreground: magenta", "-xrm",
                     "*borderColor: magenta", "covering", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~OtherProgramWindow() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

private:
    pid_t pid_ = -1;
};

// Waits (real time, bounded) until `count` xmessage windows are mapped on `display`.
bool other_windows_shown(const std::string& display, int count) {
    lumenook::common::RealClock clock;
    for (int i = 0; i < 200; ++i) {
        const auto tree = test_support::command_output("xwininfo -display " + display + " -root -tree 2>/dev/null");
        int shown = 0;
        for (std::size_t at = tree.find("(\"xmessage\""); at != std::string::npos;
             at = tree.find("(\"xmessage\"", at + 1))
            ++shown;
        if (shown >= count) return true;
        clock.sleep_for(50ms);
    }
    return false;
}

int pixels_of(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) ++n;
    return n;
}

TEST(Screenshot, UnderAnXServerOtherProgramsWindowsOverAndBesideTheHostStayOutOfThePicture) {
    test_support::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start: " << server.failure();
    setenv("DISPLAY", server.display().c_str(), 1);
    auto qt = test_support::qt_desktop_for("screenshot-xvfb", "xcb");
    ASSERT_TRUE(qt);

    auto config = test_support::test_app_config();
    config.single_instance = false;
    platform::WindowConfig main;
    main.label = "main";
    main.title = "Lumenook Desktop";
    main.inner_size = platform::LogicalSize{640, 600};
    main.position = platform::LogicalPosition{100, 100};
    config.windows = {main};

    std::vector<std::string> failures;
    QRect host_window;    // where the host's window is, as the window system placed it
    QImage screen_there;  // what the screen shows there
    QImage picture;       // the screenshot command's picture
    std::thread steps;
    platform::AppHooks hooks;
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        steps = std::thread([&] {
            const auto window = d.window("main");
            if (!window) {
                failures.push_back("no main window");
                return d.exit(1);
            }
            const auto at = window->outer_position();
            const auto size = window->inner_size();
            if (!at || !size) {
                failures.push_back("the main window's place is unknown");
                return d.exit(1);
            }
            host_window = QRect(at->x, at->y, int(size->width), int(size->height));
            // One window over the host's (inside it, from 50 pixels in) and one beside it.
            const auto geometry = [](int x, int y) {
                return "300x200+" + std::to_string(x) + "+" + std::to_string(y);
            };
            OtherProgramWindow over(server.display(), geometry(host_window.x() + 50, host_window.y() + 50));
            OtherProgramWindow beside(server.display(), geometry(host_window.right() + 100, host_window.y()));
            if (!other_windows_shown(server.display(), 2))
                failures.push_back("the other program's windows never showed");
            lumenook::common::RealClock().sleep_for(300ms);  // their first paint
            std::promise<QImage> grabbed;
            d.post_to_main([&] {
                grabbed.set_value(QGuiApplication::primaryScreen()
                                      ->grabWindow(0, host_window.x(), host_window.y(), host_window.width(),
                                                   host_window.height())
                                      .toImage());
            });
            screen_there = grabbed.get_future().get();
            const auto shot = commands::diagnostics::capture_app_screenshot(d.screen_capture());
            if (!shot)
                failures.push_back("screenshot: " + shot.error());
            else
                picture = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(*shot)), "PNG");
            d.exit(0);
        });
    };
    const auto code = test_support::run_with_watchdog(*qt, config, hooks);
    if (steps.joinable()) steps.join();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(failures, std::vector<std::string>{});

    // The other program does cover part of the host's window on the screen…
    EXPECT_GT(pixels_of(screen_there.convertToFormat(QImage::Format_RGB32), kOtherProgram), 1000);
    // …but the picture is the host's window alone, as it renders itself.
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), host_window.size());
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(pixels_of(argb, kOtherProgram), 0);
    int see_through = 0;  // the window fills its picture: nothing of the canvas shows
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) see_through += qAlpha(argb.pixel(x, y)) == 0;
    EXPECT_EQ(see_through, 0);
}

}  // namespace
}  // namespace lumenook_desktop_lib
