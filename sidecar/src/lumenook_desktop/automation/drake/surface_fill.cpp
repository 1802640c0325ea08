#include "lumenook_desktop/automation/drake/surface_fill.hpp"

#include <set>

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/placement/dispatcher.hpp"
#include "lumenook_desktop/automation/drake/placement/picker_only.hpp"
#include "lumenook_desktop/automation/drake/surface_nav.hpp"
#include "lumenook_desktop/automation/drake/tab_passes.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::surface_fill {

using surface::DrakeSurfaceKind;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.surface_fill"};

bool paused(const FormRunContext& context, FormResult& result, const std::string& code) {
    return context.pause->pause_if_watcher_signal(result, PAUSE_PHASE_POST_FIELD_WRITE, code) ||
           context.pause->pause_if_blocking_dialog(result, PAUSE_PHASE_POST_FIELD_WRITE, code);
}

// The picker is the only door when the list's grid lives on a form Drake did not open (inline grid),
// or when Drake's grid data entry is off: a grid_detail screen with detail identity fields and no tax
// screen active behind its picker.
bool picker_is_the_only_door(const FormRunContext& context, const contracts::DesktopRecordListConfig& list) {
    if (list.mode == "inline_grid") return true;
    return list.mode == "grid_detail" && !list.detail_match_fields.empty() &&
           !connection::get_active_form(context.menu ? context.menu() : std::nullopt);
}

// A row whose sub-screens hold values is finished only once the sub-screen pass has written them too:
// the back end drops a finished row's values, so a row reported finished after its main fields alone
// would lose its sub-screen values when the form stops (a pause skipped, a failure) before they are
// written. The main pass's completion of such a row is taken back; the sub-screen pass records it
// again when it gets through the row.
void withdraw_rows_awaiting_sub_screens(const contracts::DesktopFormResponse& payload, FormResult& result) {
    const auto& groups = payload.rows.empty() ? payload.instances : payload.rows;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (tab_passes::group_has_sub_screen_values(groups[i]))
            withdraw_group_completion(result, static_cast<int>(i), groups[i]);
}

void fill_top_level_sub_screens(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                                const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                                std::stop_token cancel, FormResult& result) {
    const auto& code = payload.form_code;
    const MaybeElement menu = context.menu ? context.menu() : std::nullopt;
    MaybeElement parent = connection::get_active_form(menu);
    if (!parent) parent = landed.tax_screen ? landed.tax_screen : landed.host;
    for (const auto& [sub_code, group] : payload.sub_screens) {
        if (cancel.stop_requested() || result.user_pause_required) return;
        const auto* sub = screen.sub_screens.find(sub_code);
        if (!sub) {
            log.warning("drake: sub-screen payload missing screen config form={} sub_code={}", code, sub_code);
            continue;
        }
        log.info("drake: launching sub-screen form={} sub_code={}", code, sub_code);
        const auto launched = navigation::navigate_and_resolve(*context.desktop, parent, sub->launch, nullptr,
                                                               navigation::MenuTabStep::WhenPresent, menu);
        if (!launched.ok || !launched.surface || launched.surface->kind == DrakeSurfaceKind::UNKNOWN) {
            const std::string error = launched.error.empty() ? "no recognizable surface" : launched.error;
            log.warning("drake: sub-screen launch failed form={} sub_code={} error={}", code, sub_code, error);
            result.errors.push_back("Sub-screen '" + sub_code + "' launch failed: " + error);
            continue;
        }
        const MaybeElement window = launched.surface->tax_screen ? launched.surface->tax_screen : launched.surface->host;
        if (sub->signal_key) {
            const auto [shows, detected] = detection::verify_signal(window, *sub->signal_key);
            if (!shows) {
                const auto seen = detected.value_or("None");
                log.warning("drake: sub-screen signal mismatch form={} sub_code={} detected={}", code, sub_code, seen);
                result.add_error("Sub-screen '" + sub_code + "' signal mismatch: " + seen, /*is_retryable=*/false);
                continue;
            }
        }
        const auto fields = contracts::resolve_executable_fields(*sub, group.fields);
        log.info("drake: filling sub-screen fields form={} sub_code={} count={}", code, sub_code, fields.size());
        if (window && context.fill_fields(*window, fields, cancel, result)) return;
        // Drake saves a screen only as it closes, and a form takes no input while a screen it owns is
        // open: each sub-screen is closed once filled, its form left open for the next one.
        const std::set<platform::win32::HWND> keep{connection::get_hwnd(parent)};
        if (!connection::close_all_forms(*context.desktop, menu ? menu : parent, connection::CLOSE_FORMS_TIMEOUT, keep)
                 .closed) {
            log.warning("drake: sub-screen close failed form={} sub_code={}", code, sub_code);
            result.add_error("Sub-screen '" + sub_code + "' could not be closed, so Drake may not have saved it");
        }
    }
}
}  // namespace

FormResult& fill_form_after_surface(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                                    const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                                    std::stop_token cancel, FormResult& result, bool is_resume) {
    const auto& code = payload.form_code;
    const bool sub_screen_values = tab_passes::has_sub_screen_values(payload);
    const bool passed = fill_surface_pass(context, tab_passes::main_tab_pass(payload), screen, landed, cancel, result, is_resume);
    if (sub_screen_values) withdraw_rows_awaiting_sub_screens(payload, result);
    if (!passed || result.user_pause_required) return result;
    if (sub_screen_values && !cancel.stop_requested()) {
        fill_sub_screen_pass(context, payload, screen, cancel, result);
        if (result.user_pause_required) return result;
    }
    fill_top_level_sub_screens(context, payload, screen, landed, cancel, result);
    if (result.user_pause_required || paused(context, result, code)) return result;
    log.info("drake: finished form={} written={} skipped={} failed={} errors={}", code, result.fields_written,
             result.fields_skipped, result.fields_failed, result.errors.size());
    return result;
}

bool fill_surface_pass(const FormRunContext& context, const contracts::DesktopFormResponse& pass,
                       const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                       std::stop_token cancel, FormResult& result, bool is_resume, bool allow_create_records) {
    const auto top_level = contracts::resolve_executable_fields(screen, pass.fields);
    const auto list = contracts::effective_record_list(screen);
    const bool on_list = landed.kind == DrakeSurfaceKind::EXISTING_FORMS_PICKER || landed.kind == DrakeSurfaceKind::GRID_LIST;
    if (!on_list) {
        placement::execute_detail_form(context, pass, screen, landed, list, top_level, cancel, result, is_resume,
                                       allow_create_records);
        return true;
    }
    if (!list) {
        result.add_error(std::string("List surface '") + surface::kind_value(landed.kind) +
                             "' opened but form has no record_list config",
                         /*is_retryable=*/false);
        return false;
    }
    if (!landed.host) return false;
    if (landed.kind == DrakeSurfaceKind::EXISTING_FORMS_PICKER && picker_is_the_only_door(context, *list)) {
        placement::fill_records_through_picker(context, pass, screen, *list, *landed.host, cancel, result, is_resume);
        return true;
    }
    placement::execute_record_list_form(context, pass, screen, *list, *landed.host, top_level, cancel, result,
                                        /*from_list_surface=*/true, allow_create_records);
    return true;
}

void fill_sub_screen_pass(const FormRunContext& context, const contracts::DesktopFormResponse& payload,
                          const contracts::DesktopScreen& screen, std::stop_token cancel, FormResult& result) {
    const auto pass = tab_passes::sub_screen_pass(payload);
    log.info("drake: sub-screen pass form={} rows={} instances={}", payload.form_code, pass.rows.size(),
             pass.instances.size());
    const auto landed = surface_nav::navigate_to_form_surface(context, pass, screen, cancel, result);
    if (!landed) return;
    fill_surface_pass(context, pass, screen, *landed, cancel, result, /*is_resume=*/false,
                      /*allow_create_records=*/false);
}

}  // namespace lumenook_desktop::automation::drake::surface_fill
