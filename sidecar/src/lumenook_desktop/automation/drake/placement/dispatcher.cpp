#include "lumenook_desktop/automation/drake/placement/dispatcher.hpp"

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/placement/direct_detail.hpp"
#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"
#include "lumenook_desktop/automation/drake/placement/inline_grid.hpp"
#include "lumenook_desktop/automation/drake/placement/legacy_fills.hpp"
#include "lumenook_desktop/automation/drake/placement/planned_list.hpp"
#include "lumenook_desktop/automation/drake/record_list/saving.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger dispatcher_log{"lumenook_desktop.automation.drake.placement.dispatcher"};

// Without a row matcher nobody can tell whose record a page holds, so only one group is written: the
// page on screen is taken as its record.
void fill_single_group(const FormRunContext& context, const contracts::DesktopScreen& screen,
                       const Element& detail, const std::vector<contracts::DesktopFieldGroup>& groups,
                       std::stop_token cancel, FormResult& result) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (cancel.stop_requested() || dialogs::stop_if_paused(result)) return;
        if (i == 1) {
            result.add_error("Multi-row detail fill without list surface is not supported",
                             /*is_retryable=*/false);
            return;
        }
        const auto fields = contracts::resolve_executable_fields(screen, groups[i].fields);
        const auto failed_before = result.fields_failed;
        const auto errors_before = result.errors.size();
        if (context.fill_fields(detail, fields, cancel, result)) return;
        if (row_iteration_succeeded(result, failed_before, errors_before))
            record_completed_row(result, static_cast<int>(i));
    }
}

}  // namespace

void execute_detail_form(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                         const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                         const std::optional<contracts::DesktopRecordListConfig>& list,
                         const std::vector<contracts::ExecutableField>& top_level_fields,
                         std::stop_token cancel, FormResult& result, bool is_resume,
                         bool allow_create_records) {
    const MaybeElement detail = landed.tax_screen ? landed.tax_screen : landed.host;
    if (!detail) {
        result.add_error("No detail form window for surface 3 fill", /*is_retryable=*/false);
        return;
    }
    const auto expected = expected_signal(screen, response.form_code);
    const auto [shows, detected] = detection::verify_signal(detail, expected);
    if (!shows) {
        dispatcher_log.warning("placement: signal mismatch form={} expected={} detected={}", response.form_code,
                               expected, detected.value_or("None"));
        result.add_error(
            "Unexpected screen: expected '" + expected + "', detected '" + detected.value_or("None") + "'",
            /*is_retryable=*/false);
        return;
    }
    dispatcher_log.info("placement: signal verified form={} signal={}", response.form_code, expected);
    if (cancel.stop_requested()) return;
    if (list && list->mode == "inline_grid") {
        fill_inline_grid(context, response, screen, *list, *detail, std::move(cancel), result, is_resume);
        return;
    }

    const auto groups = payload_groups_for_record_list(response);
    if (groups.empty() || !list) {
        fill_without_a_record_list(context.desktop, context, response, screen, *detail, top_level_fields,
                                   std::move(cancel), result);
        return;
    }
    if (!attached_resolve_rows(context)) {
        fill_single_group(context, screen, *detail, groups, std::move(cancel), result);
        return;
    }
    const auto menu = context.menu ? context.menu() : std::nullopt;
    const auto picker =
        menu ? surface::find_existing_forms_picker(*context.desktop, *menu, record_list::picker_title(*list),
                                                   /*fast=*/false, /*win32_gate=*/true)
             : std::nullopt;
    const Element host = picker ? *picker : *detail;
    const bool planned = picker || (list->mode == "grid_detail" &&
                                    record_list::find_record_list_grid(host, *list).has_value());
    if (planned)
        execute_planned_record_list(context, response, screen, *list, host, groups, std::move(cancel), result,
                                    allow_create_records);
    else
        execute_direct_detail_match(context, response, screen, *list, *detail, groups, std::move(cancel),
                                    result, is_resume);
}

void execute_record_list_form(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                              const contracts::DesktopScreen& screen,
                              const contracts::DesktopRecordListConfig& list, const Element& list_host,
                              const std::vector<contracts::ExecutableField>& top_level_fields,
                              std::stop_token cancel, FormResult& result, bool /*from_list_surface*/,
                              bool allow_create_records) {
    const auto groups = payload_groups_for_record_list(response);
    const auto menu = context.menu ? context.menu() : std::nullopt;
    if (!response.rows.empty() && !top_level_fields.empty()) {
        const auto active = connection::get_active_form(menu);
        dispatcher_log.info("placement: filling top-level fields before record list form={} count={}",
                            response.form_code, top_level_fields.size());
        if (context.fill_fields(active ? *active : list_host, top_level_fields, cancel, result)) return;
    }
    if (groups.empty()) return;
    if (attached_resolve_rows(context)) {
        execute_planned_record_list(context, response, screen, list, list_host, groups, std::move(cancel),
                                    result, allow_create_records);
        return;
    }
    if (list.mode != "grid_detail") return;
    dispatcher_log.info("placement: saving grid list form={} row_count={}", response.form_code, groups.size());
    const record_list::SaveWatch watch{
        .pause = context.pause.get(), .result = &result, .form_code = response.form_code};
    const auto saved = record_list::commit_grid_list(*context.desktop, menu, list_host, list, watch);
    if (!saved.ok) {
        dispatcher_log.warning("placement: grid save failed form={} error={}", response.form_code,
                               saved.error.value_or(""));
        result.add_error("Grid save failed: " + saved.error.value_or(""));
    }
}

}  // namespace lumenook_desktop::automation::drake::placement
