#include <algorithm>
#include <array>

#include <common/json_record.hpp>

#include "commands/document_drop.hpp"
#include "commands/document_drop/batch_commands.hpp"
#include "commands/document_drop/frame.hpp"
#include "commands/document_drop/requests.hpp"
#include "document_drop/companion/geometry_store.hpp"
#include "document_drop/companion/tray_aggregate.hpp"
#include "document_drop/companion/window.hpp"
#include "document_drop/db.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/tenant.hpp"
#include "logging/logging.hpp"
#include "state.hpp"
#include "state/receipt_launch.hpp"

namespace lumenook_desktop_lib::commands::document_drop {
namespace {

namespace common = lumenook::common;
namespace companion = lumenook_desktop_lib::document_drop::companion;
using state::DocumentDropWindowPresentation;
using state::DocumentDropWindowTarget;

constexpr std::string_view kClientProfileOpenEvent = "document-drop://client-profile-open";
constexpr std::string_view kLoginOpenEvent = "document-drop://login-open";
constexpr std::size_t kMaxClientIdBytes = 128;

template <class I>
auto integer() {
    return [](const Json& v) { return common::read_json_integer<I>(v); };
}

struct ShowDocumentDropWindowRequest {
    DocumentDropWindowTarget target;
    DocumentDropWindowPresentation presentation;

    static tl::expected<ShowDocumentDropWindowRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<common::RecordField, 2> kFields{{{"target"}, {"presentation"}}};
        auto at = request_fields(value, "struct ShowDocumentDropWindowRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto target = common::read_required_field((*at)[0], "target", state::read_window_target);
        if (!target) return tl::unexpected(target.error());
        auto presentation = common::read_required_field((*at)[1], "presentation", state::read_presentation);
        if (!presentation) return tl::unexpected(presentation.error());
        return ShowDocumentDropWindowRequest{*target, *presentation};
    }
};

struct SetDocumentDropWindowCollapsedRequest {
    bool collapsed = false;
    std::optional<double> header_height;

    static tl::expected<SetDocumentDropWindowCollapsedRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<common::RecordField, 2> kFields{{{"collapsed"}, {"headerHeight"}}};
        auto at = request_fields(value, "struct SetDocumentDropWindowCollapsedRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto collapsed = common::read_required_field((*at)[0], "collapsed", read_flag);
        if (!collapsed) return tl::unexpected(collapsed.error());
        auto header = common::read_optional_field((*at)[1], "headerHeight", [](const Json& v) {
            return ArgDecoder<double>::decode(v);
        });
        if (!header) return tl::unexpected(header.error());
        return SetDocumentDropWindowCollapsedRequest{*collapsed, *header};
    }
};

struct PositionDocumentDropWindowRequest {
    std::int32_t x = 0;
    std::int32_t y = 0;

    static tl::expected<PositionDocumentDropWindowRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<common::RecordField, 2> kFields{{{"x"}, {"y"}}};
        auto at = request_fields(value, "struct PositionDocumentDropWindowRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto x = common::read_required_field((*at)[0], "x", integer<std::int32_t>());
        if (!x) return tl::unexpected(x.error());
        auto y = common::read_required_field((*at)[1], "y", integer<std::int32_t>());
        if (!y) return tl::unexpected(y.error());
        return PositionDocumentDropWindowRequest{*x, *y};
    }
};

struct ResizeDocumentDropWindowRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static tl::expected<ResizeDocumentDropWindowRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<common::RecordField, 2> kFields{{{"width"}, {"height"}}};
        auto at = request_fields(value, "struct ResizeDocumentDropWindowRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto width = common::read_required_field((*at)[0], "width", integer<std::uint32_t>());
        if (!width) return tl::unexpected(width.error());
        auto height = common::read_required_field((*at)[1], "height", integer<std::uint32_t>());
        if (!height) return tl::unexpected(height.error());
        return ResizeDocumentDropWindowRequest{*width, *height};
    }
};

struct UpdateDocumentDropTrayStateRequest {
    state::TraySnapshot snapshot;

    static tl::expected<UpdateDocumentDropTrayStateRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<common::RecordField, 5> kFields{
            {{"pendingReviewCount"}, {"needsAttention"}, {"monitoring"}, {"enabled"}, {"activeTenant"}}};
        auto at = request_fields(value, "struct UpdateDocumentDropTrayStateRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        UpdateDocumentDropTrayStateRequest out;
        auto count = common::read_required_field((*at)[0], "pendingReviewCount", integer<std::uint32_t>());
        if (!count) return tl::unexpected(count.error());
        auto attention = common::read_required_field((*at)[1], "needsAttention", read_flag);
        if (!attention) return tl::unexpected(attention.error());
        auto monitoring = common::read_required_field((*at)[2], "monitoring", state::read_tray_monitoring_state);
        if (!monitoring) return tl::unexpected(monitoring.error());
        auto enabled = common::read_required_field((*at)[3], "enabled", read_flag);
        if (!enabled) return tl::unexpected(enabled.error());
        auto tenant = common::read_optional_field((*at)[4], "activeTenant", state::read_active_tenant);
        if (!tenant) return tl::unexpected(tenant.error());
        // Arrivals waiting for a sign-in are the host's own count, never the page's.
        out.snapshot = state::TraySnapshot{*count, *attention, *monitoring, *enabled, 0, std::move(*tenant)};
        return out;
    }
};

struct OpenDocumentDropClientProfileRequest {
    std::string client_id;

    static tl::expected<OpenDocumentDropClientProfileRequest, std::string> decode_arg(const Json& value) {
        static constexpr std::array<common::RecordField, 1> kFields{{{"clientId"}}};
        auto at = request_fields(value, "struct OpenDocumentDropClientProfileRequest", kFields);
        if (!at) return tl::unexpected(at.error());
        auto id = common::read_required_field((*at)[0], "clientId", read_text);
        if (!id) return tl::unexpected(id.error());
        return OpenDocumentDropClientProfileRequest{std::move(*id)};
    }
};

// The main window's page builds a route from the id: only plain identifier characters pass.
bool is_valid_client_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxClientIdBytes) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

AppError internal(const platform::DesktopError& error) { return AppError::internal(error.message); }

AppResult<std::shared_ptr<platform::Window>> ensure_window(AppHandle& app) {
    return companion::ensure_companion_window(app);
}

// "enable" means the inbox once monitoring is already on; every failure of the check keeps "enable".
DocumentDropWindowTarget resolve_enable_target(AppHandle& app, DocumentDropWindowTarget target) {
    if (target.kind != DocumentDropWindowTarget::Kind::Enable) return target;
    auto scope = lumenook_desktop_lib::document_drop::runtime::resolve_tenant_scope(app);
    if (!scope) return target;
    auto connection = lumenook_desktop_lib::document_drop::db::require_document_drop_connection(app);
    if (!connection) return target;
    auto enabled = lumenook_desktop_lib::document_drop::persistence::read_monitoring_enabled(*connection, *scope);
    if (enabled && enabled->value_or(false)) return DocumentDropWindowTarget::inbox();
    return target;
}

AppResult<void> show_command(AppHandle& app, const ShowDocumentDropWindowRequest& request) {
    auto& state = app.state<AppState>();
    if (!companion::refresh_tray_after_batch_change(app))
        log.debug("show_document_drop_window: tray refresh skipped (auth/db unavailable)");
    const auto target = resolve_enable_target(app, request.target);
    auto preserve = companion::decide_preserve_current_target(app, state, target, request.presentation);
    if (!preserve) return tl::unexpected(preserve.error());
    return companion::show_document_drop_window(app, state, target, request.presentation, *preserve);
}

AppResult<void> focus_command(AppHandle& app) {
    auto window = ensure_window(app);
    if (!window) return tl::unexpected(window.error());
    if (auto raised = companion::raise_companion_window(**window); !raised) return raised;
    app.state<AppState>().document_drop_window_state->write([](state::DocumentDropWindowState& s) { s.companion_visible = true; });
    return {};
}

AppResult<void> set_collapsed_command(AppHandle& app, const SetDocumentDropWindowCollapsedRequest& request) {
    auto window = ensure_window(app);
    if (!window) return tl::unexpected(window.error());
    auto& state = app.state<AppState>();
    if (request.collapsed) return companion::collapse_companion_window(app, state, **window, request.header_height);
    return companion::expand_companion_window(app, state, **window);
}

AppResult<void> position_command(AppHandle& app, const PositionDocumentDropWindowRequest& request) {
    auto window = ensure_window(app);
    if (!window) return tl::unexpected(window.error());
    if (auto moved = (*window)->set_position(platform::PhysicalPosition{request.x, request.y}); !moved)
        return tl::unexpected(internal(moved.error()));
    return {};
}

AppResult<void> resize_command(AppHandle& app, const ResizeDocumentDropWindowRequest& request) {
    auto window = ensure_window(app);
    if (!window) return tl::unexpected(window.error());
    const platform::LogicalSize size{static_cast<double>(std::max<std::uint32_t>(request.width, 250)),
                                     static_cast<double>(std::max<std::uint32_t>(request.height, 400))};
    if (auto resized = (*window)->set_size(size); !resized) return tl::unexpected(internal(resized.error()));
    const bool collapsed = app.state<AppState>().document_drop_window_state->read(
        [](const state::DocumentDropWindowState& s) { return s.collapsed; });
    companion::capture_document_drop_geometry(app, **window, collapsed);
    return {};
}

// Hides the companion and brings "main" forward with `event` for its page.
AppResult<void> hand_off_to_main(AppHandle& app, std::string_view event, const Json& payload) {
    companion::hide_companion_window(app, app.state<AppState>());
    auto main = app.desktop().window("main");
    if (!main) return tl::unexpected(AppError::internal("main window is unavailable"));
    if (auto done = main->unminimize(); !done) return tl::unexpected(internal(done.error()));
    if (auto done = main->show(); !done) return tl::unexpected(internal(done.error()));
    if (auto done = main->set_focus(); !done) return tl::unexpected(internal(done.error()));
    if (auto sent = main->emit(event, payload); !sent) return tl::unexpected(internal(sent.error()));
    return {};
}

}  // namespace

void register_document_drop_commands(CommandTable& table) {
    register_batch_and_file_commands(table);
    register_document_drop_settings_commands(table);
    register_document_drop_preview_commands(table);
    register_document_drop_query_commands(table);
    table.add(
        "show_document_drop_window", Execution::Async,
        [](CommandContext& ctx, ShowDocumentDropWindowRequest request) -> CommandResult {
            return from_app_result(show_command(ctx.app, request));
        },
        required<ShowDocumentDropWindowRequest>("request"));
    table.add("hide_document_drop_window", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        companion::hide_companion_window(ctx.app, ctx.app.state<AppState>());
        return ok();
    });
    table.add("focus_document_drop_window", Execution::Async,
              [](CommandContext& ctx) -> CommandResult { return from_app_result(focus_command(ctx.app)); });
    table.add(
        "set_document_drop_window_collapsed", Execution::Async,
        [](CommandContext& ctx, SetDocumentDropWindowCollapsedRequest request) -> CommandResult {
            return from_app_result(set_collapsed_command(ctx.app, request));
        },
        required<SetDocumentDropWindowCollapsedRequest>("request"));
    table.add("get_document_drop_window_collapsed", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return ok(ctx.app.state<AppState>().document_drop_window_state->read(
            [](const state::DocumentDropWindowState& s) { return s.collapsed; }));
    });
    table.add(
        "position_document_drop_window", Execution::Async,
        [](CommandContext& ctx, PositionDocumentDropWindowRequest request) -> CommandResult {
            return from_app_result(position_command(ctx.app, request));
        },
        required<PositionDocumentDropWindowRequest>("request"));
    table.add(
        "resize_document_drop_window", Execution::Async,
        [](CommandContext& ctx, ResizeDocumentDropWindowRequest request) -> CommandResult {
            return from_app_result(resize_command(ctx.app, request));
        },
        required<ResizeDocumentDropWindowRequest>("request"));
    table.add("get_document_drop_window_navigation", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        const auto navigation = ctx.app.state<AppState>().document_drop_window_state->read(
            [](const state::DocumentDropWindowState& s) { return s.current_navigation; });
        return ok(navigation ? state::navigation_json(*navigation) : Json(nullptr));
    });
    table.add("take_initial_document_drop_receipt_target", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        auto launch = ctx.app.try_state<state::ReceiptLaunchState>();
        const auto target = launch ? state::take_pending_receipt_target(*launch) : std::nullopt;
        return ok(target ? state::target_json(*target) : Json(nullptr));
    });

    table.add("get_document_drop_tray_state", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        const auto snapshot = ctx.app.state<AppState>().document_drop_window_state->read(
            [](const state::DocumentDropWindowState& s) { return s.tray_snapshot; });
        return ok(state::tray_snapshot_json(snapshot));
    });
    table.add(
        "update_document_drop_tray_state", Execution::Async,
        [](CommandContext& ctx, UpdateDocumentDropTrayStateRequest request) -> CommandResult {
            // What keeps files from being taken in is the host's to say, never the page's.
            ctx.app.state<AppState>().document_drop_window_state->read([&](const state::DocumentDropWindowState& s) {
                request.snapshot.condition = s.tray_snapshot.condition;
                request.snapshot.skipped_files = s.tray_snapshot.skipped_files;
                request.snapshot.skipped_file_count = s.tray_snapshot.skipped_file_count;
            });
            return from_app_result(companion::store_and_announce_tray_state(ctx.app, request.snapshot));
        },
        required<UpdateDocumentDropTrayStateRequest>("request"));

    table.add(
        "open_document_drop_client_profile", Execution::Async,
        [](CommandContext& ctx, OpenDocumentDropClientProfileRequest request) -> CommandResult {
            if (!is_valid_client_id(request.client_id)) return fail(AppError::internal("invalid client id"));
            auto opened = hand_off_to_main(ctx.app, kClientProfileOpenEvent, Json{{"clientId", request.client_id}});
            if (opened) log.debug("open_client_profile_in_main_window: main focused and navigation requested");
            return from_app_result(opened);
        },
        required<OpenDocumentDropClientProfileRequest>("request"));
    table.add("open_document_drop_login", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        return from_app_result(hand_off_to_main(ctx.app, kLoginOpenEvent, Json::object()));
    });
    table.add("dismiss_document_drop_login_prompt", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        auto& state = ctx.app.state<AppState>();
        state.document_drop_window_state->write(
            [](state::DocumentDropWindowState& s) { s.dismissed_arrivals = s.signed_out_arrivals; });
        companion::hide_companion_window(ctx.app, state);
        return ok();
    });
}

}  // namespace lumenook_desktop_lib::commands::document_drop
