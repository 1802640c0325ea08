#include "document_drop/companion/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "document_drop/companion/geometry_store.hpp"
#include "document_drop/db.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop::companion {
namespace {

using platform::LogicalSize;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using state::DocumentDropWindowState;
using Kind = DocumentDropWindowTarget::Kind;

const logging::Logger window_log{"lumenook_desktop_lib::document_drop::companion::window"};

constexpr double kDefaultWidth = 400;
constexpr double kDefaultHeight = 500;
constexpr double kMinWidth = 250;
constexpr double kMinHeight = 400;
constexpr double kDefaultHeaderHeight = 56;
constexpr double kMinHeaderHeight = 32;
constexpr std::int64_t kEdgeMargin = 24;

std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A logical length in physical pixels: rounded half away from zero, then kept within 1 .. 2^32 - 1.
std::uint32_t physical_length(double logical, double scale) {
    const double rounded = std::round(logical * scale);
    if (!(rounded >= 1)) return 1;
    if (rounded >= 4'294'967'295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

AppError window_error(const platform::DesktopError& error) { return AppError::internal(error.message); }

bool contains(const platform::PhysicalRect& area, PhysicalPosition p) {
    return p.x >= area.position.x && p.y >= area.position.y &&
           p.y < static_cast<std::int64_t>(area.position.y) + area.size.height &&
           p.x < static_cast<std::int64_t>(area.position.x) + area.size.width;
}

// Sizes the window from the saved geometry and puts it in the bottom-right corner of the work area
// under the cursor. Without monitors the window keeps its size and place.
AppResult<void> place_companion(AppHandle& app, platform::Window& window) {
    auto& desktop = app.desktop();
    const auto monitors = desktop.available_monitors();
    if (!monitors || monitors->empty()) return {};
    const PhysicalPosition cursor = desktop.cursor_position().value_or(PhysicalPosition{0, 0});
    const auto saved = load_document_drop_geometry(app);
    const auto chosen = std::find_if(monitors->begin(), monitors->end(),
                                     [&](const platform::Monitor& m) { return contains(m.work_area, cursor); });
    const platform::PhysicalRect area = (chosen != monitors->end() ? *chosen : monitors->front()).work_area;

    const double scale = window.scale_factor().value_or(1.0);
    const std::uint32_t min_width = physical_length(kMinWidth, scale);
    std::uint32_t width = saved && saved->bounds.width != 0 ? saved->bounds.width : physical_length(kDefaultWidth, scale);
    width = std::max(width, min_width);
    std::uint32_t height =
        saved && saved->bounds.height != 0 ? saved->bounds.height : physical_length(kDefaultHeight, scale);
    LogicalSize min_size{kMinWidth, kMinHeight};
    if (saved && saved->collapsed) {
        height = std::max<std::uint32_t>(height, 1);
        min_size.height = std::max(height / scale, kMinHeaderHeight);
    } else {
        height = std::max(height, physical_length(kMinHeight, scale));
    }
    if (auto done = window.set_min_size(min_size); !done) return tl::unexpected(window_error(done.error()));
    if (auto done = window.set_size(PhysicalSize{width, height}); !done) return tl::unexpected(window_error(done.error()));
    const std::int64_t right = static_cast<std::int64_t>(area.position.x) + area.size.width;
    const std::int64_t bottom = static_cast<std::int64_t>(area.position.y) + area.size.height;
    const PhysicalPosition corner{saturate_i32(saturate_i32(right - width) - kEdgeMargin),
                                  saturate_i32(saturate_i32(bottom - height) - kEdgeMargin)};
    if (auto done = window.set_position(corner); !done) return tl::unexpected(window_error(done.error()));
    return {};
}

bool is_batch(const std::optional<state::DocumentDropWindowNavigation>& navigation) {
    return navigation && navigation->target.kind == Kind::Batch;
}

}  // namespace

platform::WindowConfig companion_window_config() {
    platform::WindowConfig config;
    config.label = std::string(kCompanionLabel);
    config.url = "index.html";
    config.title = "Lumenook Document Drop";
    config.inner_size = LogicalSize{kDefaultWidth, kDefaultHeight};
    config.min_inner_size = LogicalSize{kMinWidth, kMinHeight};
    config.resizable = true;
    config.decorations = false;
    config.transparent = true;
    config.always_on_top = true;
    config.skip_taskbar = true;
    config.visible = false;
    config.focused = false;
    config.shadow = false;
    return config;
}

AppResult<std::shared_ptr<platform::Window>> ensure_companion_window(AppHandle& app) {
    if (auto window = app.desktop().window(kCompanionLabel)) return window;
    auto built = app.desktop().build_window(companion_window_config());
    if (!built) {
        // Another task may have built it meanwhile.
        if (auto window = app.desktop().window(kCompanionLabel)) return window;
        return tl::unexpected(window_error(built.error()));
    }
    return *built;
}

void emit_collapsed_state(AppHandle& app, bool collapsed) {
    if (auto window = app.desktop().window(kCompanionLabel))
        (void)window->emit(kCollapsedStateEvent, platform::Json{{"collapsed", collapsed}});
}

AppResult<void> raise_companion_window(platform::Window& window) {
    if (auto done = window.show(); !done) return tl::unexpected(window_error(done.error()));
    if (auto done = window.set_always_on_top(true); !done) return tl::unexpected(window_error(done.error()));
    if (auto done = window.set_focus(); !done) return tl::unexpected(window_error(done.error()));
    return {};
}

AppResult<void> show_document_drop_window(AppHandle& app, AppState& state, const DocumentDropWindowTarget& target,
                                          DocumentDropWindowPresentation presentation, bool preserve_current_target) {
    const bool automatic = presentation == DocumentDropWindowPresentation::Automatic;
    auto& record = *state.document_drop_window_state;
    if (automatic && record.read([](const DocumentDropWindowState& s) { return s.overlay_active; })) {
        record.write([&](DocumentDropWindowState& s) {
            s.deferred_show = state::DocumentDropWindowNavigation{target, presentation};
        });
        window_log.debug("show_document_drop_window: deferred auto-show while overlay active");
        return {};
    }
    auto window = ensure_companion_window(app);
    if (!window) return tl::unexpected(window.error());
    const bool visible = record.read([](const DocumentDropWindowState& s) { return s.companion_visible; });
    if (!(visible && preserve_current_target)) {
        if (auto placed = place_companion(app, **window); !placed) return placed;
        const auto saved = load_document_drop_geometry(app);
        const bool collapsed = saved && saved->collapsed;
        if (collapsed && !automatic) {
            if (auto expanded = expand_companion_window(app, state, **window); !expanded) return expanded;
        } else {
            record.write([&](DocumentDropWindowState& s) { s.collapsed = collapsed; });
            emit_collapsed_state(app, collapsed);
        }
    }
    if (!automatic) {
        if (auto raised = raise_companion_window(**window); !raised) return raised;
    } else {
        if (auto done = (*window)->show_without_activating(); !done) return tl::unexpected(window_error(done.error()));
        if (auto done = (*window)->set_always_on_top(true); !done) return tl::unexpected(window_error(done.error()));
    }
    const state::DocumentDropWindowNavigation navigation{target, presentation};
    if (!preserve_current_target) (void)(*window)->emit(kWindowTargetEvent, state::navigation_json(navigation));
    record.write([&](DocumentDropWindowState& s) {
        s.companion_visible = true;
        if (!preserve_current_target) s.current_navigation = navigation;
        s.deferred_show.reset();
    });
    window_log.debug({{"presentation", std::string(state::presentation_word(presentation))},
                      {"preserve_current_target", preserve_current_target ? "true" : "false"}},
                     "show_document_drop_window: companion visible");
    return {};
}

AppResult<void> expand_companion_window(AppHandle& app, AppState& state, platform::Window& window) {
    const auto position = window.outer_position();
    if (!position) return tl::unexpected(window_error(position.error()));
    const auto size = window.outer_size();
    if (!size) return tl::unexpected(window_error(size.error()));
    const double scale = window.scale_factor().value_or(1.0);
    const auto saved = load_document_drop_geometry(app);
    if (auto done = window.set_min_size(LogicalSize{kMinWidth, kMinHeight}); !done)
        return tl::unexpected(window_error(done.error()));
    const std::uint32_t wanted =
        saved && saved->expanded_height ? *saved->expanded_height : physical_length(kDefaultHeight, scale);
    const std::uint32_t height = std::max(wanted, physical_length(kMinHeight, scale));
    if (auto done = window.set_size(PhysicalSize{size->width, height}); !done)
        return tl::unexpected(window_error(done.error()));
    const PhysicalPosition moved{position->x,
                                 saturate_i32(static_cast<std::int64_t>(position->y) + size->height - height)};
    if (auto done = window.set_position(moved); !done) return tl::unexpected(window_error(done.error()));
    state.document_drop_window_state->write([](DocumentDropWindowState& s) { s.collapsed = false; });
    capture_document_drop_geometry(app, window, false);
    emit_collapsed_state(app, false);
    window_log.debug("expand_companion_window: restored expanded height");
    return {};
}

AppResult<void> collapse_companion_window(AppHandle& app, AppState& state, platform::Window& window,
                                          std::optional<double> header_height) {
    const double header = header_height ? std::max(*header_height, kMinHeaderHeight) : kDefaultHeaderHeight;
    const auto position = window.outer_position();
    if (!position) return tl::unexpected(window_error(position.error()));
    const auto size = window.outer_size();
    if (!size) return tl::unexpected(window_error(size.error()));
    const double scale = window.scale_factor().value_or(1.0);
    const std::uint32_t height = physical_length(header, scale);
    const std::int32_t top = saturate_i32(static_cast<std::int64_t>(position->y) + size->height - height);
    const bool was_collapsed = state.document_drop_window_state->read([](const DocumentDropWindowState& s) { return s.collapsed; });
    if (!was_collapsed) {
        auto saved = load_document_drop_geometry(app).value_or(
            SavedDocumentDropGeometry{std::nullopt, {0, 0, size->width, size->height}, false, std::nullopt});
        saved.expanded_height = size->height;
        persist_document_drop_geometry(app, saved);
    }
    if (auto done = window.set_min_size(LogicalSize{kMinWidth, header}); !done)
        return tl::unexpected(window_error(done.error()));
    if (auto done = window.set_size(PhysicalSize{size->width, height}); !done)
        return tl::unexpected(window_error(done.error()));
    if (auto done = window.set_position(PhysicalPosition{position->x, top}); !done)
        return tl::unexpected(window_error(done.error()));
    capture_document_drop_geometry(app, window, true);
    state.document_drop_window_state->write([](DocumentDropWindowState& s) { s.collapsed = true; });
    emit_collapsed_state(app, true);
    window_log.debug("collapse_companion_window: header-only");
    return {};
}

void hide_companion_window(AppHandle& app, AppState& state) {
    if (auto window = app.desktop().window(kCompanionLabel)) {
        const bool collapsed = state.document_drop_window_state->read([](const DocumentDropWindowState& s) { return s.collapsed; });
        capture_document_drop_geometry(app, *window, collapsed);
        (void)window->hide();
        (void)window->set_always_on_top(false);
    }
    state.document_drop_window_state->write([](DocumentDropWindowState& s) { s.companion_visible = false; });
    window_log.debug("hide_document_drop_window: companion hidden");
}

AppResult<void> resume_deferred_companion_show(AppHandle& app, AppState& state) {
    auto waiting = state.document_drop_window_state->write([](DocumentDropWindowState& s) {
        s.overlay_active = false;
        return std::exchange(s.deferred_show, std::nullopt);
    });
    if (!waiting) return {};
    return show_document_drop_window(app, state, waiting->target, waiting->presentation, false);
}

AppResult<bool> decide_preserve_current_target(AppHandle& app, AppState& state, const DocumentDropWindowTarget& target,
                                               DocumentDropWindowPresentation presentation) {
    if (presentation != DocumentDropWindowPresentation::Automatic) return false;
    const auto shown = state.document_drop_window_state->read([](const DocumentDropWindowState& s) -> std::optional<Uuid> {
        if (!is_batch(s.current_navigation)) return std::nullopt;
        return s.current_navigation->target.local_batch_id;
    });
    if (!shown) return false;
    auto tenant = runtime::resolve_tenant_scope(app);
    if (!tenant) return tl::unexpected(tenant.error());
    auto connection = db::require_document_drop_connection(app);
    if (!connection) return tl::unexpected(connection.error());
    persistence::BatchLifecycleState lifecycle;
    {
        auto guard = (*connection)->lock();
        if (!guard) return tl::unexpected(db::app_error_from_store_error(guard.error()));
        auto snapshot = repositories::load_batch_snapshot(**guard, *tenant, *shown);
        if (!snapshot)
            return tl::unexpected(db::app_error_from_store_error(persistence::lifecycle_error_into_message(snapshot.error())));
        lifecycle = snapshot->lifecycle_state;
    }
    return state.document_drop_window_state->read([&](const DocumentDropWindowState& s) {
        return s.companion_visible && is_batch(s.current_navigation) && target.kind == Kind::Batch &&
               target.local_batch_id != s.current_navigation->target.local_batch_id &&
               lifecycle == persistence::BatchLifecycleState::Collecting;
    });
}

}  // namespace lumenook_desktop_lib::document_drop::companion
