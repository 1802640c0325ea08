#include "lumenook_desktop/automation/drake/placement/picker_only.hpp"

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/placement/direct_detail.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/record_list/rows.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger picker_only_log{"lumenook_desktop.automation.drake.placement.picker_only"};

// The record the picker's first row opens, or nothing (each miss logged).
MaybeElement open_first_record(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                               const contracts::DesktopRecordListConfig& list, const Element& picker) {
    const auto& desktop = *context.desktop;
    const auto grid = record_list::_find_grid(picker, std::string(surface::MULTI_INSTANCE_GRID_AID));
    if (!grid) {
        picker_only_log.warning("placement: picker for form={} has no {} grid", response.form_code, surface::MULTI_INSTANCE_GRID_AID);
        return std::nullopt;
    }
    // The page that opens is judged by its identity before anything is written to it.
    if (!record_list::_select_row_by_index(desktop, *grid, FIRST_ROW_INDEX, /*accept_unverified=*/true)) {
        picker_only_log.warning("placement: could not select the picker's first row form={}", response.form_code);
        return std::nullopt;
    }
    const auto pressed = record_list::_invoke_locator(desktop, picker, std::string(surface::MULTI_INSTANCE_OPEN_AID));
    if (!pressed.ok) {
        picker_only_log.warning("placement: picker Open failed form={} error={}", response.form_code, pressed.error.value_or(""));
        return std::nullopt;
    }
    const auto opened = connection::get_active_form(context.menu());
    if (!opened) {
        picker_only_log.warning("placement: picker Open left no form open form={} record_list_mode={}", response.form_code, list.mode);
        return std::nullopt;
    }
    picker_only_log.info("placement: opened a record from the picker form={}", response.form_code);
    return opened;
}

}  // namespace

void fill_records_through_picker(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                 const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                                 const Element& picker, std::stop_token cancel, FormResult& result, bool is_resume) {
    const auto groups = payload_groups_for_record_list(response);
    if (groups.empty()) {
        picker_only_log.info("placement: picker opened for form={} with no records to fill", response.form_code);
        return;
    }
    const auto detail = open_first_record(context, response, list, picker);
    if (!detail) {
        result.add_error("Existing Forms picker would not open a record \u2014 could not reach a record detail page",
                         /*is_retryable=*/false);
        return;
    }
    picker_only_log.info("placement: filling {} record(s) through the picker form={}", groups.size(), response.form_code);
    execute_direct_detail_match(context, response, screen, list, *detail, groups, std::move(cancel), result, is_resume);
}

}  // namespace lumenook_desktop::automation::drake::placement
