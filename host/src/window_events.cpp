#include "window_events.hpp"

#include <algorithm>

#include <common/utf8.hpp>

#include "app_identity.hpp"
#include "commands/overlay.hpp"
#include "commands/sidecar.hpp"
#include "document_drop/companion/window.hpp"
#include "document_drop/runtime/lifecycle.hpp"
#include "document_drop/runtime/workers.hpp"
#include "document_drop/storage/receipts.hpp"
#include "host_work.hpp"
#include "logging/logging.hpp"
#include "sidecar_lifecycle.hpp"
#include "state/receipt_launch.hpp"

namespace lumenook_desktop_lib {
namespace {

const logging::Logger overlay_log{"lumenook_desktop_lib::commands::overlay"};

void close_main(AppHandle& app, platform::Window& main, platform::WindowEvent& event) {
    log.info("main window close requested: hiding to tray (stop sidecar when idle)");
    event.prevent_close();
    (void)main.hide();
    if (auto overlay = app.desktop().window("run-overlay")) {
        (void)overlay->hide();
        overlay_log.debug("hide_overlay_for_main_close: overlay hidden with main");
    }
    app.runtime().spawn([&app] {
        sidecar_lifecycle::stop_sidecar_when_idle(app, {host_work::clear_local_active_run_if_sidecar_inactive,
                                                        host_work::clear_untracked_active_operation});
    });
}

}  // namespace

void handle_window_event(AppHandle& app, platform::Window& window, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEventKind::CloseRequested) return;
    const auto& label = window.label();
    if (label == "main") {
        close_main(app, window, event);
    } else if (label == "document-drop") {
        // Closing only hides it, with its geometry kept; the window requests are answered right here on
        // the main thread.
        event.prevent_close();
        document_drop::companion::hide_companion_window(app, app.state<AppState>());
    } else if (label == "run-overlay") {
        // The overlay is never closed by the user; in review mode a close folds it instead.
        event.prevent_close();
        app.runtime().spawn([&app] { commands::overlay::handle_overlay_close_request(app); });
    }
}

void handle_receipt_launch_argument(AppHandle& app, const std::vector<std::string>& args,
                                    const std::filesystem::path& working_folder) {
    namespace storage = document_drop::storage;
    const auto is_receipt = [](const std::string& arg) {
        const std::string name = std::filesystem::path(arg).filename().string();
        return lumenook::common::is_valid_utf8(name) && name.ends_with(storage::kReceiptSuffix);
    };
    const auto found = args.empty() ? args.end() : std::find_if(std::next(args.begin()), args.end(), is_receipt);
    if (found == args.end()) return;
    // A relative path means what it meant where the launch was made, a second launch's as well.
    const std::filesystem::path path = working_folder / std::filesystem::path(*found);
    auto receipt = storage::read_receipt_file(path);
    auto launch = app.try_state<state::ReceiptLaunchState>();
    if (!receipt || !launch) {
        log.warn("ignored invalid Document Drop receipt launch argument");
        return;
    }
    const auto target = state::DocumentDropWindowTarget::receipt(receipt->local_batch_id, receipt->logical_document_id);
    {
        std::lock_guard lock(launch->mu);
        launch->pending_target = target;
    }
    log.debug({{"local_batch_id", receipt->local_batch_id.to_string()}}, "Document Drop receipt launch target stored");
    app.runtime().spawn([&app, target] {
        (void)document_drop::companion::show_document_drop_window(
            app, app.state<AppState>(), target, state::DocumentDropWindowPresentation::Explicit, false);
    });
}

void handle_second_launch(AppHandle& app, const std::vector<std::string>& args, const std::string& working_folder) {
    handle_receipt_launch_argument(app, args, working_folder);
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

void restore_document_drop_at_startup(AppHandle& app) {
    if (auto restored = document_drop::runtime::restore_monitoring_from_preference(app); !restored)
        log.warn({{"err", restored.error().display()}}, "Document Drop monitoring restore skipped");
    auto& runtime = document_drop::runtime::runtime_state(app);
    if (auto started = document_drop::runtime::ensure_document_drop_workers(app, runtime); !started)
        log.warn({{"err", started.error().display()}}, "Document Drop sync worker start skipped");
}

}  // namespace lumenook_desktop_lib
