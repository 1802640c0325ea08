#include "lumenook_desktop/automation/drake/surface_nav.hpp"

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"
#include "lumenook_desktop/automation/drake/popup_traversal.hpp"
#include "lumenook_desktop/automation/drake/return_lifecycle.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::surface_nav {

namespace text = lumenook::common::text;
using surface::DrakeSurfaceKind;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.surface_nav"};

std::string folded(std::string_view value) { return text::to_lowercase(text::trim_white_space(value)); }

// The signal of a surface's tax screen, else of its host.
std::optional<std::string> surface_signal(const surface::DrakeSurface& landed) {
    return detection::read_screen_signal(landed.tax_screen ? landed.tax_screen : landed.host);
}

bool is_name_address(const std::string& signal) { return folded(signal) == folded(NAME_ADDRESS_SIGNAL_KEY); }
}  // namespace

void clear_view_print(const FormRunContext& context) {
    const auto menu = context.menu ? context.menu() : std::nullopt;
    if (!menu) return;
    try {
        if (return_lifecycle::close_view_print_if_open(context, *menu))
            log.warning(
                "drake: closed a View/Print window that was covering Data Entry (Ctrl+V in Drake opens View, it does "
                "not paste)");
    } catch (const std::exception& e) {
        log.debug("drake: View/Print check failed \u2014 {}", e.what());
    }
}

std::optional<surface::DrakeSurface> try_reuse_active_name_address_surface(const FormRunContext& context,
                                                                           const contracts::DesktopFormResponse& payload,
                                                                           const contracts::DesktopScreen& screen) {
    if (payload.form_code != NAME_ADDRESS_FORM_CODE || !is_name_address(placement::expected_signal(screen, payload.form_code)))
        return std::nullopt;
    const auto menu = context.menu ? context.menu() : std::nullopt;
    if (!menu || connection::list_tax_windows(menu).empty()) return std::nullopt;
    auto landed = surface::detect_surface(*context.desktop, *menu, &screen);
    if (landed.kind != DrakeSurfaceKind::DETAIL_FORM) return std::nullopt;
    const auto signal = surface_signal(landed);
    if (!signal || !is_name_address(*signal)) return std::nullopt;
    log.info("drake: reusing active Name and Address screen form={} signal={}", payload.form_code, *signal);
    return landed;
}

std::optional<surface::DrakeSurface> navigate_to_form_surface(const FormRunContext& context,
                                                              const contracts::DesktopFormResponse& payload,
                                                              const contracts::DesktopScreen& screen,
                                                              std::stop_token, FormResult& result,
                                                              const std::string& phase,
                                                              const adapters::Narration& narrate) {
    const auto& code = payload.form_code;
    if (narrate) narrate(NARRATE_CLOSING);
    clear_view_print(context);
    connection::CloseFormsResult closed;
    try {
        closed = with_relink<connection::CloseFormsResult>(
            context, [&] { return popup_traversal::close_forms_past_required_fields(context); },
            "close_forms_past_required_fields");
    } catch (const StaleMenuError& e) {
        log.warning("drake: lost the Drake connection before form={} \u2014 {}", code, e.what());
        result.add_error(connection::MSG_DRAKE_REFERENCE_LOST, /*is_retryable=*/false);
        return std::nullopt;
    }
    context.pause->require_scan();
    if (!closed.closed) {
        log.warning("drake: forms still open after close form={} remaining={}", code, closed.remaining);
        result.user_pause_required = true;
        result.pause_phase = PAUSE_PHASE_POST_CLOSE;
        return std::nullopt;
    }
    if (context.pause->pause_if_watcher_signal(result, phase, code) ||
        context.pause->pause_if_blocking_dialog(result, phase, code))
        return std::nullopt;

    if (narrate) narrate(NARRATE_OPENING);
    navigation::NavigationResult navigated;
    try {
        navigated = with_live_menu<navigation::NavigationResult>(
            context,
            [&](const MaybeElement& menu) {
                return navigation::navigate_and_resolve(*context.desktop, menu, screen.nav_target, &screen);
            },
            "navigate_and_resolve");
    } catch (const StaleMenuError& e) {
        log.warning("drake: lost the Drake connection navigating to form={} \u2014 {}", code, e.what());
        result.add_error(connection::MSG_DRAKE_REFERENCE_LOST, /*is_retryable=*/false);
        return std::nullopt;
    }
    if (!navigated.ok || !navigated.surface) {
        log.warning("drake: navigation failed form={} error={}", code, navigated.error);
        result.add_error("Navigation failed: " + navigated.error, /*is_retryable=*/false);
        return std::nullopt;
    }
    return navigated.surface;
}

bool surface_matches_paused_form(const FormRunContext&, const surface::DrakeSurface& landed,
                                 const contracts::DesktopFormResponse& payload, const contracts::DesktopScreen& screen) {
    const auto expected = folded(placement::expected_signal(screen, payload.form_code));
    const auto list = contracts::effective_record_list(screen);
    switch (landed.kind) {
    case DrakeSurfaceKind::DETAIL_FORM: {
        const auto signal = surface_signal(landed);
        return signal && folded(*signal) == expected;
    }
    case DrakeSurfaceKind::EXISTING_FORMS_PICKER: {
        if (!list || (list->mode != "existing_forms" && list->mode != "grid_detail" && list->mode != "inline_grid"))
            return false;
        const std::string wanted =
            list->window_title_contains.empty() ? surface::DEFAULT_PICKER_TITLE : list->window_title_contains;
        return text::to_lowercase(landed.title).find(text::to_lowercase(wanted)) != std::string::npos;
    }
    case DrakeSurfaceKind::GRID_LIST:
        return list && list->mode == "grid_detail";
    case DrakeSurfaceKind::UNKNOWN:
        return false;
    }
    return false;
}

}  // namespace lumenook_desktop::automation::drake::surface_nav
