// The run overlay as a real Qt window, driven through the host's own commands: built hidden at
// start-up with its settings, shown without taking the focus, and placed exactly where the headless
// desktop places it. Offscreen, and under an X server the test starts for the window manager hints.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <QApplication>
#include <QWidget>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/dispatch.hpp"
#include "commands/overlay.hpp"
#include "lib.hpp"
#include "manifest/manifest.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "state.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;
using platform::Json;

namespace {

const fs::path overlay_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);

using test_support::FutureResponder;

struct Geometry {
    platform::PhysicalPosition position;
    platform::PhysicalSize size;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << "(" << g.position.x << "," << g.position.y << " " << g.size.width << "x" << g.size.height << ")";
}

struct Step {
    std::string command;
    Json args;
};

const std::vector<Step> kSteps = {
    {"show_run_overlay", Json::object()},
    {"sync_run_overlay_position",
     {{"drakeWindow", {{"hwnd", 77}, {"rect", {{"x", 20}, {"y", 10}, {"width", 700}, {"height", 520}}},
                       {"source", "main_window"}, {"minimized", false}}}}},
    {"resize_run_overlay", {{"width", 300}, {"height", 200}}},
    {"open_overlay_review", {{"target", {{"clientId", "c-1"}, {"taxYear", 2025}, {"clientName", "Ada Lovelace"}}}}},
    {"set_overlay_collapsed", {{"collapsed", true}}},
    {"set_overlay_collapsed", {{"collapsed", false}}},
    {"close_overlay_review", Json::object()},
};

// What one run of the host's overlay code on a desktop saw.
struct Drive {
    std::vector<Geometry> geometry;  // after each step
    std::vector<std::string> failures;
    std::vector<platform::Monitor> monitors;
    bool built_hidden = false;
    bool main_focused_after_show = false;
    bool overlay_focused_after_show = true;
    std::int64_t overlay_handle = 0;
    // Runs on the main thread once the overlay is shown (window-system checks).
    std::function<void(platform::Desktop&)> while_shown;
};

// Runs the host's command table on `desktop`: the setup hook pre-builds the overlay as start-up does;
// a worker then calls the steps as a page would and records the overlay's geometry after each.
void drive(platform::Desktop& desktop, Drive& out) {
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(desktop, runtime, {"overlay_window_test"});
    app.manage(std::make_shared<AppState>());
    commands::Dispatcher dispatcher(app, build_command_table());

    platform::AppConfig config;
    config.identifier = "com.lumenook.desktop.overlay-test-" + std::to_string(::getpid());
    config.args = {"overlay_window_test"};
    config.single_instance = false;
    platform::WindowConfig main;
    main.label = "main";
    main.title = "Lumenook Desktop";
    main.inner_size = platform::LogicalSize{640, 480};
    config.windows = {main};

    auto call = [&](const Step& step) {
        auto responder = std::make_shared<FutureResponder>();
        auto answer = responder->future();
        desktop.post_to_main([&, step, responder] {
            platform::InvokeRequest request{step.command, step.args, "main", responder};
            if (!dispatcher.invoke(request)) responder->reject("no such command");
        });
        auto [ok, value] = answer.get();
        if (!ok) out.failures.push_back(step.command + ": " + value.dump());
    };

    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop&, platform::InvokeRequest& r) { return dispatcher.invoke(r); };
    hooks.setup = [&](platform::Desktop&) -> tl::expected<void, std::string> {
        commands::overlay::prewarm_overlay_window(app);
        return {};
    };
    // The steps run on a thread of the test's, joined once the loop has ended: nothing it holds (the
    // overlay's window among them) outlives the desktop.
    std::thread steps;
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        steps = std::thread([&] {
            const auto overlay = d.window("run-overlay");
            if (!overlay) {
                out.failures.push_back("no overlay after start-up");
                return d.exit(1);
            }
            out.built_hidden = overlay->is_visible() == false;
            out.monitors = d.available_monitors().value_or(std::vector<platform::Monitor>{});
            call({"focus_main_window", Json::object()});
            for (const auto& step : kSteps) {
                call(step);
                if (step.command == "show_run_overlay") {
                    out.main_focused_after_show = d.window("main")->is_focused().value_or(false);
                    out.overlay_focused_after_show = overlay->is_focused().value_or(true);
                    out.overlay_handle = overlay->native_handle().value_or(0);
                    if (out.while_shown) {
                        std::promise<void> checked;
                        d.post_to_main([&] {
                            out.while_shown(d);
                            checked.set_value();
                        });
                        checked.get_future().wait();
                    }
                }
                out.geometry.push_back(Geometry{overlay->outer_position().value_or(platform::PhysicalPosition{-1, -1}),
                                                overlay->inner_size().value_or(platform::PhysicalSize{})});
            }
            d.exit(0);
        });
    };
    std::jthread watchdog([&desktop](std::stop_token stop) {
        if (lumenook::common::RealClock().sleep_for(std::chrono::seconds(120), stop)) desktop.exit(2);
    });
    const auto code = desktop.run(config, hooks);
    if (steps.joinable()) steps.join();
    watchdog.request_stop();
    if (!code) out.failures.push_back("run: " + code.error().message);
    else if (*code != 0) out.failures.push_back("exit code " + std::to_string(*code));
    runtime.request_stop();
}

QWidget* overlay_widget() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowTitle() == "Lumenook Run" || top->windowTitle() == "Lumenook Review") return top;
    }
    return nullptr;
}

}  // namespace

TEST(OverlayWindow, OffscreenItIsBuiltHiddenWithItsSettingsAndPlacedAsHeadless) {
    auto qt = test_support::qt_desktop_for("overlay-offscreen");
    ASSERT_TRUE(qt);
    Drive on_qt;
    bool frameless = false, on_top = false, translucent = false, grabbed = false;
    on_qt.while_shown = [&](platform::Desktop& d) {
        QWidget* widget = overlay_widget();
        if (!widget) return;
        frameless = widget->windowFlags().testFlag(Qt::FramelessWindowHint);
        on_top = widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        translucent = widget->testAttribute(Qt::WA_TranslucentBackground);
        auto png = platform::qt::grab_window_png(d, "run-overlay");
        if (png && png->size() > 8) {
            std::ofstream(overlay_output_dir / "overlay_progress_view.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
            grabbed = true;
        }
    };
    drive(*qt, on_qt);
    EXPECT_EQ(on_qt.failures, std::vector<std::string>{});
    EXPECT_TRUE(on_qt.built_hidden);
    EXPECT_TRUE(frameless && on_top && translucent);
    // The offscreen platform activates every window it shows; the focus is checked under X below.
    EXPECT_TRUE(grabbed);
    EXPECT_TRUE(fs::exists(overlay_output_dir / "overlay_progress_view.png"));

    // The same steps on the headless desktop with the same monitors land on the same pixels.
    platform::headless::HeadlessOptions options;
    options.monitors = on_qt.monitors;
    options.data_dir = qt.environment.path() / "headless";
    platform::headless::HeadlessDesktop headless(options);
    Drive on_headless;
    drive(headless, on_headless);
    EXPECT_EQ(on_headless.failures, std::vector<std::string>{});
    ASSERT_EQ(on_qt.geometry.size(), kSteps.size());
    for (std::size_t i = 0; i < kSteps.size(); ++i)
        EXPECT_EQ(on_qt.geometry[i], on_headless.geometry[i]) << "after " << kSteps[i].command;
}

TEST(OverlayWindow, UnderAnXServerItAsksToStayAboveAndLeavesTheFocusOnMain) {
    test_support::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start: " << server.failure();
    setenv("DISPLAY", server.display().c_str(), 1);
    auto qt = test_support::qt_desktop_for("overlay-xvfb", "xcb");
    ASSERT_TRUE(qt);
    Drive on_x;
    std::string wm_state;
    on_x.while_shown = [&](platform::Desktop& d) {
        const auto handle = d.window("run-overlay")->native_handle().value_or(0);
        wm_state = test_support::command_output("xprop -display " + server.display() + " -id " + std::to_string(handle) + " _NET_WM_STATE 2>&1");
    };
    drive(*qt, on_x);
    EXPECT_EQ(on_x.failures, std::vector<std::string>{});
    EXPECT_TRUE(on_x.built_hidden);
    EXPECT_NE(wm_state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << wm_state;
    EXPECT_TRUE(on_x.main_focused_after_show);
    EXPECT_FALSE(on_x.overlay_focused_after_show);
}
