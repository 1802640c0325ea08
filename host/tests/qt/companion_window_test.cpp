// The Document Drop companion as a real Qt window, driven through the host's own commands and tray:
// built with its settings, loading the entry page as "document-drop", placed in the corner of the
// available area, hearing its target through the page bridge, hidden (and its geometry kept) on a
// close, and reached from the real tray menu; offscreen, and under an X server of the test's own for
// the focus (the offscreen platform activates every window it shows).
#include <gtest/gtest.h>


#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/dispatch.hpp"
#include "lib.hpp"
#include "manifest/manifest.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "state.hpp"
#include "tray.hpp"
#include "window_events.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;
using platform::Json;

namespace {

using test_support::FutureResponder;

// What one drive of the companion saw.
struct CompanionDrive {
    std::vector<std::string> failures;
    bool mounted = false;
    bool frameless = false, on_top = false, tool = false, no_shadow = false, translucent = false, quiet_show = false;
    bool built_hidden = false;
    platform::PhysicalRect work_area;
    platform::PhysicalPosition position;
    platform::PhysicalSize size;
    bool companion_focused_after_explicit = false;
    bool main_focused_after_automatic = false;
    bool companion_focused_after_automatic = true;
    std::string page_heard;  // the payload the page's listener reported
    bool hidden_after_close = false;
    bool geometry_saved = false;
    std::string tray_target;  // the target the tray's enable entry sent
};

QWidget* widget_titled(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == title) return top;
    return nullptr;
}

constexpr const char* kListenScript = R"JS(
  window.__LUMENOOK_DESKTOP__.listen("document-drop://window-target",
      (payload) => window.__LUMENOOK_DESKTOP__.invoke("test_report", { payload }));
)JS";

void drive(platform::Desktop& desktop, CompanionDrive& out) {
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(desktop, runtime, {"companion_window_test"});
    app.manage(std::make_shared<AppState>());
    commands::Dispatcher dispatcher(app, build_command_table());

    std::mutex mu;
    std::condition_variable cv;
    bool mounted = false;
    std::string reported;
    const auto wait_for = [&](auto done) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(60), done);
    };

    platform::AppConfig config = test_support::test_app_config();
    config.single_instance = false;
    platform::WindowConfig main;
    main.label = "main";
    main.title = "Lumenook Desktop";
    main.inner_size = platform::LogicalSize{640, 480};
    config.windows = {main};

    const auto call = [&](const std::string& command, Json args) {
        auto responder = std::make_shared<FutureResponder>();
        auto answer = responder->future();
        desktop.post_to_main([&, command, args, responder] {
            platform::InvokeRequest request{command, args, "main", responder};
            if (!dispatcher.invoke(request)) responder->reject("no such command");
        });
        auto [ok, value] = answer.get();
        if (!ok) out.failures.push_back(command + ": " + value.dump());
    };
    const auto on_main = [&](std::function<void()> f) {
        std::promise<void> done;
        desktop.post_to_main([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    };
    const auto show = [&](const char* kind, const char* presentation) {
        call("show_document_drop_window", {{"request", {{"target", {{"kind", kind}}}, {"presentation", presentation}}}});
    };

    platform::AppHooks hooks;
    hooks.invoke = [&](platform::Desktop&, platform::InvokeRequest& r) {
        if (r.command == "webview_mounted" && r.window_label == "document-drop") {
            std::lock_guard lock(mu);
            mounted = true;
            cv.notify_all();
        } else if (r.command == "test_report") {
            std::lock_guard lock(mu);
            reported = r.args.value("payload", Json()).dump();
            cv.notify_all();
            r.responder->resolve(nullptr);
            return true;
        }
        return dispatcher.invoke(r);
    };
    hooks.window_event = [&](platform::Desktop&, platform::Window& window, platform::WindowEvent& event) {
        handle_window_event(app, window, event);
    };
    hooks.setup = [&](platform::Desktop&) { return tray::build_tray(app); };
    std::thread steps;
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        steps = std::thread([&] {
            call("focus_main_window", Json::object());
            show("inbox", "explicit");
            const auto companion = d.window("document-drop");
            if (!companion) {
                out.failures.push_back("no companion window");
                return d.exit(1);
            }
            out.mounted = wait_for([&] { return mounted; });
            out.companion_focused_after_explicit = companion->is_focused().value_or(false);
            out.position = companion->outer_position().value_or(platform::PhysicalPosition{-1, -1});
            out.size = companion->outer_size().value_or(platform::PhysicalSize{});
            if (auto monitors = d.available_monitors(); monitors && !monitors->empty()) out.work_area = monitors->front().work_area;
            on_main([&] {
                QWidget* widget = widget_titled(QStringLiteral("Lumenook Document Drop"));
                if (!widget) return;
                const auto flags = widget->windowFlags();
                out.frameless = flags.testFlag(Qt::FramelessWindowHint);
                out.on_top = flags.testFlag(Qt::WindowStaysOnTopHint);
                out.tool = (flags & Qt::WindowType_Mask) == Qt::Tool;
                out.no_shadow = flags.testFlag(Qt::NoDropShadowWindowHint);
                out.translucent = widget->testAttribute(Qt::WA_TranslucentBackground);
                out.quiet_show = widget->testAttribute(Qt::WA_ShowWithoutActivating);
                if (auto* view = widget->findChild<QWebEngineView*>()) view->page()->runJavaScript(QString::fromUtf8(kListenScript));
            });
            // The page hears the next target through the bridge.
            show("settings", "explicit");
            wait_for([&] { return !reported.empty(); });
            out.page_heard = reported;

            // An automatic show leaves the focus where it is.
            call("hide_document_drop_window", Json::object());
            call("focus_main_window", Json::object());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            show("inbox", "automatic");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            out.main_focused_after_automatic = d.window("main")->is_focused().value_or(false);
            out.companion_focused_after_automatic = companion->is_focused().value_or(true);

            // A close request hides it and keeps its geometry.
            on_main([&] {
                if (QWidget* widget = widget_titled(QStringLiteral("Lumenook Document Drop"))) widget->close();
            });
            out.hidden_after_close = companion->is_visible() == false;
            out.geometry_saved = fs::exists(d.app_data_dir() / "document_drop_ui.dat");

            // The real tray menu's enable entry reaches the companion.
            reported.clear();
            on_main([&] {
                for (QWidget* widget : QApplication::allWidgets()) {
                    auto* menu = qobject_cast<QMenu*>(widget);
                    if (!menu) continue;
                    for (QAction* action : menu->actions())
                        if (action->text() == QStringLiteral("Enable Document Drop\u2026") && action->isEnabled()) action->trigger();
                }
            });
            wait_for([&] { return !reported.empty(); });
            out.tray_target = reported;
            d.exit(0);
        });
    };
    std::jthread watchdog([&desktop](std::stop_token stop) {
        if (lumenook::common::RealClock().sleep_for(std::chrono::seconds(150), stop)) desktop.exit(2);
    });
    const auto code = desktop.run(config, hooks);
    if (steps.joinable()) steps.join();
    watchdog.request_stop();
    if (!code) out.failures.push_back("run: " + code.error().message);
    else if (*code != 0) out.failures.push_back("exit code " + std::to_string(*code));
    runtime.request_stop();
}

void expect_common(const CompanionDrive& d) {
    EXPECT_EQ(d.failures, std::vector<std::string>{});
    EXPECT_TRUE(d.mounted) << "the entry page reports its mount as document-drop";
    EXPECT_TRUE(d.frameless && d.on_top && d.tool && d.no_shadow && d.translucent && d.quiet_show);
    // Bottom-right of the available area, 24 px in.
    EXPECT_EQ(d.position.x + static_cast<std::int64_t>(d.size.width), d.work_area.position.x + static_cast<std::int64_t>(d.work_area.size.width) - 24);
    EXPECT_EQ(d.position.y + static_cast<std::int64_t>(d.size.height), d.work_area.position.y + static_cast<std::int64_t>(d.work_area.size.height) - 24);
    EXPECT_EQ(d.page_heard, R"({"target":{"kind":"settings"},"presentation":"explicit"})");
    EXPECT_TRUE(d.hidden_after_close);
    EXPECT_TRUE(d.geometry_saved);
    EXPECT_EQ(d.tray_target, R"({"target":{"kind":"enable"},"presentation":"explicit"})");
}

}  // namespace

TEST(CompanionWindow, OffscreenItIsBuiltWithItsSettingsPlacedAndReachedFromTheTray) {
    auto qt = test_support::qt_desktop_for("companion-offscreen");
    ASSERT_TRUE(qt);
    CompanionDrive out;
    drive(*qt, out);
    expect_common(out);
}

// Under an X server the window system decides the focus: an explicit show takes it, an automatic
// one leaves it on main.
TEST(CompanionWindow, UnderAnXServerAnExplicitShowTakesTheFocusAndAnAutomaticOneLeavesItOnMain) {
    test_support::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start: " << server.failure();
    setenv("DISPLAY", server.display().c_str(), 1);
    auto qt = test_support::qt_desktop_for("companion-xvfb", "xcb");
    ASSERT_TRUE(qt);
    CompanionDrive out;
    drive(*qt, out);
    expect_common(out);
    EXPECT_TRUE(out.companion_focused_after_explicit);
    EXPECT_TRUE(out.main_focused_after_automatic);
    EXPECT_FALSE(out.companion_focused_after_automatic);
}
