#include "tray.hpp"

#include "commands/overlay.hpp"
#include "commands/sidecar.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::tray {
namespace {

const logging::Logger log{"lumenook_desktop_lib::tray"};

void on_menu(AppHandle& app, std::string_view id) {
    if (id == "quit") {
        log.info("Tray: quit requested");
        app.desktop().exit(0);
    } else if (id == "show") {
        bring_main_window_back(app);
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

tl::expected<void, std::string> build_tray(AppHandle& app) {
    auto& desktop = app.desktop();
    if (!desktop.has_default_window_icon()) return tl::unexpected(std::string("no default window icon"));
    platform::TrayIconConfig config;
    config.id = std::string(kTrayId);
    config.tooltip = "Lumenook Desktop";
    config.menu = {
        platform::MenuItem::item("show", "Open Lumenook Desktop"),
        platform::MenuItem::make_separator(),
        platform::MenuItem::item("quit", "Quit Lumenook Desktop"),
    };
    config.menu_on_left_click = false;
    config.on_menu = [&app](platform::Desktop&, std::string_view id) { on_menu(app, id); };
    config.on_icon = [&app](platform::Desktop&, const platform::TrayIconEvent& event) { on_icon(app, event); };
    if (auto built = desktop.create_tray_icon(std::move(config)); !built) return tl::unexpected(built.error().message);
    return {};
}

}  // namespace lumenook_desktop_lib::tray
