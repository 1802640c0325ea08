// Closing the main window, the deferred stop, a second launch and the tray, with the fake sidecar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/supervision_fixture.hpp"
#include "host_work.hpp"
#include "tray.hpp"
#include "window_events.hpp"

namespace sidecar_stops_test {

using namespace lumenook_desktop_lib;
using namespace lumenook_desktop_lib::test_support;

const Uuid kActiveRun = *Uuid::parse("6f1c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");

class SidecarStops : public SupervisionTest {
protected:
    void close_window(const std::string& label) {
        auto window = desktop.window(label);
        ASSERT_TRUE(window);
        platform::WindowEvent event;
        event.kind = platform::WindowEventKind::CloseRequested;
        handle_window_event(*app, *window, event);
        EXPECT_TRUE(event.close_prevented());
    }
    bool main_visible() { return desktop.window_state("main")->visible; }
    void start_with_active_run() {
        ::setenv("FAKE_SIDECAR_RUN_STATE", "running", 1);
        ASSERT_TRUE(call("start_sidecar"));
        state->active_run->set(kActiveRun);
        ASSERT_TRUE(host_work::acquire_drake_operation(*state, state::ActiveOperationKind::Fill, kActiveRun));
    }
};

TEST_F(SidecarStops, ClosingMainWhileARunIsActiveDefersTheStopUntilTheRunIsReleased) {
    start_with_active_run();
    const auto pid = *child_pid();
    platform::WindowConfig overlay;
    overlay.label = "run-overlay";
    ASSERT_TRUE(desktop.build_window(overlay));

    close_window("main");
    EXPECT_FALSE(main_visible());
    EXPECT_FALSE(desktop.window_state("run-overlay")->visible);
    ASSERT_TRUE(eventually([&] { return state->sidecar_stop_deferred->load(); }));
    EXPECT_FALSE(process_gone(pid));
    EXPECT_EQ(status_events().size(), 1u);

    host_work::release_drake_operation(*app, *state, kActiveRun);
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(state->sidecar_stop_deferred->load());
    EXPECT_EQ(status_events().back(), sidecar_lifecycle::sidecar_status_json({}));
    EXPECT_FALSE(state->active_run->get());
    EXPECT_FALSE(state->active_operation->get());
}

TEST_F(SidecarStops, ShowingMainAgainDropsTheDeferredStop) {
    start_with_active_run();
    close_window("main");
    ASSERT_TRUE(eventually([&] { return state->sidecar_stop_deferred->load(); }));

    ASSERT_TRUE(desktop.window("main")->show());
    host_work::release_drake_operation(*app, *state, kActiveRun);
    EXPECT_FALSE(state->sidecar_stop_deferred->load());
    EXPECT_TRUE(child_pid().has_value());
}

TEST_F(SidecarStops, ClosingMainWhenIdleStopsTheSidecar) {
    ASSERT_TRUE(call("start_sidecar"));
    const auto pid = *child_pid();
    close_window("main");
    ASSERT_TRUE(eventually([&] { return status_events().size() == 2; }));
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(state->sidecar_stop_deferred->load());
}

TEST_F(SidecarStops, ClosingMainForgetsARunTheSidecarSaysHasEnded) {
    // The sidecar reports "idle": the recorded run and its operation are stale.
    ASSERT_TRUE(call("start_sidecar"));
    state->active_run->set(kActiveRun);
    ASSERT_TRUE(host_work::acquire_drake_operation(*state, state::ActiveOperationKind::Navigate, kActiveRun));
    close_window("main");
    ASSERT_TRUE(eventually([&] { return status_events().size() == 2; }));
    EXPECT_FALSE(state->active_run->get());
    EXPECT_FALSE(state->active_operation->get());
}

TEST_F(SidecarStops, TheLocalRunIsForgottenOnlyWhenTheSidecarSaysNoRunIsGoingOn) {
    ASSERT_TRUE(call("start_sidecar"));
    struct Case {
        ScriptedHttpClient::Answer reply;
        std::optional<bool> answer;  // none: fails
        bool run_left;
    };
    const Case cases[] = {
        {ScriptedHttpClient::status(503), false, true},
        {ScriptedHttpClient::timeout(), false, true},
        {ScriptedHttpClient::status(200, "not json"), std::nullopt, true},
        {ScriptedHttpClient::status(200, R"({"state":"paused"})"), false, true},
        {ScriptedHttpClient::status(200, R"({"run_id":null})"), false, true},  // no state: counts as running
        {ScriptedHttpClient::status(200, R"({"state":"idle","state":"running"})"), false, true},  // ambiguous: kept
        {ScriptedHttpClient::status(200, R"({"state":"completed_with_errors"})"), true, false},
    };
    for (const auto& c : cases) {
        state->run_status_cache->set(std::nullopt);
        state->active_run->set(kActiveRun);
        state->active_operation->set(state::ActiveOperation{state::ActiveOperationKind::Fill, kActiveRun});
        http->script("/status", c.reply);
        auto answer = host_work::clear_local_active_run_if_sidecar_inactive(*app, *state);
        if (c.answer) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, *c.answer);
        } else {
            EXPECT_FALSE(answer);
        }
        EXPECT_EQ(state->active_run->get().has_value(), c.run_left);
        EXPECT_EQ(state->active_operation->get().has_value(), c.run_left);
        // A run seen to end leaves its final status behind, under the local run's id.
        const auto cached = state->run_status_cache->get();
        EXPECT_EQ(cached.has_value(), !c.run_left);
        if (cached) {
            EXPECT_EQ((*cached)["state"], "completed_with_errors");
            EXPECT_EQ((*cached)["runId"], kActiveRun.to_string());
        }
    }
}

TEST_F(SidecarStops, OtherWindowsAreHiddenOrKeptNeverClosed) {
    for (const char* label : {"document-drop", "run-overlay"}) {
        platform::WindowConfig config;
        config.label = label;
        ASSERT_TRUE(desktop.build_window(config));
        close_window(label);
        EXPECT_TRUE(desktop.window(label));
    }
    EXPECT_FALSE(desktop.window_state("document-drop")->visible);
}

TEST_F(SidecarStops, ASecondLaunchBringsMainForwardAndStartsTheSidecar) {
    auto main = desktop.window("main");
    ASSERT_TRUE(main->hide());
    ASSERT_TRUE(main->minimize());
    handle_second_launch(*app, {"lumenook_desktop", "--minimized"}, "/");
    const auto window = *desktop.window_state("main");
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.minimized);
    EXPECT_TRUE(window.focused);
    ASSERT_TRUE(eventually([&] { return status_events().size() == 1; }));
    EXPECT_EQ(status_events()[0]["running"], true);
}

TEST_F(SidecarStops, TheTrayBringsMainBackAndQuits) {
    ASSERT_TRUE(tray::build_tray(*app));
    auto built = desktop.tray("main");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->config.tooltip, "Lumenook Desktop");
    EXPECT_FALSE(built->config.menu_on_left_click);
    std::vector<std::string> ids;
    for (const auto& item : built->config.menu) ids.push_back(item.separator ? "-" : item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"document_drop_show", "document_drop_open_folder", "document_drop_status",
                                             "document_drop_pause", "document_drop_resume", "document_drop_settings",
                                             "document_drop_enable", "-", "show", "-", "quit"}));

    ASSERT_TRUE(desktop.window("main")->hide());
    // Only a released left button brings main back.
    const platform::TrayIconEvent ignored[] = {
        {platform::TrayIconEvent::Kind::Click, platform::MouseButton::Right, platform::MouseButtonState::Up, {}},
        {platform::TrayIconEvent::Kind::Click, platform::MouseButton::Left, platform::MouseButtonState::Down, {}},
        {platform::TrayIconEvent::Kind::DoubleClick, platform::MouseButton::Left, platform::MouseButtonState::Up, {}},
    };
    for (const auto& e : ignored) built->config.on_icon(desktop, e);
    EXPECT_FALSE(main_visible());
    built->config.on_icon(desktop, {platform::TrayIconEvent::Kind::Click, platform::MouseButton::Left,
                                    platform::MouseButtonState::Up, {}});
    EXPECT_TRUE(main_visible());
    EXPECT_TRUE(desktop.window_state("main")->focused);
    ASSERT_TRUE(eventually([&] { return status_events().size() == 1; }));

    built->config.on_menu(desktop, "quit");
    EXPECT_EQ(desktop.exit_code(), 0);
}

TEST_F(SidecarStops, NoTrayWithoutADefaultWindowIcon) {
    platform::headless::HeadlessOptions options;
    options.has_default_window_icon = false;
    platform::headless::HeadlessDesktop bare(options);
    lumenook::common::TaskRuntime other_runtime(clock);
    AppHandle other(bare, other_runtime, {});
    EXPECT_FALSE(tray::build_tray(other));
}

}  // namespace sidecar_stops_test
