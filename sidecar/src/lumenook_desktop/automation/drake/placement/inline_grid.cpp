#include "lumenook_desktop/automation/drake/placement/inline_grid.hpp"

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/grid/finding.hpp"
#include "lumenook_desktop/automation/drake/grid/flow.hpp"
#include "lumenook_desktop/automation/drake/placement/direct_detail.hpp"
#include "lumenook_desktop/automation/drake/placement/planned_list.hpp"
#include "lumenook_desktop/automation/drake/placement/record_check.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger inline_grid_log{"lumenook_desktop.automation.drake.placement.inline_grid"};

// One record into its row; true when the loop must stop (the watcher latched a blocking modal).
bool fill_row(const FormRunContext& context, const contracts::DesktopFormResponse& response,
              const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
              const std::vector<contracts::DesktopResolveGroup>& resolve_groups,
              const contracts::DesktopFieldGroup& group, int position, const Element& window,
              FormResult& result) {
    const auto assignment = resolve_inline_grid_row(context, response, list, resolve_groups, group, window,
                                                    list.grid.value, position, result);
    if (!assignment) return false;

    grid::GridRowRequest request;
    request.fields = contracts::resolve_executable_fields(screen, group.fields);
    request.grid_aid = list.grid.value;
    request.menu = context.menu ? context.menu() : std::nullopt;
    // No peers: a `create_new` row that opens a populated record is refused, never adopted. A match on a
    // changed identifier reorders the group (the new identifier written last, overriding), so the
    // main tab's fields are taken again from the checked group; the filler writes them only after the
    // check.
    auto checked = group;
    request.identity_check = [&](const Element& page) {
        if (!detail_matches_assignment(context, response.form_code, page, screen, list, checked, *assignment,
                                       assignment->data_id, result))
            return false;
        request.fields = contracts::resolve_executable_fields(screen, checked.fields);
        return true;
    };
    for (const auto& [code, values] : group.sub_screens)
        if (const auto* sub = screen.sub_screens.find(code))
            request.sub_screen_fields.emplace_back(code, contracts::resolve_executable_fields(*sub, values));
    for (const auto& [code, sub] : screen.sub_screens) request.sub_screen_tab_aids[code] = sub.launch.value;

    const auto id = detail_verdict::record_id(group, static_cast<std::size_t>(position));
    result.active_data_id = id;
    result.active_group_index = position;
    const auto row = static_cast<int>(*assignment->target_row_index);
    const auto counts = grid::fill_grid_row(context.desktop, window, row, request);
    result.fields_written += counts.written;
    result.fields_skipped += counts.skipped;
    result.fields_failed += counts.failed;
    for (const auto& e : counts.errors) result.add_error(e);
    const auto field_count = static_cast<int>(request.fields.size());
    inline_grid_log.info(
        "placement: inline grid row filled form={} record={} grid_row={} fields={} written={} skipped={} "
        "failed={}",
        response.form_code, id, row, field_count, counts.written, counts.skipped, counts.failed);
    if (grid_row_is_complete({counts.written, counts.skipped, counts.failed,
                              static_cast<int>(counts.errors.size()), field_count}))
        record_completed_row(result, position);
    return context.pause &&
           context.pause->pause_if_watcher_signal(result, PAUSE_PHASE_POST_FIELD_WRITE, response.form_code);
}

}  // namespace

void fill_inline_grid(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                      const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                      const Element& window, std::stop_token cancel, FormResult& result, bool is_resume) {
    std::vector<contracts::DesktopFieldGroup> groups = response.rows;
    if (groups.empty() && !response.fields.empty()) {
        groups.emplace_back();
        groups.back().fields = response.fields;
    }
    if (groups.empty()) {
        inline_grid_log.warning("placement: inline_grid with no rows form={}", response.form_code);
        return;
    }
    const auto menu = context.menu ? context.menu() : std::nullopt;
    const auto found = grid::wait_for_datagrid(*context.desktop, window, list.grid.value, menu);
    if (!found.grid) {
        inline_grid_log.warning(
            "placement: inline_grid without datagrid form={} aid={} \u2014 falling back to direct detail "
            "fill",
            response.form_code, list.grid.value);
        result.add_warning(
            "Drake opened " + (response.form_label.empty() ? response.form_code : response.form_label) +
            " as a detail form (grid data entry is off for this screen), so each record was entered on "
            "its own detail page");
        execute_direct_detail_match(context, response, screen, list, found.form, groups, std::move(cancel),
                                    result, is_resume);
        return;
    }
    inline_grid_log.info("placement: filling inline grid rows form={} row_count={}", response.form_code, groups.size());
    const auto label = response.form_label.empty() ? std::string("Records") : response.form_label;
    const int total = static_cast<int>(groups.size());
    const auto resolve_groups = build_resolve_groups(groups, list);
    for (int i = 0; i < total; ++i) {
        if (cancel.stop_requested()) break;
        if (context.report_progress) context.report_progress(label, i, total);
        if (fill_row(context, response, screen, list, resolve_groups, groups[static_cast<std::size_t>(i)], i,
                     found.form, result))
            break;
    }
    if (context.report_progress)
        context.report_progress(label, static_cast<int>(result.completed_row_indices.size()), total);
}

}  // namespace lumenook_desktop::automation::drake::placement
