// The bulk run's progress: kept for the overlay's page (which reads it when it loads) and pushed to
// it on every change.
#include "commands/overlay.hpp"

namespace lumenook_desktop_lib::commands::overlay {

void set_bulk_progress(AppHandle& app, std::optional<state::BulkRunProgressPayload> payload) {
    const auto written = state::bulk_run_progress_json(payload);
    app.state<AppState>().bulk_progress->set(std::move(payload));
    if (const auto window = app.desktop().window(kOverlayLabel)) (void)window->emit(kBulkProgressEvent, written);
}

std::optional<state::BulkRunProgressPayload> get_bulk_progress(AppHandle& app) {
    return app.state<AppState>().bulk_progress->get();
}

}  // namespace lumenook_desktop_lib::commands::overlay
