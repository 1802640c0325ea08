// The run overlay on the headless desktop: its window, placement, keeper, commands, review mode and
// collapse, with figures in physical pixels as the desktop recorded them.
#include "commands/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/pixels.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"
#include "support/running_host.hpp"
#include "support/test_processes.hpp"
#include "document_drop/companion/window.hpp"

namespace lumenook_desktop_lib {
namespace {

using platform::Json;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using testing::AppHarness;
using testing::AppHarnessOptions;
using testing::LogCapture;

const Uuid kRun = *Uuid::parse("11111111-2222-4333-8444-555555555555");

Monitor monitor(std::int32_t x, std::uint32_t width, std::uint32_t height, double scale,
                std::optional<std::uint32_t> work_height = std::nullopt) {
    return Monitor{"M", {{x, 0}, {width, height}}, {{x, 0}, {width, work_height.value_or(height)}}, scale};
}

AppHarnessOptions on_monitors(std::vector<Monitor> monitors,
                              std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock()) {
    AppHarnessOptions options;
    options.clock = std::move(clock);
    options.desktop.monitors = std::move(monitors);
    return options;
}

std::size_t count_ops(const std::vector<platform::headless::WindowCall>& calls, std::string_view op) {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.op == op; }));
}

bool wait_for(const std::function<bool()>& condition) {
    lumenook::common::RealClock clock;
    return test_support::poll_until(clock, std::chrono::seconds(20), condition);
}

TEST(OverlayGeometry, RoundsHalvesAwayFromZeroAndHoldsTheRange) {
    using commands::round_pixels;
    EXPECT_EQ(round_pixels<std::int32_t>(497.5), 498);
    EXPECT_EQ(round_pixels<std::int32_t>(-0.5), -1);
    EXPECT_EQ(round_pixels<std::int32_t>(1230.4), 1230);
    EXPECT_EQ(round_pixels<std::int32_t>(1e12), 2147483647);
    EXPECT_EQ(round_pixels<std::int32_t>(-1e12), -2147483647 - 1);
    EXPECT_EQ(round_pixels<std::int32_t>(std::nan("")), 0);
    EXPECT_EQ(round_pixels<std::uint32_t>(-3), 0u);
}

TEST(OverlayWindow, ShowPlacesTheProgressViewAtThePrimaryCornerAndKeepsItUnfocused) {
    struct Case {
        std::vector<Monitor> monitors;
        PhysicalPosition expected;
    };
    const Case cases[] = {
        {{monitor(0, 1920, 1080, 1.0)}, {1500, 744}},
        // The work area, not the full rectangle: a task bar of 40 at the bottom.
        {{monitor(0, 1920, 1080, 1.0, 1040)}, {1500, 704}},
        // At 1.5 the box and the gap grow with the scale: 2560 - 420 * 1.5, 1440 - 336 * 1.5.
        {{monitor(0, 2560, 1440, 1.5)}, {1930, 936}},
        {{}, {16, 16}},
    };
    for (const auto& c : cases) {
        AppHarness h(on_monitors(c.monitors));
        ASSERT_TRUE(h.call("focus_main_window").ok);
        const auto shown = h.call("show_run_overlay");
        ASSERT_TRUE(shown.ok) << shown.value;
        const auto overlay = h.desktop().window_state("run-overlay");
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->position, c.expected);
        EXPECT_TRUE(overlay->visible && overlay->always_on_top);
        EXPECT_TRUE(h.desktop().window_state("main")->focused) << "a show leaves the focus on main";
        EXPECT_FALSE(overlay->config.decorations || overlay->config.resizable || overlay->config.focused);
        EXPECT_TRUE(overlay->config.transparent);
        EXPECT_EQ(overlay->config.title, "Lumenook Run");
        const auto s = h.state().overlay_state->get();
        EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(404.0, 320.0));
    }
}

TEST(OverlayWindow, ABuildFailureIsTheShowsErrorAndNothingIsShown) {
    AppHarness h;
    h.desktop().fail_next_build("run-overlay", "no web view today");
    const auto shown = h.call("show_run_overlay");
    EXPECT_FALSE(shown.ok);
    EXPECT_EQ(shown.value, (Json{{"kind", "Internal"}, {"message", "no web view today"}}));
    EXPECT_EQ(h.state().overlay_keeper_generation->load(), 0u);
}

TEST(OverlayWindow, RestoreForMainShowNeedsARunOrATargetAndNeverMoves) {
    AppHarness h(on_monitors({monitor(0, 1920, 1080, 1.0)}));
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    ASSERT_TRUE(h.call("hide_run_overlay").ok);
    // What the restore asks of the window (the show's keeper may still take its first tick).
    const auto requests = [&] {
        std::vector<std::string> ops;
        for (const auto& c : h.desktop().window_calls("run-overlay"))
            if (c.op != "stay_topmost_without_activating") ops.push_back(c.op);
        return ops;
    };
    const auto before = requests();

    h.on_main([&] { commands::overlay::restore_overlay_for_main_show(h.app()); });
    EXPECT_EQ(requests(), before) << "no run, no target: stays hidden";

    h.state().active_run->set(kRun);
    h.on_main([&] { commands::overlay::restore_overlay_for_main_show(h.app()); });
    auto expected = before;
    expected.insert(expected.end(), {"show", "set_always_on_top"});
    EXPECT_EQ(requests(), expected);
    const auto overlay = h.desktop().window_state("run-overlay");
    EXPECT_TRUE(overlay->visible);
    EXPECT_EQ(overlay->position, (PhysicalPosition{1500, 744}));
}

TEST(OverlayKeeper, OneKeeperReassertsEachPeriodAndNoneAfterTheRunCloses) {
    auto clock = std::make_shared<lumenook::common::ManualClock>();
    AppHarness h(on_monitors({monitor(0, 1920, 1080, 1.0)}, clock));
    h.state().active_run->set(kRun);
    const auto reasserts = [&] {
        return count_ops(h.desktop().window_calls("run-overlay"), "stay_topmost_without_activating");
    };
    // Each keeper's first tick is at once; the overlay's mount watchdog sleeps beside them.
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    ASSERT_TRUE(wait_for([&] { return reasserts() == 1 && clock->sleepers() == 2; })) << reasserts() << " " << clock->sleepers();
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    ASSERT_TRUE(wait_for([&] { return reasserts() == 2 && clock->sleepers() == 3; }));
    for (std::size_t period = 1; period <= 3; ++period) {
        clock->advance(commands::overlay::kKeeperPeriod);
        ASSERT_TRUE(wait_for([&] { return reasserts() == 2 + period && clock->sleepers() == 2; })) << period;
    }
    // A hidden overlay is still kept on top while the run is active.
    ASSERT_TRUE(h.call("hide_run_overlay").ok);
    clock->advance(commands::overlay::kKeeperPeriod);
    ASSERT_TRUE(wait_for([&] { return reasserts() == 6 && clock->sleepers() == 2; }));

    ASSERT_TRUE(h.call("close_run_overlay").ok);
    clock->advance(commands::overlay::kKeeperPeriod);
    ASSERT_TRUE(wait_for([&] { return clock->sleepers() == 1; }));
    EXPECT_EQ(reasserts(), 6u);
    EXPECT_FALSE(h.desktop().window_state("run-overlay")->visible);
}

// Manual time whose sleepers take a while (real time) to get going again once woken, as a keeper in the
// middle of its tick would.
class SlowWakingClock final : public lumenook::common::Clock {
public:
    lumenook::common::SteadyTime now() const override { return manual.now(); }
    lumenook::common::SystemTime system_now() const override { return manual.system_now(); }
    bool sleep_for(lumenook::common::Duration d, std::stop_token stop = {}) override {
        const bool slept = manual.sleep_for(d, stop);
        lumenook::common::RealClock().sleep_for(std::chrono::milliseconds(50));
        return slept;
    }
    lumenook::common::ManualClock manual;

protected:
    void wait_slice(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, lumenook::common::Duration,
                    std::stop_token) override {
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
};

// The desktop ends while a keeper is due: the runtime's shutdown has ended the keeper by then, so it
// never reaches into a desktop that is gone (the handle, the runtime, then the desktop, as the program
// ends them).
TEST(OverlayKeeper, NoKeeperOutlivesTheRuntimeWhenTheDesktopEndsWhileItIsDue) {
    auto clock = std::make_shared<SlowWakingClock>();
    auto desktop = std::make_unique<platform::headless::HeadlessDesktop>();
    auto runtime = std::make_unique<lumenook::common::TaskRuntime>(clock, lumenook::common::TaskRuntimeOptions{2, 1});
    std::weak_ptr<state::Shared<std::optional<Uuid>>> kept;
    std::thread loop([&] { (void)desktop->run({}, {}); });
    ASSERT_TRUE(desktop->wait_until_running());
    {
        AppHandle app(*desktop, *runtime, {"lumenook_desktop"});
        auto state = std::make_shared<AppState>();
        app.manage(state);
        platform::WindowConfig overlay;
        overlay.label = "run-overlay";
        ASSERT_TRUE(desktop->build_window(overlay));
        state->active_run->set(kRun);
        kept = state->active_run;
        commands::overlay::spawn_overlay_topmost_keeper(app, state->overlay_keeper_generation, state->active_run);
        ASSERT_TRUE(clock->manual.wait_for_sleepers(1));
        clock->manual.advance(commands::overlay::kKeeperPeriod);
    }
    runtime.reset();
    EXPECT_TRUE(kept.expired()) << "a keeper still runs after the runtime went";
    desktop->exit(0);
    loop.join();
    desktop.reset();
}

state::BulkRunProgressPayload bulk(bool complete) {
    state::BulkRunProgressPayload p;
    p.items = {{"c-1", "Ada Lovelace", 2025, "done", std::nullopt}, {"c-2", "Alan Turing", 2025, complete ? "done" : "running", std::nullopt}};
    p.completed_count = complete ? 2 : 1;
    p.total_count = 2;
    p.is_complete = complete;
    return p;
}

TEST(OverlayClose, EndsTheRunAndTheBulkSlotOnlyWhenTheBulkRunIsDone) {
    struct Case {
        std::string name;
        std::optional<state::BulkRunProgressPayload> bulk;
        bool resume_fails;
        bool bulk_kept;
        bool finished_event;
    };
    const Case cases[] = {
        {"single run", std::nullopt, false, false, true},
        {"bulk still going", bulk(false), false, true, false},
        {"bulk done", bulk(true), false, false, true},
        {"companion resume fails", bulk(true), true, false, true},
    };
    for (const auto& command : {"close_run_overlay", "dismiss_run_overlay"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            AppHarness h;
            ASSERT_TRUE(h.call("show_run_overlay").ok);
            h.state().active_run->set(kRun);
            h.state().active_operation->set(state::ActiveOperation{state::ActiveOperationKind::Fill, kRun});
            h.state().bulk_progress->set(c.bulk);
            if (c.resume_fails) {
                // An automatic companion show waited for the overlay, and the companion cannot be built.
                h.state().document_drop_window_state->write([](state::DocumentDropWindowState& s) {
                    s.deferred_show = state::DocumentDropWindowNavigation{state::DocumentDropWindowTarget::inbox(),
                                                                          state::DocumentDropWindowPresentation::Automatic};
                });
                h.desktop().fail_next_build("document-drop", "the Document Drop window is not available");
            }
            const auto answer = h.call(command);
            EXPECT_EQ(answer.ok, !c.resume_fails) << answer.value;
            if (c.resume_fails) {
                EXPECT_EQ(answer.value, (Json{{"kind", "Internal"}, {"message", "the Document Drop window is not available"}}));
            }
            EXPECT_FALSE(h.state().active_run->get());
            EXPECT_FALSE(h.state().active_operation->get()) << "the Drake slot is released";
            EXPECT_EQ(h.state().bulk_progress->get().has_value(), c.bulk_kept);
            EXPECT_FALSE(h.state().document_drop_window_state->get().overlay_active);
            const auto events = h.desktop().events();
            const auto finished = std::count_if(events.begin(), events.end(),
                                                [](const auto& e) { return e.event == "bulk-run-finished"; });
            EXPECT_EQ(finished, c.finished_event ? 2 : 0) << "to every window: main and the overlay";
            EXPECT_FALSE(h.desktop().window_state("run-overlay")->visible);
        }
    }
}

TEST(OverlayClose, ReviewModeKeepsTheOverlayOnScreen) {
    auto logs = LogCapture::install();
    AppHarness h;
    ASSERT_TRUE(h.call("open_overlay_review", Json{{"target", {{"clientId", "c-1"}, {"taxYear", 2025}}}}).ok);
    ASSERT_TRUE(h.call("close_run_overlay").ok);
    EXPECT_TRUE(h.desktop().window_state("run-overlay")->visible);
    EXPECT_EQ(logs->with_message("finish_run_overlay: review phase active, overlay kept on screen").size(), 1u);
    logging::set_sink(nullptr);
}

TEST(OverlayDismissKeepRun, AsksMainForTheReviewWithTheRatingAndKeepsTheRun) {
    auto logs = LogCapture::install();
    AppHarness h;
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    h.state().active_run->set(kRun);
    for (const auto& [rating, payload, logged] : {std::tuple{Json(4), Json(4), "Some(4)"},
                                                  std::tuple{Json(nullptr), Json(nullptr), "None"}}) {
        const auto before = h.desktop().events_for("main").size();
        ASSERT_TRUE(h.call("dismiss_run_overlay_keep_run", Json{{"rating", rating}}).ok);
        const auto events = h.desktop().events_for("main");
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back().event, "quikpass:review-open");
        EXPECT_EQ(events.back().payload, payload);
        EXPECT_EQ(logs->with_message(std::string("dismiss_run_overlay_keep_run: main focused, overlay closed, run kept, "
                                                 "review requested (rating=") + logged + ")")
                      .size(),
                  1u);
    }
    EXPECT_EQ(h.state().active_run->get(), kRun);
    for (const auto& bad : {Json(256), Json(-1), Json(2.5)}) {
        const auto main_calls = h.desktop().window_calls("main").size();
        const auto refused = h.call("dismiss_run_overlay_keep_run", Json{{"rating", bad}});
        EXPECT_FALSE(refused.ok);
        ASSERT_TRUE(refused.value.is_string()) << "the command layer's text, not the error object";
        EXPECT_TRUE(refused.value.get<std::string>().starts_with(
            "invalid args `rating` for command `dismiss_run_overlay_keep_run`"));
        EXPECT_EQ(h.desktop().window_calls("main").size(), main_calls) << "main is not touched";
    }
    logging::set_sink(nullptr);
}

TEST(OverlayShow, HidesTheCompanionAndKeepsItsAutomaticShowsUntilTheOverlayGoes) {
    AppHarness h;
    platform::WindowConfig companion;
    companion.label = "document-drop";
    ASSERT_TRUE(h.desktop().build_window(companion));
    h.state().document_drop_window_state->write([](state::DocumentDropWindowState& s) { s.companion_visible = true; });
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    EXPECT_FALSE(h.desktop().window_state("document-drop")->visible);
    EXPECT_TRUE(h.state().document_drop_window_state->get().overlay_active);

    ASSERT_TRUE(document_drop::companion::show_document_drop_window(h.app(), h.state(),
                                                                    state::DocumentDropWindowTarget::inbox(),
                                                                    state::DocumentDropWindowPresentation::Automatic,
                                                                    /*preserve_current_target=*/false));
    EXPECT_FALSE(h.desktop().window_state("document-drop")->visible) << "it waits for the overlay";

    ASSERT_TRUE(h.call("hide_run_overlay").ok);
    const auto companion_state = h.state().document_drop_window_state->get();
    EXPECT_FALSE(companion_state.overlay_active);
    EXPECT_FALSE(companion_state.deferred_show);
    EXPECT_TRUE(companion_state.companion_visible);
    EXPECT_TRUE(h.desktop().window_state("document-drop")->visible);
    EXPECT_FALSE(h.desktop().window_state("document-drop")->focused) << "an automatic show takes no focus";
}

TEST(OverlayPlacement, SyncPlacesAgainstDrakeThenMainThenThePrimaryMonitor) {
    const auto drake = [](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool minimized = false) {
        return Json{{"hwnd", 4242}, {"rect", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}, {"source", "main_window"},
                    {"minimized", minimized}};
    };
    struct Case {
        std::string name;
        std::vector<Monitor> monitors;
        Json drake_window;
        std::optional<double> stored_height;
        std::optional<std::pair<PhysicalPosition, PhysicalSize>> main;  // none: no main window
        PhysicalPosition expected;
    };
    const Case cases[] = {
        {"inside Drake's corner", {monitor(0, 1920, 1080, 1.0)}, drake(0, 0, 1920, 1040), {}, {}, {1500, 704}},
        {"a stored height", {monitor(0, 1920, 1080, 1.0)}, drake(0, 0, 1920, 1040), 250, {}, {1500, 774}},
        {"at 1.5 inside the work area", {monitor(0, 2560, 1440, 1.5, 1400)}, drake(0, 0, 2560, 1400), {}, {}, {1930, 896}},
        {"Drake minimised: centred on main", {monitor(0, 1920, 1080, 1.0)}, drake(0, 0, 1920, 1040, true), {},
         std::pair{PhysicalPosition{100, 50}, PhysicalSize{1200, 800}}, {498, 290}},
        {"Drake of width 0: centred on main", {monitor(0, 1920, 1080, 1.0)}, drake(0, 0, 0, 1040), {},
         std::pair{PhysicalPosition{100, 50}, PhysicalSize{1200, 800}}, {498, 290}},
        {"half a pixel rounds up", {monitor(0, 1920, 1080, 1.0)}, nullptr, {},
         std::pair{PhysicalPosition{100, 50}, PhysicalSize{1199, 800}}, {498, 290}},
        {"minus half a pixel rounds down", {monitor(-1920, 1920, 1080, 1.0), monitor(0, 1920, 1080, 1.0)}, nullptr, {},
         std::pair{PhysicalPosition{-500, 50}, PhysicalSize{1403, 800}}, {-1, 290}},
        {"no Drake, no main: the primary's work area", {monitor(0, 1920, 1080, 1.0, 1040)}, nullptr, {}, {}, {1500, 704}},
        {"nothing known", {}, nullptr, {}, {}, {16, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = on_monitors(c.monitors);
        options.with_main_window = c.main.has_value();
        AppHarness h(options);
        if (c.main) {
            auto main = h.desktop().window("main");
            ASSERT_TRUE(main->set_position(c.main->first));
            ASSERT_TRUE(main->set_size(c.main->second));
        }
        platform::WindowConfig caller;
        caller.label = "caller";
        ASSERT_TRUE(h.desktop().build_window(caller));
        ASSERT_TRUE(h.call("show_run_overlay", Json::object(), "caller").ok);
        if (c.stored_height) h.state().overlay_state->write([&](state::RunOverlayState& s) { s.height = *c.stored_height; });
        const auto answer = h.call("sync_run_overlay_position", Json{{"drakeWindow", c.drake_window}}, "caller");
        ASSERT_TRUE(answer.ok) << answer.value;
        EXPECT_EQ(h.desktop().window_state("run-overlay")->position, c.expected);
    }
}

TEST(OverlayPlacement, SyncLeavesADraggedOrReviewingOverlayAndBuildsNothing) {
    const Json drake = Json::array({1, Json::array({0, 0, 1920, 1040}), "main_window", false});
    AppHarness h(on_monitors({monitor(0, 1920, 1080, 1.0)}));
    ASSERT_TRUE(h.call("sync_run_overlay_position", Json{{"drakeWindow", drake}}).ok);
    EXPECT_FALSE(h.desktop().window_state("run-overlay")) << "not built here";
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    ASSERT_TRUE(h.call("mark_run_overlay_manually_positioned").ok);
    const auto calls = h.desktop().window_calls("run-overlay").size();
    ASSERT_TRUE(h.call("sync_run_overlay_position", Json{{"drakeWindow", drake}}).ok);
    EXPECT_EQ(h.desktop().window_calls("run-overlay").size(), calls);
    for (const auto& bad : {Json::array({1, Json::array({0, 0, 1920}), "main_window", false}),
                            Json{{"hwnd", 1}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}, {"source", "m"}}}) {
        const auto refused = h.call("sync_run_overlay_position", Json{{"drakeWindow", bad}});
        ASSERT_TRUE(refused.value.is_string());
        EXPECT_TRUE(refused.value.get<std::string>().starts_with(
            "invalid args `drakeWindow` for command `sync_run_overlay_position`"));
    }
}

TEST(OverlayPlacement, ResizeClampsAndKeepsTheBottomRightCorner) {
    struct Case {
        double width, height;
        PhysicalSize size;
        PhysicalPosition position;
    };
    const Case cases[] = {
        {500, 40, {404, 72}, {1500, 992}},
        {300, 200, {300, 200}, {1604, 864}},
    };
    for (const auto& c : cases) {
        AppHarness h(on_monitors({monitor(0, 1920, 1080, 1.0)}));
        ASSERT_TRUE(h.call("show_run_overlay").ok);
        ASSERT_TRUE(h.call("resize_run_overlay", Json{{"width", c.width}, {"height", c.height}}).ok);
        const auto overlay = h.desktop().window_state("run-overlay");
        EXPECT_EQ(overlay->inner_size, c.size);
        EXPECT_EQ(overlay->position, c.position);
        const auto s = h.state().overlay_state->get();
        EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(double(c.size.width), double(c.size.height)));
    }
}

TEST(OverlayPlacement, ResizeDoesNothingInReviewOrWithoutAWindow) {
    AppHarness h;
    ASSERT_TRUE(h.call("resize_run_overlay", Json{{"width", 300}, {"height", 200}}).ok);
    EXPECT_FALSE(h.desktop().window_state("run-overlay"));
    EXPECT_EQ(h.state().overlay_state->get().width, 0);
    ASSERT_TRUE(h.call("open_overlay_review", Json{{"target", {{"clientId", "c-1"}, {"taxYear", 2025}}}}).ok);
    const auto before = h.state().overlay_state->get();
    const auto calls = h.desktop().window_calls("run-overlay").size();
    ASSERT_TRUE(h.call("resize_run_overlay", Json{{"width", 300}, {"height", 200}}).ok);
    EXPECT_EQ(h.state().overlay_state->get(), before);
    EXPECT_EQ(h.desktop().window_calls("run-overlay").size(), calls);
    EXPECT_FALSE(h.call("resize_run_overlay", Json{{"width", "wide"}, {"height", 200}}).ok);
}

TEST(OverlayPlacement, ADragTurnsAutomaticPlacementOffUntilTheNextShow) {
    AppHarness h;
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    ASSERT_TRUE(h.call("mark_run_overlay_manually_positioned").ok);
    EXPECT_TRUE(h.state().overlay_state->get().manually_positioned);
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    EXPECT_FALSE(h.state().overlay_state->get().manually_positioned);
}

const Json kTarget = Json{{"target", {{"clientId", "c-7"}, {"taxYear", 2025}, {"clientName", "Grace Hopper"}}}};

TEST(OverlayReview, AFirstEntrySizesAndPlacesAtTheMonitorsTopRight) {
    AppHarness h(on_monitors({monitor(0, 2560, 1440, 1.5)}));
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    const auto calls = h.desktop().window_calls("run-overlay");
    std::vector<std::string> ops;
    for (const auto& c : calls) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"build", "set_title", "set_resizable", "set_min_size", "set_size",
                                             "set_position", "show", "set_always_on_top", "emit"}));
    const auto& place = calls[5].detail;
    EXPECT_EQ(place["logical"], true);
    EXPECT_NEAR(place["x"].get<double>(), 1230.67, 0.005);
    EXPECT_EQ(place["y"], 16.0);
    EXPECT_EQ(calls[4].detail, (Json{{"logical", true}, {"width", 460.0}, {"height", 720.0}}));
    EXPECT_EQ(calls[8].detail["payload"], (Json{{"clientId", "c-7"}, {"taxYear", 2025}, {"clientName", "Grace Hopper"}}));
    const auto overlay = h.desktop().window_state("run-overlay");
    EXPECT_EQ(overlay->title, "Lumenook Review");
    EXPECT_TRUE(overlay->config.resizable && overlay->visible);
    const auto s = h.state().overlay_state->get();
    EXPECT_TRUE(s.review_active);
    EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(460.0, 720.0));
    EXPECT_EQ(h.call("get_overlay_review_target").value, kTarget["target"]);
}

TEST(OverlayReview, ANarrowMonitorPutsTheLeftEdgeAtTheMonitorsLeftEdge) {
    AppHarness h(on_monitors({monitor(0, 400, 800, 1.0)}));
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    EXPECT_EQ(h.desktop().window_state("run-overlay")->position, (PhysicalPosition{0, 16}));
}

TEST(OverlayReview, ReEnteringKeepsGeometryAndAFoldedPanelStaysFolded) {
    AppHarness h;
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    ASSERT_TRUE(h.call("set_overlay_collapsed", Json{{"collapsed", true}}).ok);
    const auto folded = h.desktop().window_state("run-overlay");
    const auto calls = h.desktop().window_calls("run-overlay").size();
    ASSERT_TRUE(h.call("open_overlay_review_for_last_run").ok) << "no last run: relayed to main";
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    const auto again = h.desktop().window_state("run-overlay");
    EXPECT_EQ(again->inner_size, folded->inner_size);
    EXPECT_EQ(again->position, folded->position);
    EXPECT_FALSE(again->min_size) << "no minimum size on the strip";
    EXPECT_TRUE(h.state().overlay_state->get().collapsed);
    std::vector<std::string> ops;
    const auto after = h.desktop().window_calls("run-overlay");
    for (auto i = calls; i < after.size(); ++i) ops.push_back(after[i].op);
    EXPECT_EQ(ops, (std::vector<std::string>{"set_title", "show", "set_always_on_top", "emit"}));
    EXPECT_EQ(h.desktop().events_for("main").back().event, "quikpass:review-mode-open");
}

TEST(OverlayReview, TheLastRunsTargetTakesAMissingNameFromTheFirstMatchingBulkItem) {
    AppHarness h;
    h.state().last_run_review_target->set(state::OverlayReviewTarget{"c-2", 2025, std::nullopt});
    auto payload = bulk(false);
    payload.items.push_back({"c-2", "Second Turing", 2025, "pending", std::nullopt});
    h.state().bulk_progress->set(payload);
    ASSERT_TRUE(h.call("open_overlay_review_for_last_run").ok);
    EXPECT_EQ(h.call("get_overlay_review_target").value,
              (Json{{"clientId", "c-2"}, {"taxYear", 2025}, {"clientName", "Alan Turing"}}));
    EXPECT_EQ(h.state().last_run_review_target->get(), (state::OverlayReviewTarget{"c-2", 2025, std::nullopt}));
}

TEST(OverlayReview, CloseReturnsToTheProgressViewHidesAndFocusesMain) {
    AppHarness h(on_monitors({monitor(0, 1920, 1080, 1.0)}));
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    ASSERT_TRUE(h.call("close_overlay_review").ok);
    const auto overlay = h.desktop().window_state("run-overlay");
    EXPECT_FALSE(overlay->visible);
    EXPECT_EQ(overlay->title, "Lumenook Run");
    EXPECT_FALSE(overlay->config.resizable || overlay->min_size);
    EXPECT_EQ(overlay->inner_size, (PhysicalSize{404, 320}));
    EXPECT_EQ(overlay->position, (PhysicalPosition{1500, 744}));
    EXPECT_EQ(h.desktop().events_for("run-overlay").back().payload, nullptr);
    EXPECT_TRUE(h.desktop().window_state("main")->focused);
    EXPECT_EQ(h.call("get_overlay_review_target").value, nullptr);
    EXPECT_EQ(h.state().overlay_state->get(), (state::RunOverlayState{std::nullopt, std::nullopt, 404, 320}));
    // In the progress view it still hides the overlay and brings main forward.
    ASSERT_TRUE(h.call("show_run_overlay").ok);
    ASSERT_TRUE(h.call("close_overlay_review").ok);
    EXPECT_FALSE(h.desktop().window_state("run-overlay")->visible);
}

TEST(OverlayReview, ABadTargetIsRefusedBeforeAnyStep) {
    AppHarness h;
    for (const auto& target : {Json{{"clientId", "c-1"}}, Json{{"clientId", "c-1"}, {"taxYear", 2147483648LL}},
                               Json::array({"c-1", 2025}), Json("c-1")}) {
        const auto refused = h.call("open_overlay_review", Json{{"target", target}});
        EXPECT_FALSE(refused.ok);
        ASSERT_TRUE(refused.value.is_string());
        EXPECT_TRUE(refused.value.get<std::string>().starts_with("invalid args `target` for command `open_overlay_review`"))
            << refused.value;
    }
    EXPECT_FALSE(h.desktop().window_state("run-overlay"));
    EXPECT_TRUE(h.call("open_overlay_review", Json{{"target", Json::array({"c-1", 2025, nullptr})}}).ok);
}

TEST(OverlayCollapse, SavesTheReviewSizeAndUnfoldsToIt) {
    AppHarness h(on_monitors({monitor(0, 2560, 1440, 1.5)}));
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    // The preparer made the panel 690 x 1080 physical pixels.
    auto window = h.desktop().window("run-overlay");
    ASSERT_TRUE(window->set_size(PhysicalSize{690, 1080}));
    const auto position = h.desktop().window_state("run-overlay")->position;
    ASSERT_TRUE(h.call("set_overlay_collapsed", Json{{"collapsed", true}}).ok);
    auto s = h.state().overlay_state->get();
    EXPECT_EQ(s.saved_review_size, (platform::LogicalSize{460, 720}));
    EXPECT_TRUE(s.collapsed);
    auto overlay = h.desktop().window_state("run-overlay");
    EXPECT_EQ(overlay->inner_size, (PhysicalSize{510, 180}));  // 340 x 120 logical
    EXPECT_EQ(overlay->position, position) << "never moved";
    EXPECT_EQ(h.desktop().events_for("run-overlay").back().payload, (Json{{"collapsed", true}}));
    // Folding the strip again reads 120, which is not above 120: the saved size stays.
    ASSERT_TRUE(h.call("set_overlay_collapsed", Json{{"collapsed", true}}).ok);
    EXPECT_EQ(h.state().overlay_state->get().saved_review_size, (platform::LogicalSize{460, 720}));
    ASSERT_TRUE(window->set_size(PhysicalSize{600, 900}));
    ASSERT_TRUE(h.call("set_overlay_collapsed", Json{{"collapsed", false}}).ok);
    overlay = h.desktop().window_state("run-overlay");
    EXPECT_EQ(overlay->inner_size, (PhysicalSize{690, 1080}));
    EXPECT_EQ(overlay->min_size, (PhysicalSize{570, 630}));
    EXPECT_FALSE(h.state().overlay_state->get().collapsed);
}

TEST(OverlayCollapse, AWindowFailureKeepsTheFlagAndSendsNothing) {
    AppHarness h;
    ASSERT_TRUE(h.call("open_overlay_review", kTarget).ok);
    h.desktop().fail_next_window_op("run-overlay", "set_size", "the strip would not fit");
    const auto events = h.desktop().events_for("run-overlay").size();
    const auto answer = h.call("set_overlay_collapsed", Json{{"collapsed", true}});
    EXPECT_EQ(answer.value, (Json{{"kind", "Internal"}, {"message", "the strip would not fit"}}));
    EXPECT_FALSE(h.state().overlay_state->get().collapsed);
    EXPECT_EQ(h.desktop().events_for("run-overlay").size(), events);
    EXPECT_TRUE(h.call("set_overlay_collapsed", Json{{"collapsed", "yes"}}).value.is_string());
}

TEST(OverlayInTheHost, StartUpBuildsItHiddenAndACloseRequestFoldsItOnlyInReview) {
    auto logs = LogCapture::install();
    testing::RunningHost host;
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(logs->wait_for(
        [](const testing::CapturedEvent& e) { return e.message == "prewarm_overlay_window: overlay webview warmed (hidden)"; }));
    auto& desktop = host.desktop();
    auto overlay = desktop.window_state("run-overlay");
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->visible);
    EXPECT_TRUE(overlay->always_on_top && !overlay->config.decorations && !overlay->config.focused);

    // Outside review a close request changes nothing. Events are not counted: the Document Drop
    // restore at start-up publishes the tray state to every window on a task of its own.
    const auto requests = [&] {
        const auto all = desktop.window_calls("run-overlay");
        return std::count_if(all.begin(), all.end(), [](const auto& c) { return c.op != "emit"; });
    };
    const auto calls = requests();
    desktop.request_close("run-overlay");
    desktop.sync();
    ASSERT_TRUE(host.call("get_overlay_review_target").ok);  // a command after the close task was spawned
    EXPECT_EQ(requests(), calls);

    ASSERT_TRUE(host.call("open_overlay_review", kTarget).ok);
    desktop.request_close("run-overlay");
    ASSERT_TRUE(logs->wait_for(
        [](const testing::CapturedEvent& e) { return e.message == "overlay review collapse state applied"; }));
    overlay = desktop.window_state("run-overlay");
    EXPECT_EQ(overlay->inner_size, (PhysicalSize{340, 120}));
    EXPECT_TRUE(overlay->visible) << "the close itself is refused";
    EXPECT_EQ(desktop.events_for("run-overlay").back().event, "overlay://collapsed");
    EXPECT_EQ(desktop.events_for("run-overlay").back().payload, (Json{{"collapsed", true}}));
    logging::set_sink(nullptr);
}

}  // namespace
}  // namespace lumenook_desktop_lib
