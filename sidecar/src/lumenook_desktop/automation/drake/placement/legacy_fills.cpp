#include "lumenook_desktop/automation/drake/placement/legacy_fills.hpp"

#include <algorithm>
#include <set>

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/dedup.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/grid/flow.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/record_list/snapshot.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {
const logging::Logger placement_log{"lumenook_desktop.automation.drake.placement"};

bool stopped(const std::stop_token& cancel, const FormResult& result) {
    return cancel.stop_requested() || dialogs::stop_if_paused(result);
}

const char* yes_no(bool value) { return value ? "True" : "False"; }

// The rows that already hold something in a data cell (the gutter aside), read once before any row is
// written: a row written here stays ours, and a row Drake appends later is blank. Nothing when the grid
// cannot be read whole, since a row below the fold could hold a record.
std::optional<std::set<std::int64_t>> populated_rows(const DrakeDesktop& desktop, const Element& grid,
                                                     FormResult& result) {
    try {
        std::set<std::int64_t> populated;
        for (const auto& row : record_list::read_grid_snapshot(desktop, grid)) {
            const bool holds = std::any_of(row.cells.begin() + (row.cells.empty() ? 0 : 1), row.cells.end(),
                                           [](const std::string& cell) { return !cell.empty(); });
            if (holds) populated.insert(row.row_index);
        }
        return populated;
    } catch (const record_list::GridSnapshotIncomplete& e) {
        result.add_error(e.what(), /*is_retryable=*/false);
        return std::nullopt;
    }
}

// True when a write asked the form to end (a pause).
bool fill_instances(const DrakeDesktop& desktop, const FormRunContext& context,
                    const contracts::DesktopFormResponse& form, const contracts::DesktopScreen& screen,
                    const Element& detail_window, const std::stop_token& cancel, FormResult& result) {
    for (std::size_t i = 0; i < form.instances.size(); ++i) {
        if (stopped(cancel, result)) return false;
        const auto& instance = form.instances[i];
        const auto match_value = screen.dedup ? dedup_match_value(screen, instance.fields) : std::nullopt;
        placement_log.info("placement: resolving instance form={} index={} has_match_value={}", form.form_code, i,
                           yes_no(match_value.has_value()));
        const auto [moved, error] = dedup::resolve_instance(desktop, detail_window, screen.dedup, match_value,
                                                            static_cast<int>(i), screen.next_instance);
        if (!moved) {
            placement_log.warning("placement: instance navigation failed form={} index={} error={}", form.form_code, i,
                                  error.value_or(""));
            result.add_error("Instance " + std::to_string(i) + " navigation failed: " + error.value_or(""));
            continue;
        }
        const auto active = context.menu ? connection::get_active_form(context.menu()) : std::nullopt;
        const Element& window = active ? *active : detail_window;
        const auto fields = contracts::resolve_executable_fields(screen, instance.fields);
        placement_log.info("placement: filling instance fields form={} index={} count={}", form.form_code, i, fields.size());
        const int failed_before = result.fields_failed;
        const auto errors_before = result.errors.size();
        if (context.fill_fields(window, fields, cancel, result)) return true;
        if (row_iteration_succeeded(result, failed_before, errors_before)) record_completed_row(result, static_cast<int>(i));
    }
    return false;
}

void fill_bare_grid(const DrakeDesktopPtr& desktop, const FormRunContext& context,
                    const contracts::DesktopFormResponse& form, const contracts::DesktopScreen& screen,
                    const Element& detail_window, const Element& grid, const std::stop_token& cancel,
                    FormResult& result) {
    placement_log.info("placement: filling grid rows form={} row_count={}", form.form_code, form.rows.size());
    const auto populated = populated_rows(*desktop, grid, result);
    if (!populated) return;
    for (std::size_t i = 0; i < form.rows.size(); ++i) {
        if (cancel.stop_requested()) return;
        const int row_index = static_cast<int>(i);
        if (populated->contains(row_index)) {
            placement_log.warning("placement: grid row {} of form={} already holds a record \u2014 not written", row_index,
                                  form.form_code);
            result.add_error("Grid row " + std::to_string(row_index) +
                                 " already holds a record; without a record list its owner cannot be checked \u2014 not "
                                 "written",
                             /*is_retryable=*/false);
            continue;
        }
        grid::GridRowRequest request{.fields = contracts::resolve_executable_fields(screen, form.rows[i].fields),
                                     .menu = context.menu ? context.menu() : std::nullopt};
        const auto counts = grid::fill_grid_row(desktop, detail_window, row_index, request);
        result.fields_written += counts.written;
        result.fields_skipped += counts.skipped;
        result.fields_failed += counts.failed;
        for (const auto& error : counts.errors) result.add_error(error);
        placement_log.info("placement: grid row result form={} row={} written={} skipped={} failed={} errors={}", form.form_code,
                           row_index, counts.written, counts.skipped, counts.failed, counts.errors.size());
        const RowCounts row_counts{.written = counts.written, .skipped = counts.skipped, .failed = counts.failed,
                                   .errors = static_cast<int>(counts.errors.size()),
                                   .field_count = static_cast<int>(request.fields.size())};
        if (grid_row_is_complete(row_counts)) record_completed_row(result, row_index);
    }
}
}  // namespace

void fill_without_a_record_list(const DrakeDesktopPtr& desktop, const FormRunContext& context,
                                const contracts::DesktopFormResponse& form, const contracts::DesktopScreen& screen,
                                const Element& detail_window, const std::vector<contracts::ExecutableField>& fields,
                                std::stop_token cancel, FormResult& result) {
    if (!fields.empty()) {
        placement_log.info("placement: filling top-level fields form={} count={}", form.form_code, fields.size());
        if (context.fill_fields(detail_window, fields, cancel, result)) return;
    }
    if (stopped(cancel, result)) return;
    if (fill_instances(*desktop, context, form, screen, detail_window, cancel, result)) return;
    if (dialogs::stop_if_paused(result)) return;
    if (!screen.is_grid || form.rows.empty()) return;
    const auto grid = record_list::find_datagrid_control(detail_window, std::nullopt);
    if (!grid) {
        placement_log.warning("placement: grid payload present but no datagrid found form={} row_count={}", form.form_code,
                              form.rows.size());
        return;
    }
    fill_bare_grid(desktop, context, form, screen, detail_window, *grid, cancel, result);
}

}  // namespace lumenook_desktop::automation::drake::placement
