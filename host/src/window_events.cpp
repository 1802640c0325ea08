#include "window_events.hpp"

#include "commands/overlay.hpp"
#include "commands/sidecar.hpp"
#include "logging/logging.hpp"
#include "sidecar_lifecycle.hpp"

namespace lumenook_desktop_lib {
namespace {

const logging::Logger log{"lumenook_desktop_lib"};
const logging::Logger overlay_log{"lumenook_desktop_lib::commands::overlay"};

void close_main(AppHandle& app, platform::Window& main, platform::WindowEvent& event) {
    log.info("main window close requested: hiding to tray (stop sidecar when idle)");
    event.prevent_close();
    (void)main.hide();
    if (auto overlay = app.desktop().window("run-overlay")) {
        (void)overlay->hide();
        overlay_log.debug("hide_overlay_for_main_close: overlay hidden with main");
    }
    app.runtime().spawn([&app] { sidecar_lifecycle::stop_sidecar_when_idle(app); });
}

}  // namespace

void handle_window_event(AppHandle& app, platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::CloseRequested) return;
    const auto& label = window.label();
    if (label == "main") {
        close_main(app, window, event);
    } else if (label == "document-drop") {
        event.prevent_close();
        (void)window.hide();
    } else if (label == "run-overlay") {
        // The overlay is never closed by the user; in review mode a close folds it instead.
        event.prevent_close();
        app.runtime().spawn([&app] { commands::overlay::handle_overlay_close_request(app); });
    }
}

void handle_second_launch(AppHandle& app, const std::vector<std::string>&, const std::string&) {
    // Whatever the second start was given ("--minimized" included), the main window comes forward.
    // The overlay of an active run comes back with main, also when there is no main window.
    auto main = app.desktop().window("main");
    if (!main) {
        commands::overlay::restore_overlay_for_main_show(app);
        return;
    }
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
    commands::overlay::restore_overlay_for_main_show(app);
    app.runtime().spawn([&app] { commands::sidecar::kick_ensure_sidecar_on_main_show(app); });
}

}  // namespace lumenook_desktop_lib
