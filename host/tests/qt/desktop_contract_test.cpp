// The desktop framework seam's promises, stated once and run against every backend: the headless
// desktop and the Qt shell (offscreen, real windows). A Windows backend joins the list on Windows.
//
// Each test runs the application on the test's thread, which plays the main thread; what a scenario
// asks runs on a thread of its own, as the host's tasks ask it, and is checked once the run is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "platform/desktop.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "qt_test_support.hpp"

namespace {

namespace platform = lumenook_desktop_lib::platform;
namespace support = lumenook_desktop_lib::test_support;

struct HeadlessBackend {
    static constexpr const char* kName = "Headless";
    static std::unique_ptr<platform::Desktop> make(const std::filesystem::path& environment) {
        platform::headless::HeadlessOptions options;
        options.data_dir = environment / "data";
        return std::make_unique<platform::headless::HeadlessDesktop>(std::move(options));
    }
    // The user chooses a tray menu entry.
    static void choose_tray_entry(platform::Desktop& d, const platform::MenuItem& item) {
        static_cast<platform::headless::HeadlessDesktop&>(d).click_tray_menu(item.id);
    }
};

struct QtBackend {
    static constexpr const char* kName = "Qt";
    static std::unique_ptr<platform::Desktop> make(const std::filesystem::path&) { return support::embedded_qt_desktop(); }
    static void choose_tray_entry(platform::Desktop& d, const platform::MenuItem& item) {
        d.post_to_main([label = QString::fromStdString(item.label)] {
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* menu = qobject_cast<QMenu*>(widget);
                if (menu == nullptr) continue;
                for (QAction* action : menu->actions()) {
                    if (action->text() == label) action->trigger();
                }
            }
        });
    }
};

// Waits until the main thread has run everything queued there before this call.
bool settle(platform::Desktop& d) {
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    d.post_to_main([done] { done->set_value(); });
    return ran.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

platform::WindowConfig window_config(std::string label, bool visible = true) {
    platform::WindowConfig config;
    config.label = std::move(label);
    config.visible = visible;
    return config;
}

template <class Backend>
class DesktopContract : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = Backend::make(environment.path());
        ASSERT_TRUE(desktop);
    }

    // Runs the application with `windows`; once it is ready, `scenario` runs on a thread of its own and
    // the application exits with 0 when it returns. What the scenario finds wrong is in `failures`.
    tl::expected<int, platform::RunFailure> run_scenario(std::vector<platform::WindowConfig> windows,
                                                         platform::AppHooks hooks,
                                                         std::function<void(platform::Desktop&)> scenario) {
        auto config = support::test_app_config();
        config.windows = std::move(windows);
        std::thread worker;
        hooks.run_event = [&worker, scenario](platform::Desktop& d, const platform::RunEvent& event) {
            if (event.kind != platform::RunEventKind::Ready) return;
            worker = std::thread([&d, scenario] {
                scenario(d);
                d.exit(0);
            });
        };
        auto outcome = desktop->run(config, hooks);
        if (worker.joinable()) worker.join();
        return outcome;
    }

    void check(bool ok, const std::string& what) {
        std::lock_guard lock(failures_mu);
        if (!ok) failures.push_back(what);
    }

    // The environment each backend runs in, which outlives its desktop.
    support::TempFolder environment = support::prepare_environment(
        std::string(Backend::kName) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<platform::Desktop> desktop;
    std::mutex failures_mu;
    std::vector<std::string> failures;
};

struct BackendNames {
    template <class Backend>
    static std::string GetName(int) {
        return Backend::kName;
    }
};
using Backends = ::testing::Types<HeadlessBackend, QtBackend>;
TYPED_TEST_SUITE(DesktopContract, Backends, BackendNames);

TYPED_TEST(DesktopContract, WindowsAreFoundByLabelAndOneLabelBuildsOneWindow) {
    const auto code = this->run_scenario({window_config("main")}, {}, [this](platform::Desktop& d) {
        this->check(d.window("main") != nullptr, "the configured window exists when the loop is ready");
        this->check(d.window("no-such-window") == nullptr, "no window for an unknown label");
        auto overlay = window_config("run-overlay", /*visible=*/false);
        overlay.inner_size = platform::LogicalSize{400, 300};
        this->check(d.build_window(overlay).has_value(), "a window is built");
        this->check(!d.build_window(overlay).has_value(), "a second window with the same label is refused");
        auto w = d.window("run-overlay");
        this->check(w && w->label() == "run-overlay", "the built window is found by its label");
        if (!w) return;
        this->check(w->is_visible() == false, "built hidden");
        this->check(w->show() && w->is_visible() == true, "shown");
        this->check(w->hide() && w->is_visible() == false, "hidden again");
        auto labels = d.window_labels();
        std::sort(labels.begin(), labels.end());
        this->check(labels == std::vector<std::string>{"main", "run-overlay"}, "the labels of every window");
    });
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(this->failures, std::vector<std::string>{});
}

TYPED_TEST(DesktopContract, ACloseRequestTheHandlerPreventsKeepsTheWindow) {
    std::vector<std::string> destroyed;
    platform::AppHooks hooks;
    hooks.window_event = [&destroyed](platform::Desktop&, platform::Window& w, platform::WindowEvent& e) {
        if (e.kind == platform::WindowEventKind::CloseRequested && w.label() == "main") e.prevent_close();
        if (e.kind == platform::WindowEventKind::Destroyed) destroyed.push_back(w.label());
    };
    const auto code = this->run_scenario(
        {window_config("main"), window_config("sidecar-log-viewer")}, hooks, [this](platform::Desktop& d) {
            for (const char* label : {"main", "sidecar-log-viewer"}) {
                if (auto w = d.window(label)) this->check(w->close().has_value(), std::string("close asked of ") + label);
            }
            this->check(settle(d), "the main thread answers");
            this->check(d.window("main") != nullptr, "the window whose close was prevented stays");
            this->check(d.window("sidecar-log-viewer") == nullptr, "the other window is gone");
        });
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(this->failures, std::vector<std::string>{});
    EXPECT_EQ(destroyed, std::vector<std::string>{"sidecar-log-viewer"});
}

TYPED_TEST(DesktopContract, TrayMenuEntriesReachTheirHandlerByIdAlsoAfterTheMenuIsReplaced) {
    std::vector<std::string> chosen;
    const auto code = this->run_scenario({window_config("main")}, {}, [this, &chosen](platform::Desktop& d) {
        using platform::MenuItem;
        platform::TrayIconConfig tray;
        tray.id = "main";
        tray.tooltip = "Lumenook Desktop";
        tray.menu = {MenuItem::item("show", "Open"), MenuItem::make_separator(), MenuItem::item("off", "Off", false)};
        tray.on_menu = [&chosen](platform::Desktop&, std::string_view id) { chosen.emplace_back(id); };
        this->check(d.create_tray_icon(tray).has_value(), "the tray icon is created");
        TypeParam::choose_tray_entry(d, tray.menu[0]);
        TypeParam::choose_tray_entry(d, tray.menu[2]);  // disabled: never reaches the handler
        this->check(settle(d), "the main thread answers");
        const MenuItem quit = MenuItem::item("quit", "Quit");
        this->check(d.set_tray_menu("main", {quit}).has_value(), "the menu is replaced");
        TypeParam::choose_tray_entry(d, quit);
        this->check(settle(d), "the main thread answers");
        this->check(!d.set_tray_menu("elsewhere", {}).has_value(), "no menu for a tray that does not exist");
    });
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(this->failures, std::vector<std::string>{});
    EXPECT_EQ(chosen, (std::vector<std::string>{"show", "quit"}));
}

TYPED_TEST(DesktopContract, AnExitRequestEndsTheRunWithItsCodeAfterTheReadyAndExitEvents) {
    std::vector<std::pair<platform::RunEventKind, int>> events;
    platform::AppHooks hooks;
    hooks.run_event = [&events](platform::Desktop& d, const platform::RunEvent& e) {
        events.emplace_back(e.kind, e.exit_code);
        if (e.kind == platform::RunEventKind::Ready) d.exit(7);
    };
    auto config = support::test_app_config();
    config.windows = {window_config("main")};
    const auto code = this->desktop->run(config, hooks);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 7);
    using K = platform::RunEventKind;
    EXPECT_EQ(events, (std::vector<std::pair<K, int>>{{K::Ready, 0}, {K::ExitRequested, 7}, {K::Exit, 7}}));
}

TYPED_TEST(DesktopContract, AFailingSetupEndsTheRunBeforeAnyOtherEvent) {
    std::vector<platform::RunEventKind> events;
    platform::AppHooks hooks;
    hooks.setup = [](platform::Desktop&) -> tl::expected<void, std::string> {
        return tl::unexpected(std::string("no tray"));
    };
    hooks.run_event = [&events](platform::Desktop&, const platform::RunEvent& e) { events.push_back(e.kind); };
    auto config = support::test_app_config();
    config.windows = {window_config("main")};
    const auto outcome = this->desktop->run(config, hooks);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().stage, platform::RunFailure::Stage::Setup);
    EXPECT_EQ(outcome.error().message, "no tray");
    EXPECT_EQ(events, std::vector<platform::RunEventKind>{});
}

}  // namespace
