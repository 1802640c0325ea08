#include "tray.hpp"

#include <algorithm>

#include "commands/overlay.hpp"
#include "commands/sidecar.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/companion/window.hpp"
#include "document_drop/runtime/monitoring.hpp"
#include "document_drop/runtime/state.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::tray {
namespace {

namespace companion = document_drop::companion;
using state::DocumentDropWindowTarget;

const logging::Logger log{"lumenook_desktop_lib::tray"};

// The menu handler runs on the main thread; the show's window requests are answered there directly,
// so it runs to completion here. Its result is the routine's own to log.
void show_companion(AppHandle& app, const DocumentDropWindowTarget& target) {
    (void)companion::show_document_drop_window(app, app.state<AppState>(), target,
                                               state::DocumentDropWindowPresentation::Explicit, false);
}

void on_menu(AppHandle& app, std::string_view id) {
    if (id == "quit") {
        log.info("Tray: quit requested");
        app.desktop().exit(0);
    } else if (id == "show") {
        bring_main_window_back(app);
    } else if (id == "document_drop_show") {
        show_companion(app, resolve_tray_show_target(app.state<AppState>()));
    } else if (id == "document_drop_open_folder") {
        if (const auto layout = document_drop::runtime::resolve_managed_drop_folder())
            (void)app.desktop().open_path(layout->managed_folder);
    } else if (id == "document_drop_pause" || id == "document_drop_resume") {
        // Entries 3 to 5 change at once, without waiting for the next refresh; no event is sent. A pause
        // or resume that was not stored leaves the menu as it was.
        const bool paused = id == "document_drop_pause";
        const auto done = paused ? document_drop::runtime::pause_document_drop_monitoring(app)
                                 : document_drop::runtime::resume_document_drop_monitoring(app);
        if (!done) {
            log.warn({{"paused", paused}, {"err", done.error().display()}}, "Tray: monitoring pause not stored");
            return;
        }
        (void)companion::rebuild_tray_menu(app, companion::mark_tray_monitoring_paused(app, paused));
    } else if (id == "document_drop_settings") {
        show_companion(app, DocumentDropWindowTarget::settings());
    } else if (id == "document_drop_enable") {
        show_companion(app, DocumentDropWindowTarget::enable());
    }
}

void on_icon(AppHandle& app, const platform::TrayIconEvent& event) {
    if (event.kind == platform::TrayIconEvent::Kind::Click && event.button == platform::MouseButton::Left &&
        event.state == platform::MouseButtonState::Up)
        bring_main_window_back(app);
}

}  // namespace

void bring_main_window_back(AppHandle& app) {
    // The overlay of an active run comes back with main, also when there is no main window.
    auto main = app.desktop().window("main");
    if (!main) {
        commands::overlay::restore_overlay_for_main_show(app);
        return;
    }
    (void)main->show();
    (void)main->set_focus();
    commands::overlay::restore_overlay_for_main_show(app);
    app.runtime().spawn([&app] { commands::sidecar::kick_ensure_sidecar_on_main_show(app); });
}

DocumentDropWindowTarget resolve_tray_show_target(const AppState& state) {
    return state.document_drop_window_state->read([](const state::DocumentDropWindowState& s) {
        if (s.current_navigation && s.current_navigation->target.kind == DocumentDropWindowTarget::Kind::LoginPrompt)
            return DocumentDropWindowTarget::login_prompt(s.current_navigation->target.pending_arrival_count);
        const auto& tenant = s.tray_snapshot.active_tenant;
        if (tenant && tenant->signed_out) {
            const auto live = static_cast<std::uint32_t>(
                std::min<std::size_t>(s.signed_out_arrivals.size(), std::numeric_limits<std::uint32_t>::max()));
            const auto waiting = std::max(s.tray_snapshot.pending_unclaimed_arrival_count, live);
            if (waiting > 0) return DocumentDropWindowTarget::login_prompt(waiting);
        }
        return DocumentDropWindowTarget::inbox();
    });
}

tl::expected<void, std::string> build_tray(AppHandle& app) {
    auto& desktop = app.desktop();
    if (!desktop.has_default_window_icon()) return tl::unexpected(std::string("no default window icon"));
    platform::TrayIconConfig config;
    config.id = std::string(kTrayId);
    config.tooltip = "Lumenook Desktop";
    config.menu = companion::document_drop_tray_menu(state::TraySnapshot{});
    config.menu_on_left_click = false;
    config.on_menu = [&app](platform::Desktop&, std::string_view id) { on_menu(app, id); };
    config.on_icon = [&app](platform::Desktop&, const platform::TrayIconEvent& event) { on_icon(app, event); };
    if (auto built = desktop.create_tray_icon(std::move(config)); !built) return tl::unexpected(built.error().message);
    return {};
}

}  // namespace lumenook_desktop_lib::tray
