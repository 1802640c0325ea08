// The run overlay's page on the embedded front end inside the real overlay window, with the host's
// own overlay commands answering it: a pause on "data_entry_help" (Skip offered), the takeover card
// while a run fills, and review mode with its run strip. The run status the sidecar would report is
// answered by the test (as the status route would), and pushed as the main window's banner pushes
// it. Each view is grabbed, checked for its colours, and kept beside the test for a look.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app.hpp"
#include "commands/dispatch.hpp"
#include "commands/overlay.hpp"
#include "lib.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "state.hpp"

namespace fs = std::filesystem;
using namespace lumenook_desktop_lib;
using platform::Json;

namespace {

const fs::path output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);

Json paused_status() {
    return {{"runId", "run-1"}, {"state", "paused"}, {"currentFormLabel", "Form W-2"}, {"totalForms", 4},
            {"progressEvents", {{{"formCode", "1040"}, {"formLabel", "Form 1040"}}}}, {"supportsSkip", true},
            {"blockingDialog", {{"ruleId", "data_entry_help"}, {"label", "Drake needs an entry"}, {"title", "Help"},
                                {"messagePreview", "Box 1 must be entered."}, {"className", "TMessageForm"},
                                {"userAction", nullptr}}},
            {"errors", Json::array()}};
}

Json running_status() {
    return {{"runId", "run-1"}, {"state", "running"}, {"currentFormLabel", "Schedule C"}, {"totalForms", 4},
            {"progressEvents", {{{"formCode", "1040"}, {"formLabel", "Form 1040"}}, {{"formCode", "W2"}, {"formLabel", "Form W-2"}}}},
            {"supportsSkip", true}, {"blockingDialog", nullptr}, {"errors", Json::array()}};
}

// Pixels within `tolerance` of the colour, over the whole grab.
int count_near(const QImage& image, QColor colour, int tolerance = 24) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance)
                ++n;
        }
    }
    return n;
}

using test_support::FutureResponder;

// What the page said: its trace lines (through log forwarding) and its content-size reports.
struct PageRecord {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> lines;
    int resizes = 0;

    template <class Pred>
    bool wait_for(Pred pred) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return pred(*this); });
    }
    bool saw(const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST(RunViews, PausedTakeoverAndReviewOnTheEmbeddedOverlay) {
    auto desktop = test_support::qt_desktop_for("run-views");
    ASSERT_TRUE(desktop);
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(*desktop, runtime, {"run_views_test"});
    app.manage(std::make_shared<AppState>());
    commands::Dispatcher dispatcher(app, build_command_table());

    std::mutex status_mu;
    Json status = paused_status();
    PageRecord page;
    std::vector<std::string> failures;
    std::map<std::string, QImage> grabs;

    platform::AppConfig config = test_support::test_app_config();
    config.single_instance = false;
    platform::WindowConfig main;
    main.label = "main";
    main.title = "Lumenook Desktop";
    main.inner_size = platform::LogicalSize{640, 480};
    main.visible = false;
    config.windows = {main};

    platform::AppHooks hooks;
    hooks.setup = [&](platform::Desktop&) -> tl::expected<void, std::string> {
        commands::overlay::prewarm_overlay_window(app);
        return {};
    };
    hooks.invoke = [&](platform::Desktop&, platform::InvokeRequest& request) {
        if (request.command == "get_run_status") {
            std::lock_guard lock(status_mu);
            request.responder->resolve(status);
            return true;
        }
        if (request.command == "log_frontend" || request.command == "resize_run_overlay") {
            std::lock_guard lock(page.mu);
            if (request.command == "log_frontend") page.lines.push_back(request.args.value("message", ""));
            else page.resizes += 1;
            page.changed.notify_all();
        }
        return dispatcher.invoke(request);
    };
    auto call = [&](platform::Desktop& d, const std::string& command, const Json& args) {
        auto responder = std::make_shared<FutureResponder>();
        auto answer = responder->future();
        d.post_to_main([&, command, args, responder] {
            platform::InvokeRequest request{command, args, "main", responder};
            if (!dispatcher.invoke(request)) responder->reject("no such command");
        });
        auto [ok, value] = answer.get();
        if (!ok) failures.push_back(command + ": " + value.dump());
    };
    // Grabs the overlay once the page has settled after its last size report.
    auto grab = [&](platform::Desktop& d, const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        std::promise<void> done;
        d.post_to_main([&] {
            auto png = platform::qt::grab_window_png(d, "run-overlay");
            if (png) {
                std::ofstream(output_dir / (name + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
                grabs[name].loadFromData(png->data(), int(png->size()), "PNG");
            } else {
                failures.push_back("grab " + name + ": " + png.error().message);
            }
            done.set_value();
        });
        done.get_future().wait();
    };
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        std::thread([&] {
            call(d, "show_run_overlay", Json::object());
            if (!page.wait_for([](PageRecord& p) { return p.saw("state=paused heading=\"Paused — needs a quick fix in Drake\""); }))
                failures.push_back("the paused HUD was not shown");
            page.wait_for([](PageRecord& p) { return p.resizes > 0; });
            grab(d, "run_views_paused");

            {
                std::lock_guard lock(status_mu);
                status = running_status();
            }
            std::promise<void> pushed;
            d.post_to_main([&] {
                if (auto w = d.window("run-overlay")) w->emit("run-status-updated", running_status());
                pushed.set_value();
            });
            pushed.get_future().wait();
            const int before = [&] { std::lock_guard lock(page.mu); return page.resizes; }();
            page.wait_for([&](PageRecord& p) { return p.resizes > before; });
            grab(d, "run_views_takeover");

            {
                std::lock_guard lock(status_mu);
                status = paused_status();
            }
            call(d, "open_overlay_review", {{"target", {{"clientId", "c-101"}, {"taxYear", 2025}, {"clientName", "Alex Rivera"}}}});
            std::promise<void> pushed_again;
            d.post_to_main([&] {
                if (auto w = d.window("run-overlay")) w->emit("run-status-updated", paused_status());
                pushed_again.set_value();
            });
            pushed_again.get_future().wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            grab(d, "run_views_review");
            d.exit(0);
        }).detach();
    };
    std::jthread watchdog([&](std::stop_token stop) {
        if (lumenook::common::RealClock().sleep_for(std::chrono::seconds(150), stop)) desktop->exit(2);
    });
    const auto code = desktop->run(config, hooks);
    watchdog.request_stop();
    runtime.request_stop();
    ASSERT_TRUE(code) << code.error().message;
    ASSERT_EQ(*code, 0) << "the views did not settle in time";
    EXPECT_EQ(failures, std::vector<std::string>{});

    const QColor brand(0x6d, 0x28, 0xd9), amber(0xd9, 0x77, 0x06), amber_box(0xff, 0xfb, 0xeb);
    const QImage& paused = grabs["run_views_paused"];
    ASSERT_FALSE(paused.isNull());
    // The "Do this" box of the pause and its amber step badges.
    EXPECT_GT(count_near(paused, amber_box, 6), 2000) << "the pause's steps box is missing";
    EXPECT_GT(count_near(paused, amber), 150) << "the pause's amber marks are missing";
    const QImage& takeover = grabs["run_views_takeover"];
    ASSERT_FALSE(takeover.isNull());
    EXPECT_GT(count_near(takeover, brand), 200) << "the takeover card's loader and bar are missing";
    EXPECT_EQ(count_near(takeover, amber_box, 6), 0) << "the takeover card still shows the pause";
    const QImage& review = grabs["run_views_review"];
    ASSERT_FALSE(review.isNull());
    EXPECT_GE(review.width(), 380);
    EXPECT_GE(review.height(), 420);
    EXPECT_GT(count_near(review, brand), 2 * (review.width() + review.height())) << "the review panel's border is missing";
    EXPECT_GT(count_near(review, amber_box, 6), 1000) << "the run strip's pause is missing";
}
