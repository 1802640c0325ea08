// The overlay window itself, its top-most keeper, and the commands that show, hide, close and dismiss
// it.
#include "commands/overlay.hpp"

#include "commands/diagnostics.hpp"
#include "commands/overlay_geometry.hpp"
#include "document_drop/companion/window.hpp"
#include "host_work.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::commands::overlay {
namespace {

platform::WindowConfig overlay_window_config() {
    platform::WindowConfig config;
    config.label = std::string(kOverlayLabel);
    config.url = "index.html";
    config.title = std::string(kRunTitle);
    config.inner_size = platform::LogicalSize{kProgressWidth, kProgressHeight};
    config.visible = false;
    config.focused = false;
    config.resizable = false;
    config.decorations = false;
    config.transparent = true;
    config.always_on_top = true;
    // A panel beside Drake, not an application window of its own.
    config.skip_taskbar = true;
    config.shadow = false;
    return config;
}

// Shows `main` and gives it the focus, restoring it first when asked; every failure is ignored.
void bring_main_forward(AppHandle& app, bool restore_minimized) {
    const auto main = app.desktop().window("main");
    if (!main) return;
    if (restore_minimized) (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
}

// One keeper: re-asserts the overlay's top-most place every period while it is the current keeper,
// a local run is active and the window exists.
void keep_overlay_topmost(platform::Desktop& desktop, lumenook::common::Clock& clock, std::stop_token stop,
                          const std::atomic<std::uint32_t>& generation, const state::Shared<std::optional<Uuid>>& active_run,
                          std::uint32_t mine) {
    do {
        if (stop.stop_requested() || generation.load() != mine) return;
        if (!active_run.get()) return;
        const auto window = desktop.window(kOverlayLabel);
        if (!window) return;
        (void)window->stay_topmost_without_activating();
    } while (clock.sleep_for(kKeeperPeriod, stop));
}

}  // namespace

// ---- the window ----

AppResult<std::shared_ptr<platform::Window>> ensure_run_overlay_window(AppHandle& app) {
    if (auto existing = app.desktop().window(kOverlayLabel)) return existing;
    auto built = app.desktop().build_window(overlay_window_config());
    if (!built) return tl::unexpected(framework_error(built.error()));
    diagnostics::spawn_webview_mount_watchdog(app, std::string(kOverlayLabel));
    return *built;
}

ScreenPoint default_overlay_position(AppHandle& app) {
    const auto overlay = app.desktop().window(kOverlayLabel);
    const auto size = app.state<AppState>().overlay_state->read(stored_progress_size);
    const double scale = placement_scale(app, overlay.get());
    return primary_corner_position(app, size, scale);
}

void prewarm_overlay_window(AppHandle& app) {
    if (auto built = ensure_run_overlay_window(app); !built) {
        log.warn({{"err", built.error().display()}}, "prewarm_overlay_window: warm skipped");
        return;
    }
    log.debug("prewarm_overlay_window: overlay webview warmed (hidden)");
}

void restore_overlay_for_main_show(AppHandle& app) {
    const auto state = app.try_state<AppState>();
    if (!state) return;
    const bool run = state->active_run->try_get().value_or(std::nullopt).has_value();
    const bool target =
        state->overlay_state->try_get().value_or(state::RunOverlayState{}).review_target.has_value();
    if (!run && !target) return;
    const auto window = app.desktop().window(kOverlayLabel);
    if (!window) return;
    (void)window->show();
    (void)window->set_always_on_top(true);
    log.debug("restore_overlay_for_main_show: overlay restored for active run");
}

void spawn_overlay_topmost_keeper(AppHandle& app, std::shared_ptr<std::atomic<std::uint32_t>> generation,
                                  std::shared_ptr<state::Shared<std::optional<Uuid>>> active_run) {
    const std::uint32_t mine = generation->fetch_add(1) + 1;
    // The runtime joins the keeper when it goes, before the desktop does, so the keeper may use the
    // desktop by reference; it ends at its next tick once the runtime is asked to stop.
    app.runtime().spawn_long_lived([&desktop = app.desktop(), clock = app.runtime().clock_ptr(),
                                    generation = std::move(generation), active_run = std::move(active_run),
                                    mine](std::stop_token stop) {
        keep_overlay_topmost(desktop, *clock, stop, *generation, *active_run, mine);
    });
}

void show_main_window(AppHandle& app) { bring_main_forward(app, /*restore_minimized=*/false); }

void focus_main_window(AppHandle& app) {
    bring_main_forward(app, /*restore_minimized=*/true);
    log.debug("focus_main_window: main window brought to front");
}

// ---- showing and ending ----

AppResult<void> show_run_overlay(AppHandle& app) {
    auto& state = app.state<AppState>();
    if (state.overlay_state->read([](const state::RunOverlayState& s) { return s.review_active; })) {
        if (const auto window = app.desktop().window(kOverlayLabel)) {
            (void)window->show();
            (void)window->set_always_on_top(true);
        }
        log.debug("show_run_overlay: review phase active, geometry left alone");
        return {};
    }
    state.overlay_state->write([](state::RunOverlayState& s) {
        s.manually_positioned = false;
        s.width = kProgressWidth;
        s.height = kProgressHeight;
    });
    auto window = ensure_run_overlay_window(app);
    if (!window) return tl::unexpected(window.error());
    if (auto moved = move_overlay(**window, default_overlay_position(app)); !moved)
        return tl::unexpected(framework_error(moved.error()));
    state.document_drop_window_state->write([](state::DocumentDropWindowState& s) { s.overlay_active = true; });
    if (state.document_drop_window_state->read([](const state::DocumentDropWindowState& s) { return s.companion_visible; }))
        lumenook_desktop_lib::document_drop::companion::hide_companion_window(app, state);
    if (auto shown = (*window)->show(); !shown) return tl::unexpected(framework_error(shown.error()));
    if (auto on_top = (*window)->set_always_on_top(true); !on_top) return tl::unexpected(framework_error(on_top.error()));
    spawn_overlay_topmost_keeper(app, state.overlay_keeper_generation, state.active_run);
    log.debug("show_run_overlay: overlay visible");
    return {};
}

AppResult<void> hide_run_overlay_window(AppHandle& app, AppState& state) {
    if (const auto window = app.desktop().window(kOverlayLabel)) {
        (void)window->hide();
        log.debug("hide_run_overlay: overlay hidden");
    }
    return lumenook_desktop_lib::document_drop::companion::resume_deferred_companion_show(app, state);
}

AppResult<void> finish_run_overlay(AppHandle& app, AppState& state) {
    if (state.overlay_state->read([](const state::RunOverlayState& s) { return s.review_active; })) {
        log.debug("finish_run_overlay: review phase active, overlay kept on screen");
    } else if (const auto window = app.desktop().window(kOverlayLabel)) {
        (void)window->hide();
        log.debug("finish_run_overlay: overlay hidden");
    }
    return lumenook_desktop_lib::document_drop::companion::resume_deferred_companion_show(app, state);
}

platform::DesktopStatus emit_bulk_run_finished(AppHandle& app) {
    return app.desktop().emit_all(kBulkRunFinishedEvent, nullptr);
}

AppResult<void> close_run_overlay(AppHandle& app, bool dismiss) {
    auto& state = app.state<AppState>();
    const bool bulk_done = state.bulk_progress->read(
        [](const std::optional<state::BulkRunProgressPayload>& slot) { return !slot || slot->is_complete; });
    const auto run_id = state.active_run->get();
    state.active_run->set(std::nullopt);  // the keeper ends at its next tick
    if (bulk_done) state.bulk_progress->set(std::nullopt);
    if (dismiss) bring_main_forward(app, /*restore_minimized=*/false);
    // The run is over for this device whatever the companion does: the main window clears its queue
    // and the Drake slot goes before a failed resume is answered.
    auto finished = finish_run_overlay(app, state);
    if (bulk_done) (void)emit_bulk_run_finished(app);
    host_work::release_drake_operation(app, state, run_id);
    if (!finished) return finished;
    if (dismiss) log.debug("dismiss_run_overlay: main focused, overlay closed");
    else log.debug("close_run_overlay: overlay closed");
    return {};
}

AppResult<void> dismiss_run_overlay_keep_run(AppHandle& app, std::optional<std::uint8_t> rating) {
    auto& state = app.state<AppState>();
    bring_main_forward(app, /*restore_minimized=*/false);
    if (auto hidden = hide_run_overlay_window(app, state); !hidden) return hidden;
    if (const auto main = app.desktop().window("main"))
        (void)main->emit(kReviewOpenEvent, rating ? Json(*rating) : Json(nullptr));
    log.debug("dismiss_run_overlay_keep_run: main focused, overlay closed, run kept, review requested (rating={})",
              rating ? fmt::format("Some({})", *rating) : std::string("None"));
    return {};
}

void handle_overlay_close_request(AppHandle& app) {
    const auto state = app.try_state<AppState>();
    if (!state) return;
    if (!state->overlay_state->read([](const state::RunOverlayState& s) { return s.review_active; })) return;
    if (const auto window = app.desktop().window(kOverlayLabel)) (void)apply_overlay_collapse(*window, *state, true);
}

// ---- the commands ----

void register_overlay_commands(CommandTable& table) {
    table.add("focus_main_window", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        focus_main_window(ctx.app);
        return ok();
    });
    table.add("show_run_overlay", Execution::Async,
              [](CommandContext& ctx) -> CommandResult { return from_app_result(show_run_overlay(ctx.app)); });
    table.add("hide_run_overlay", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(hide_run_overlay_window(ctx.app, ctx.app.state<AppState>()));
    });
    table.add("close_run_overlay", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(close_run_overlay(ctx.app, /*dismiss=*/false));
    });
    table.add("dismiss_run_overlay", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(close_run_overlay(ctx.app, /*dismiss=*/true));
    });
    table.add(
        "dismiss_run_overlay_keep_run", Execution::Async,
        [](CommandContext& ctx, std::optional<std::uint8_t> rating) -> CommandResult {
            return from_app_result(dismiss_run_overlay_keep_run(ctx.app, rating));
        },
        optional<std::uint8_t>("rating"));

    table.add(
        "sync_run_overlay_position", Execution::Async,
        [](CommandContext& ctx, std::optional<state::DrakeWindowStatePayload> drake) -> CommandResult {
            return from_app_result(sync_run_overlay_position(ctx.app, drake));
        },
        optional<state::DrakeWindowStatePayload>("drakeWindow"));
    table.add(
        "resize_run_overlay", Execution::Async,
        [](CommandContext& ctx, double width, double height) -> CommandResult {
            return from_app_result(resize_run_overlay(ctx.app, width, height));
        },
        required<double>("width"), required<double>("height"));
    table.add("mark_run_overlay_manually_positioned", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        mark_run_overlay_manually_positioned(ctx.app);
        return ok();
    });

    table.add(
        "open_overlay_review", Execution::Async,
        [](CommandContext& ctx, state::OverlayReviewTarget target) -> CommandResult {
            return from_app_result(open_overlay_review(ctx.app, target));
        },
        required<state::OverlayReviewTarget>("target"));
    table.add("open_overlay_review_for_last_run", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(open_overlay_review_for_last_run(ctx.app));
    });
    table.add("get_overlay_review_target", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        const auto target = get_overlay_review_target(ctx.app);
        return ok(target ? state::overlay_review_target_json(*target) : Json(nullptr));
    });
    table.add("close_overlay_review", Execution::Async,
              [](CommandContext& ctx) -> CommandResult { return from_app_result(close_overlay_review(ctx.app)); });
    table.add(
        "set_overlay_collapsed", Execution::Async,
        [](CommandContext& ctx, bool collapsed) -> CommandResult {
            const auto window = ctx.app.desktop().window(kOverlayLabel);
            if (!window) return ok();
            return from_app_result(apply_overlay_collapse(*window, ctx.app.state<AppState>(), collapsed));
        },
        required<bool>("collapsed"));

    table.add(
        "set_bulk_progress", Execution::Async,
        [](CommandContext& ctx, std::optional<state::BulkRunProgressPayload> payload) -> CommandResult {
            set_bulk_progress(ctx.app, std::move(payload));
            return ok();
        },
        optional<state::BulkRunProgressPayload>("payload"));
    table.add("get_bulk_progress", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return ok(state::bulk_run_progress_json(get_bulk_progress(ctx.app)));
    });
}

}  // namespace lumenook_desktop_lib::commands::overlay
