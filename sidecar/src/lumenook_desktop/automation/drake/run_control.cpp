#include "lumenook_desktop/automation/drake/run_control.hpp"

#include <optional>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/fields/combobox_items.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/placement/k199.hpp"
#include "lumenook_desktop/automation/drake/poisoned_fields.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/automation/drake/surface_fill.hpp"
#include "lumenook_desktop/automation/drake/surface_nav.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::run_control {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.run_control"};

struct Reached {
    surface::DrakeSurface surface;
    const char* how;  // "reuse" or "nav"
};

void start_attempt(const FormRunContext& context, const contracts::DesktopFormResponse& payload) {
    context.poisoned->set_active_form(payload.form_code);
    fields::reset_combobox_item_cache();
}

// The reuse shortcut of the Name and Address screen, else the close-check-navigate route.
std::optional<Reached> reach_surface(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                                     std::stop_token cancel, FormResult& result, const adapters::Narration& narrate) {
    if (auto reused = surface_nav::try_reuse_active_name_address_surface(context, payload, payload.screen)) {
        if (pause_check(context, result, PAUSE_PHASE_POST_CLOSE, payload.form_code)) return std::nullopt;
        return Reached{std::move(*reused), "reuse"};
    }
    auto landed = surface_nav::navigate_to_form_surface(context, payload, payload.screen, cancel, result,
                                                        PAUSE_PHASE_POST_CLOSE, narrate);
    if (!landed) return std::nullopt;
    return Reached{std::move(*landed), "nav"};
}

connection::CloseFormsResult close_screens(const FormRunContext& context, const std::string& label) {
    return with_live_menu<connection::CloseFormsResult>(
        context, [&](const MaybeElement& menu) { return connection::close_all_forms(*context.desktop, menu); }, label);
}

FormResult k199_entry(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                      std::stop_token cancel, FormResult result) {
    if (payload.rows.empty()) return result;
    try {
        const auto closed = close_screens(context, "close_all_forms (before K199)");
        if (!closed.closed) {
            result.add_error("Could not open K199: " + std::to_string(closed.remaining) +
                             " form window(s) still open before navigating");
            return result;
        }
    } catch (const StaleMenuError& e) {
        result.add_error(std::string("Could not open K199: ") + e.what());
        return result;
    }
    const auto [landed, error] = placement::navigate_to_k199_picker(context, payload.rows.front(), payload.screen);
    if (!landed) {
        result.add_error("Could not open K199: " + error.value_or(""));
        return result;
    }
    log.info("drake: surface after nav form={} kind={} title='{}'", payload.form_code, surface::kind_value(landed->kind),
             title_for_log(landed->title));
    surface_fill::fill_form_after_surface(context, payload, payload.screen, *landed, cancel, result);
    try {
        const auto closed = close_screens(context, "close_all_forms (K199 parent)");
        if (!closed.closed)
            log.warning(
                "drake: K199 parent screen still open after form completion (remaining={}) \u2014 the next form's own "
                "close will retry this",
                closed.remaining);
    } catch (const StaleMenuError& e) {
        log.warning("drake: could not close the K199 parent screen \u2014 {}", e.what());
    }
    return result;
}
}  // namespace

bool pause_check(const FormRunContext& context, FormResult& result, const std::string& phase,
                 const std::string& form_code) {
    return context.pause->pause_if_watcher_signal(result, phase, form_code) ||
           context.pause->pause_if_blocking_dialog(result, phase, form_code);
}

FormResult execute_form(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                        std::stop_token cancel, const adapters::Narration& narrate) {
    FormResult result;
    const auto& code = payload.form_code;
    start_attempt(context, payload);
    context.pause->require_scan();
    log.info("drake: begin form={} nav_target={} fields={} instances={} rows={} sub_screens={}", code,
             payload.screen.nav_target.value, payload.fields.size(), payload.instances.size(), payload.rows.size(),
             payload.sub_screens.size());
    if (cancel.stop_requested()) {
        log.info("drake: cancelled before navigation form={}", code);
        return result;
    }
    if (code == K199_FORM_CODE) return k199_entry(context, payload, cancel, std::move(result));
    const auto reached = reach_surface(context, payload, cancel, result, narrate);
    if (!reached) return result;
    log.info("drake: surface after {} form={} kind={} title='{}'", reached->how, code,
             surface::kind_value(reached->surface.kind), title_for_log(reached->surface.title));
    if (cancel.stop_requested()) {
        log.info("drake: cancelled after navigation form={}", code);
        return result;
    }
    if (narrate) narrate(surface_nav::NARRATE_ENTERING);
    surface_fill::fill_form_after_surface(context, payload, payload.screen, reached->surface, cancel, result);
    return result;
}

FormResult resume_form(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                       std::stop_token cancel, const adapters::Narration& narrate) {
    FormResult result;
    const auto& code = payload.form_code;
    start_attempt(context, payload);
    log.info("drake: resume form={} nav_target={} fields={} rows={}", code, payload.screen.nav_target.value,
             payload.fields.size(), payload.rows.size());
    if (cancel.stop_requested()) {
        log.info("drake: cancelled before resume form={}", code);
        return result;
    }
    if (pause_check(context, result, PAUSE_PHASE_POST_FIELD_WRITE, code)) return result;

    std::optional<surface::DrakeSurface> landed;
    if (const auto menu = context.menu ? context.menu() : std::nullopt) {
        auto live = surface::detect_surface(*context.desktop, *menu, &payload.screen);
        log.info("drake: resume detected surface form={} kind={} title='{}'", code, surface::kind_value(live.kind),
                 title_for_log(live.title));
        if (surface_nav::surface_matches_paused_form(context, live, payload, payload.screen)) {
            log.info("drake: resume continuing on matching surface form={} kind={}", code, surface::kind_value(live.kind));
            landed = std::move(live);
        }
    }
    if (!landed) {
        log.info("drake: resume wrong or unknown surface \u2014 navigating form={}", code);
        auto reached = reach_surface(context, payload, cancel, result, narrate);
        if (!reached) return result;
        landed = std::move(reached->surface);
    }
    if (cancel.stop_requested()) {
        log.info("drake: cancelled after resume surface form={}", code);
        return result;
    }
    if (narrate) narrate(surface_nav::NARRATE_ENTERING);
    surface_fill::fill_form_after_surface(context, payload, payload.screen, *landed, cancel, result, /*is_resume=*/true);
    return result;
}

}  // namespace lumenook_desktop::automation::drake::run_control
