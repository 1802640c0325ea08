// The run overlay's page on the embedded front end inside the real overlay window, with the host's
// own overlay commands answering it: a pause on "data_entry_help" (Skip offered), the takeover card
// while a run fills, and review mode with its run strip. The run status the sidecar would report is
// answered by the test (as the status route would), and pushed as the main window's banner pushes
// it. Each view is grabbed, checked for its colours, and kept beside the test for a look.
//
// The second test runs the same views end to end: signed in against the stand-in back end, the run
// reset and started through the host's client commands, carried to the fake sidecar, and every
// status read back from the fake sidecar through the host's own `get_run_status`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>
#include <testing/auth_paths.hpp>
#include <testing/fake_backend.hpp>
#include <testing/run_paths.hpp>
#include <testing/sidecar_paths.hpp>

#include "app.hpp"
#include "auth_storage.hpp"
#include "commands/auth.hpp"
#include "commands/dispatch.hpp"
#include "commands/overlay.hpp"
#include "lib.hpp"
#include "platform/credentials.hpp"
#include "sidecar_lifecycle.hpp"
#include "support/fake_sidecar_control.hpp"
#include "installed_fake_sidecar.hpp"
#include "platform/qt/qt_desktop.hpp"
#include "qt_test_support.hpp"
#include "state.hpp"
#include "support/test_account.hpp"

namespace fs = std::filesystem;
namespace sidecar_control = lumenook_desktop_lib::testing::fake_sidecar;
using namespace lumenook_desktop_lib;
using platform::Json;

namespace {

const fs::path run_views_output_dir = fs::path(LUMENOOK_TEST_OUTPUT_DIR);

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

// A colour of the shared stylesheet that follows the page's light or dark theme (the local hour
// picks it): the pixels near whichever of the two the grab shows.
struct ThemedColour {
    QColor light;
    QColor dark;
};
int count_near(const QImage& image, ThemedColour colour, int tolerance = 24) {
    return std::max(count_near(image, colour.light, tolerance), count_near(image, colour.dark, tolerance));
}

using test_support::FutureResponder;

// Grabs the overlay window once the page has settled after its last size report, into `grabs` and
// beside the test as "<name>.png"; a failed grab is added to `failures`. Called off the main thread.
void grab_overlay(platform::Desktop& d, const std::string& name, std::map<std::string, QImage>& grabs,
                  std::vector<std::string>& failures) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::promise<void> done;
    d.post_to_main([&] {
        auto png = platform::qt::grab_window_png(d, "run-overlay");
        if (png) {
            std::ofstream(run_views_output_dir / (name + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
            grabs[name].loadFromData(png->data(), int(png->size()), "PNG");
        } else {
            failures.push_back("grab " + name + ": " + png.error().message);
        }
        done.set_value();
    });
    done.get_future().wait();
}

// What the page said: its trace lines (through log forwarding) and its content-size reports.
struct PageRecord {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> lines;
    int resizes = 0;

    // The overlay page's log lines and size reports, as they pass on their way to the host.
    void record(const platform::InvokeRequest& request) {
        if (request.command != "log_frontend" && request.command != "resize_run_overlay") return;
        std::lock_guard lock(mu);
        if (request.command == "log_frontend") lines.push_back(request.args.value("message", ""));
        else resizes += 1;
        changed.notify_all();
    }

    template <class Pred>
    bool wait_for(Pred pred) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return pred(*this); });
    }
    bool saw(const std::string& text) { return count(text) > 0; }
    long count(const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// The host with one hidden main window; the overlay is made by the host's own commands.
platform::AppConfig hidden_main_config() {
    platform::AppConfig config = test_support::test_app_config();
    config.single_instance = false;
    platform::WindowConfig main;
    main.label = "main";
    main.title = "Lumenook Desktop";
    main.inner_size = platform::LogicalSize{640, 480};
    main.visible = false;
    config.windows = {main};
    return config;
}

// A command as the main window's page calls it, answered by the host's dispatcher on the UI thread; a
// refusal is added to `failures`.
Json call_as_page(platform::Desktop& d, commands::Dispatcher& dispatcher, const std::string& command, const Json& args,
                  std::vector<std::string>& failures) {
    auto responder = std::make_shared<FutureResponder>();
    auto answer = responder->future();
    d.post_to_main([&dispatcher, command, args, responder] {
        platform::InvokeRequest request{command, args, "main", responder};
        if (!dispatcher.invoke(request)) responder->reject("no such command");
    });
    auto [ok, value] = answer.get();
    if (!ok) failures.push_back(command + ": " + value.dump());
    return value;
}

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

    platform::AppConfig config = hidden_main_config();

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
        page.record(request);
        return dispatcher.invoke(request);
    };
    auto call = [&](platform::Desktop& d, const std::string& command, const Json& args) {
        (void)call_as_page(d, dispatcher, command, args, failures);
    };
    // Grabs the overlay once the page has settled after its last size report.
    auto grab = [&](platform::Desktop& d, const std::string& name) { grab_overlay(d, name, grabs, failures); };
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

    const QColor brand(0x6d, 0x28, 0xd9);
    const ThemedColour amber{QColor(0xb4, 0x53, 0x09), QColor(0xfb, 0xbf, 0x24)};
    const ThemedColour amber_box{QColor(0xfe, 0xf3, 0xc7), QColor(0x3b, 0x23, 0x03)};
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

namespace {

using lumenook_desktop_lib::test_support::kEmail;
using lumenook_desktop_lib::test_support::kPassword;

// What the fake sidecar's /status reports in each phase of the run, in the sidecar's own words.
nlohmann::json sidecar_status(const std::string& run_id, const std::string& phase) {
    nlohmann::json status = {{"run_id", run_id}, {"state", phase}, {"total_forms", 4}, {"errors", nlohmann::json::array()},
                             {"supports_skip", true}, {"blocking_dialog", nullptr}};
    nlohmann::json forms = {{{"form_code", "1040"}, {"form_label", "Form 1040"}}};
    if (phase == "paused") {
        status["current_form_label"] = "Form W-2";
        status["blocking_dialog"] = {{"rule_id", "data_entry_help"}, {"label", "Drake needs an entry"}, {"title", "Help"},
                                     {"message_preview", "Box 1 must be entered."}, {"class_name", "TMessageForm"},
                                     {"user_action", ""}};
    } else {
        forms.push_back({{"form_code", "W2"}, {"form_label", "Form W-2"}});
        status["current_form_label"] = "Schedule C";
    }
    if (phase == "completed") {
        forms.push_back({{"form_code", "SCHC"}, {"form_label", "Schedule C"}});
        status["safe_to_advance"] = true;
    }
    status["progress_events"] = forms;
    return status;
}

}  // namespace

TEST(RunViews, ARunStartedThroughTheHostShowsItsPauseTakeoverAndReviewFromTheFakeSidecar) {
    // The host's installation folder, with the fake sidecar in the place of the real one.
    const test_support::InstalledFakeSidecar install;

    lumenook::testing::FakeBackend backend;
    auto auth = std::make_shared<lumenook::testing::AuthPaths>(lumenook::common::real_clock());
    lumenook::testing::SidecarPaths sidecar_paths{backend};
    lumenook::testing::RunPaths runs{backend, auth, sidecar_paths};
    auth->add_user({kEmail, kPassword, "user-1", {{"biz-1", "acme", "Acme Tax"}}, true});
    lumenook::testing::register_auth_paths(backend, auth);
    backend.start();
    ::setenv("LUMENOOK_BACKEND_URL", backend.base_url().c_str(), 1);

    auto desktop = test_support::qt_desktop_for("run-views-host");
    ASSERT_TRUE(desktop);
    lumenook::common::TaskRuntime runtime(lumenook::common::real_clock(), {2, 1});
    AppHandle app(*desktop, runtime, {"lumenook_desktop"});
    auto state = std::make_shared<AppState>();
    app.manage(state);
    app.manage(install.services());
    commands::Dispatcher dispatcher(app, build_command_table());

    PageRecord page;
    std::vector<std::string> failures;
    std::map<std::string, QImage> grabs;
    std::atomic<int> review_hand_offs = 0;

    platform::AppConfig config = hidden_main_config();

    platform::AppHooks hooks;
    hooks.setup = [&](platform::Desktop&) -> tl::expected<void, std::string> {
        if (auto ready = auth_storage::setup_auth_credentials(app, std::make_shared<platform::MemoryCredentials>()); !ready) return ready;
        commands::overlay::prewarm_overlay_window(app);
        return {};
    };
    hooks.invoke = [&](platform::Desktop&, platform::InvokeRequest& request) {
        if (request.command == "open_overlay_review_for_last_run") review_hand_offs += 1;
        page.record(request);
        return dispatcher.invoke(request);
    };
    // A command as the main window's page calls it, answered by the host.
    auto call = [&](platform::Desktop& d, const std::string& command, const Json& args) {
        return call_as_page(d, dispatcher, command, args, failures);
    };
    const auto resizes = [&] {
        std::lock_guard lock(page.mu);
        return page.resizes;
    };
    // The fake sidecar's next phase, then one poll of the main window's banner: the host's answer
    // relayed to the overlay as the banner relays it. Waits, when `before` is given, for a size report
    // past it or for the card shown again in that phase: the card reports its size only when it
    // changed, and on a slow machine it may have reported this phase's size already.
    auto report = [&](platform::Desktop& d, const std::string& run_id, const std::string& phase, std::optional<int> before) {
        const std::string shown = "visible=true state=" + phase;
        long shown_before = 0;
        {
            std::lock_guard lock(page.mu);
            shown_before = page.count(shown);
        }
        const auto set = sidecar_control::control(state->sidecar_slot->get(), "/__fake/status", sidecar_status(run_id, phase));
        if (!set || set->status != 200) failures.push_back("the fake sidecar did not take the " + phase + " status");
        const Json status = call(d, "get_run_status", Json::object());
        if (status.value("state", "") != phase) failures.push_back("get_run_status answered " + status.dump() + " for " + phase);
        std::promise<void> pushed;
        d.post_to_main([&] {
            if (auto w = d.window("run-overlay")) w->emit("run-status-updated", status);
            pushed.set_value();
        });
        pushed.get_future().wait();
        if (before && !page.wait_for([&](PageRecord& p) { return p.resizes > *before || p.count(shown) > shown_before; }))
            failures.push_back("no new size after " + phase);
    };
    auto grab = [&](platform::Desktop& d, const std::string& name) { grab_overlay(d, name, grabs, failures); };
    std::string run_id;
    hooks.run_event = [&](platform::Desktop& d, const platform::RunEvent& event) {
        if (event.kind != platform::RunEventKind::Ready) return;
        std::thread([&] {
            if (auto signed_in = commands::auth::desktop_login(app, {kEmail, kPassword, std::nullopt}); !signed_in)
                failures.push_back("sign-in: " + signed_in.error().message);
            call(d, "start_sidecar", Json::object());
            // The banner's start: the client's QuikPass state reset, then the run started.
            call(d, "reset_quikpass_run_state", {{"clientId", "c-101"}, {"taxYear", 2025}});
            const Json started = call(d, "start_client_run", {{"clientId", "c-101"}, {"taxYear", 2025}, {"clientName", "Alex Rivera"}});
            run_id = started.is_object() && started.contains("run") ? started["run"].value("runId", "") : "";
            call(d, "show_run_overlay", Json::object());

            // The pause hands the run to review at once: the panel with its run strip.
            report(d, run_id, "paused", resizes());
            if (!page.wait_for([](PageRecord& p) { return p.saw("state=paused heading=\"Paused — needs a quick fix in Drake\""); }))
                failures.push_back("the paused HUD was not shown");
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            grab(d, "run_views_host_review");

            // The panel closed, the overlay shown again: the pause itself, with Skip.
            const int in_review = resizes();
            call(d, "close_overlay_review", Json::object());
            call(d, "show_run_overlay", Json::object());
            report(d, run_id, "paused", in_review);
            grab(d, "run_views_host_paused");

            report(d, run_id, "running", resizes());
            grab(d, "run_views_host_takeover");

            report(d, run_id, "completed", std::nullopt);
            if (!page.wait_for([](PageRecord& p) { return p.saw("state=completed"); })) failures.push_back("the ending was not shown");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            d.exit(0);
        }).detach();
    };
    std::jthread watchdog([&](std::stop_token stop) {
        if (lumenook::common::RealClock().sleep_for(std::chrono::seconds(150), stop)) desktop->exit(2);
    });
    const auto code = desktop->run(config, hooks);
    watchdog.request_stop();
    const auto sent = sidecar_control::bodies(state->sidecar_slot->get(), "/run");
    sidecar_lifecycle::stop_sidecar_process(app, *state);
    runtime.request_stop();
    backend.stop();
    ::unsetenv("LUMENOOK_BACKEND_URL");
    ASSERT_TRUE(code) << code.error().message;
    ASSERT_EQ(*code, 0) << "the views did not settle in time";
    EXPECT_EQ(failures, std::vector<std::string>{});

    // The run the back end created is the one the sidecar was given, with the client's year.
    ASSERT_FALSE(run_id.empty());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("run_id", ""), run_id);
    EXPECT_EQ(sent[0].value("client_id", ""), "c-101");
    EXPECT_EQ(sent[0].value("tax_year", 0), 2025);
    EXPECT_EQ(runs.bodies(".*/runs/reset/"), (std::vector<nlohmann::json>{{{"clientId", "c-101"}, {"taxYear", 2025}}}));
    EXPECT_EQ(review_hand_offs.load(), 1) << "the run is handed to review once, at its pause";

    const QColor brand(0x6d, 0x28, 0xd9);
    const ThemedColour amber{QColor(0xb4, 0x53, 0x09), QColor(0xfb, 0xbf, 0x24)};
    const ThemedColour amber_box{QColor(0xfe, 0xf3, 0xc7), QColor(0x3b, 0x23, 0x03)};
    const QImage& review = grabs["run_views_host_review"];
    ASSERT_FALSE(review.isNull());
    EXPECT_GE(review.width(), 380);
    EXPECT_GE(review.height(), 420);
    EXPECT_GT(count_near(review, brand), 2 * (review.width() + review.height())) << "the review panel's border is missing";
    EXPECT_GT(count_near(review, amber_box, 6), 1000) << "the run strip's pause is missing";
    const QImage& paused = grabs["run_views_host_paused"];
    ASSERT_FALSE(paused.isNull());
    EXPECT_LT(paused.height(), review.height()) << "the overlay is still the review panel";
    EXPECT_GT(count_near(paused, amber_box, 6), 2000) << "the pause's steps box is missing";
    EXPECT_GT(count_near(paused, amber), 150) << "the pause's amber marks are missing";
    const QImage& takeover = grabs["run_views_host_takeover"];
    ASSERT_FALSE(takeover.isNull());
    EXPECT_GT(count_near(takeover, brand), 200) << "the takeover card's loader and bar are missing";
    EXPECT_EQ(count_near(takeover, amber_box, 6), 0) << "the takeover card still shows the pause";
}
