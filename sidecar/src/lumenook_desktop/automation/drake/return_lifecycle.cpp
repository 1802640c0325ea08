#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/record_list/detail.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/return_close/closing.hpp"
#include "lumenook_desktop/automation/drake/return_setup/entry.hpp"
#include "lumenook_desktop/automation/drake/return_switch.hpp"
#include "lumenook_desktop/automation/drake/view_print/flow.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_lifecycle {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_lifecycle"};

// Stores a fresh connection and brings Drake forward; the connect itself.
connection::Connection connect_and_store(DrakeSession& session) {
    auto connected = connection::connect_for_return_setup(*session.desktop());
    if (connected.ok) {
        session.set_connected_window(connected.window, connected.menu);
        session.focus_drake_window();
    }
    return connected;
}

// A failed setup without a sentence of its own carries the connect's.
adapters::ReturnSetupResult with_connect_error(adapters::ReturnSetupResult result, const connection::Connection& connected) {
    if (!connected.ok && !result.success && !connected.error.empty() && result.error_message.empty())
        return adapters::ReturnSetupResult{.success = false, .error_message = connected.error};
    return result;
}
}  // namespace

adapters::ReturnSetupResult ensure_return_open(DrakeSession& session, const FormRunContext& ctx,
                                               const contracts::DesktopClientRef& client_ref,
                                               const std::optional<contracts::DesktopCreateReturn>& create_return,
                                               std::stop_token cancel, const adapters::Narration& on_detail) {
    return_setup::SetupHooks hooks{.on_detail = on_detail};
    if (ctx.pause) hooks.pause_dialog_if_any = [pause = ctx.pause] { return pause->setup_dialog_if_any(); };
    return_setup::narrate(hooks, return_setup::DETAIL_CONNECTING);

    const auto connected = connect_and_store(session);
    std::optional<connection::WindowPair> pair;
    if (connected.ok) pair = connection::WindowPair{connected.window, connected.menu};
    auto result = return_setup::ensure_return_open(session.desktop(), client_ref, create_return, cancel, hooks, pair);

    if (result.already_open) {
        session.set_identity_confirmed(true);
        return result;
    }
    if (result.refreshed_connection) {
        session.set_connected_window(result.refreshed_connection->first, result.refreshed_connection->second);
        session.set_identity_confirmed(true);
        return result;
    }
    const auto again = connection::connect_for_return_setup(*session.desktop());
    if (again.ok) session.set_connected_window(again.window, again.menu);
    result = with_connect_error(std::move(result), again);
    if (result.success) session.set_identity_confirmed(true);
    return result;
}

adapters::ReturnSetupResult switch_to_expected_return(DrakeSession& session, const FormRunContext&,
                                                      const contracts::DesktopClientRef& client_ref,
                                                      const std::optional<contracts::DesktopCreateReturn>& create_return,
                                                      std::stop_token cancel) {
    session.set_identity_confirmed(false);
    auto result = return_switch::switch_to_expected_return(session.desktop(), client_ref, create_return, cancel);
    const auto connected = connect_and_store(session);
    result = with_connect_error(std::move(result), connected);
    if (result.success) session.set_identity_confirmed(true);
    return result;
}

adapters::CheckResult navigate_to_screen(DrakeSession& session, const FormRunContext& ctx,
                                         const contracts::DesktopScreen& screen, long long instance_index) {
    const auto menu = session.menu();
    if (!menu) return {false, "Not connected to Drake."};
    // A preparer's Ctrl+V in Drake opens View/Print over Data Entry; nothing reached under it would
    // be recognised.
    if (ctx.clear_view_print) ctx.clear_view_print();
    const auto desktop = session.desktop();
    const auto closed = connection::close_all_forms(*desktop, menu);
    if (ctx.pause) ctx.pause->require_scan();
    if (!closed.closed) return {false, "Could not close open Drake forms before navigating."};

    const auto navigated = navigation::navigate_and_resolve(*desktop, menu, screen.nav_target, &screen);
    if (!navigated.ok || !navigated.surface) return {false, "Navigation failed: " + navigated.error};
    const auto& landed = *navigated.surface;
    switch (landed.kind) {
        case surface::DrakeSurfaceKind::UNKNOWN: return {false, "Unknown Drake surface after navigation."};
        case surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER:
        case surface::DrakeSurfaceKind::GRID_LIST: {
            const auto list = contracts::effective_record_list(screen);
            if (!list) {
                if (instance_index <= 0) {
                    log.info("navigate: list surface without a record_list config; leaving Drake on the list");
                    return {true, ""};
                }
                return {false, "List surface opened but screen has no record_list config."};
            }
            const contracts::DesktopRowAssignment assignment{
                .data_id = "navigate", .action = "open_existing", .target_row_index = std::max(instance_index, 0LL),
                .matched_value = std::nullopt};
            const auto opened = record_list::open_row_assignment(*desktop, menu, landed.host, *list, assignment);
            if (!opened.ok)
                return {false, fmt::format("Could not open instance {}: {}", instance_index, opened.error.value_or(""))};
            return {true, ""};
        }
        case surface::DrakeSurfaceKind::DETAIL_FORM: break;
    }
    if (instance_index <= 0) return {true, ""};
    log.info("navigate: a detail form cannot be addressed by index (requested #{})", instance_index + 1);
    return {true, fmt::format("Opened the screen; showing the first instance (requested #{}).", instance_index + 1)};
}

FormResult close_return_to_main(DrakeSession& session, const FormRunContext& ctx, std::stop_token cancel) {
    FormResult result;
    if (cancel.stop_requested() || !session.window()) return result;
    const auto closed = return_close::close_return_to_main(session.desktop(), session.window(), session.menu(), cancel);
    if (closed.success) {
        session.drop_menu();
        return result;
    }
    log.warning("return close: {}", closed.error_message);
    result.add_error(closed.error_message);
    if (ctx.pause) {
        if (ctx.pause->pause_if_watcher_signal(result, PAUSE_PHASE_POST_RUN_CLOSE)) return result;
        if (ctx.pause->pause_if_blocking_dialog(result, PAUSE_PHASE_POST_RUN_CLOSE)) return result;
    }
    result.user_pause_required = true;
    result.pause_phase = PAUSE_PHASE_POST_RUN_CLOSE;
    if (ctx.desktop) dialogs::mark_pause_raised(result, *ctx.desktop->clock());
    return result;
}

adapters::CheckResult capture_form_1040_pdf(DrakeSession& session, const FormRunContext&,
                                            const std::filesystem::path& output, const adapters::Narration& steps) {
    const auto desktop = session.desktop();
    const auto [window, menu] = session.resolved_connection();
    const auto printed = view_print::flow::print_form_1040_to_pdf(
        *desktop, output, connection::WindowPair{window, menu}, view_print::PRINT_BUDGET_SECONDS, steps);
    return {printed.success, printed.message};
}

bool close_view_print_if_open(const FormRunContext& ctx, const Element& menu) {
    if (!ctx.desktop) return false;
    return view_print::steps::close_view_print_if_open(*ctx.desktop, menu);
}

}  // namespace lumenook_desktop::automation::drake::return_lifecycle
