#include "lumenook_desktop/automation/drake/placement/planned_list.hpp"

#include <regex>
#include <set>

#include "lumenook_desktop/automation/drake/completion.hpp"
#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/detail_verdict.hpp"
#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/form_tabs.hpp"
#include "lumenook_desktop/automation/drake/grid/finding.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/navigation.hpp"
#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"
#include "lumenook_desktop/automation/drake/placement/k199.hpp"
#include "lumenook_desktop/automation/drake/placement/record_check.hpp"
#include "lumenook_desktop/automation/drake/record_list/detail.hpp"
#include "lumenook_desktop/automation/drake/record_list/saving.hpp"
#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::placement {

namespace {

const logging::Logger planned_list_log{"lumenook_desktop.automation.drake.placement.planned_list"};

using contracts::DesktopFieldGroup;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string no_grid_text(const contracts::DesktopRecordListConfig& list, const std::string& purpose) {
    return "Could not find grid '" + list.grid.value + "' " + purpose;
}

class RecordListPass {
public:
    RecordListPass(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                   const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                   const Element& host, const std::vector<DesktopFieldGroup>& groups, std::stop_token cancel,
                   FormResult& result, bool allow_create_records)
        : context_(context), response_(response), screen_(screen), list_(list), list_host_(host), list_window_(host),
          groups_(groups), cancel_(std::move(cancel)), result_(result), allow_create_(allow_create_records),
          resolve_groups_(build_resolve_groups(groups, list)), expected_(expected_signal(screen, response.form_code)),
          grid_detail_(list.mode == "grid_detail"), k199_(response.form_code == "K199") {}

    void run() {
        if (!grid_detail_ && !plan_once()) return;
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            if (cancel_.stop_requested() || dialogs::stop_if_paused(result_)) break;
            if (!bring_list_back(i)) break;
            if (place(i)) return;  // a pause or a cancel inside the record: the list is not saved
        }
        if (grid_detail_ && !groups_.empty()) {
            const record_list::SaveWatch watch{.pause = context_.pause.get(), .result = &result_,
                                               .form_code = response_.form_code};
            const auto saved = record_list::commit_grid_list(desktop(), context_.menu(), list_window_, list_, watch);
            if (!saved.ok) result_.add_error("Grid save failed: " + saved.error.value_or(""));
        }
    }

private:
    const DrakeDesktop& desktop() const { return *context_.desktop; }

    std::vector<contracts::DesktopResolveGroup> groups_of_owner(const std::string& owner) const {
        std::vector<contracts::DesktopResolveGroup> out;
        for (std::size_t i = 0; i < groups_.size(); ++i)
            if (k199_parent_id(detail_verdict::record_id(groups_[i], i)) == owner) out.push_back(resolve_groups_[i]);
        return out;
    }
    std::string owner_of(std::size_t i) const { return k199_parent_id(detail_verdict::record_id(groups_[i], i)); }

    // Merges a plan of `asked` against `grid`; a short read is a non-retryable error.
    bool resolve_into_plan(const std::vector<contracts::DesktopResolveGroup>& asked, const Element& grid,
                           record_list::ReusableGridSnapshot* snapshot) {
        try {
            for (auto& [id, assignment] : resolve_row_plan(context_, response_, asked, grid, &list_, snapshot))
                plan_[id] = assignment;
            return true;
        } catch (const record_list::GridSnapshotIncomplete& e) {
            result_.add_error(e.what(), /*is_retryable=*/false);
            return false;
        }
    }

    bool plan_once() {
        const auto grid = record_list::find_record_list_grid(list_host_, list_);
        if (!grid) {
            result_.add_error(no_grid_text(list_, "for row scan"), /*is_retryable=*/false);
            return false;
        }
        const auto asked = k199_ && !groups_.empty() ? groups_of_owner(owner_of(0)) : resolve_groups_;
        if (!resolve_into_plan(asked, *grid, nullptr)) return false;
        if (response_.positions_only) {
            bool all_exist = true;
            for (const auto& g : asked) {
                const auto it = plan_.find(g.data_id);
                all_exist = all_exist && it != plan_.end() && it->second.action == ACTION_OPEN_EXISTING;
            }
            if (all_exist) {
                surface::close_existing_forms_pickers(desktop(), *context_.menu(), record_list::picker_title(list_));
                planned_list_log.info("placement: positions only form={} \u2014 list read, no record opened", response_.form_code);
                return false;
            }
        }
        return true;
    }

    bool bring_list_back(std::size_t i) {
        if (grid_detail_) {
            const auto found = record_list::resolve_grid_list_host(desktop(), context_.menu(), list_, list_window_);
            if (found.host) list_host_ = list_window_ = found.host;
            if (!found.grid) {
                result_.add_error(no_grid_text(list_, "for row scan"));
                return false;
            }
            return resolve_into_plan(resolve_groups_, *found.grid, &snapshot_);
        }
        if (i == 0) return true;
        const auto host = reopen_existing_forms_picker(context_, response_, screen_, list_, result_, &groups_[i]);
        if (!host) return false;
        list_host_ = list_window_ = host;
        if (k199_ && owner_of(i) != owner_of(i - 1)) {
            const auto grid = record_list::find_record_list_grid(host, list_);
            if (!grid) {
                result_.add_error(no_grid_text(list_, "for the next K-1's K199 list"));
                return false;
            }
            return resolve_into_plan(groups_of_owner(owner_of(i)), *grid, nullptr);
        }
        return true;
    }

    // True when the pass must stop at once (a pause or a cancel inside the record).
    bool place(std::size_t i) {
        const auto id = detail_verdict::record_id(groups_[i], i);
        const auto found = plan_.find(id);
        if (found == plan_.end()) {
            result_.add_error("No row assignment for data_id=" + id);
            return false;
        }
        const auto assignment = found->second;
        if (!allow_create_ && assignment.action == ACTION_CREATE_NEW) {
            result_.add_error("Record " + id +
                                  " was not found on the screen when re-opening it to fill its sub-screen tab; refusing "
                                  "to create a second record",
                              /*is_retryable=*/false);
            return false;
        }
        planned_list_log.info("placement: executing assignment form={} data_id={} action={} row={}", response_.form_code, id,
                              assignment.action, row_text(assignment.target_row_index));
        result_.active_data_id = id;
        result_.active_group_index = static_cast<int>(i);

        const auto before = k199_ ? k199_window_hwnds(context_) : std::set<std::int64_t>{};
        const auto opened = record_list::open_row_assignment(desktop(), context_.menu(), list_host_, list_, assignment,
                                                             /*identity_checked=*/true);
        if (assignment.action == ACTION_CREATE_NEW) snapshot_.invalidate();
        if (!opened.ok) {
            result_.add_error("Record " + id + " open failed: " + opened.error.value_or(""));
            snapshot_.invalidate();
            return false;
        }
        MaybeElement detail = opened.window;
        if (k199_)
            if (auto fresh = k199_new_window(context_, before)) detail = fresh;
        if (!detail) detail = connection::get_active_form(context_.menu());
        if (!detail) {
            result_.add_error("Record " + id + ": no detail window after drill-in");
            return false;
        }

        auto [shows, detected] = detection::verify_signal(detail, expected_);
        if (!shows) {
            std::tie(shows, detected) = form_tabs::recover_main_form_tab(desktop(), *detail, screen_, expected_, detected);
            if (!shows) {
                result_.add_error("Record " + id + " signal mismatch: expected '" + expected_ + "', detected '" +
                                      detected.value_or("None") + "'",
                                  /*is_retryable=*/false);
                return false;
            }
        }
        auto group = groups_[i];
        if (!detail_matches_assignment(context_, response_.form_code, *detail, screen_, list_, group, assignment, id,
                                       result_, &groups_)) {
            snapshot_.invalidate();
            return false;
        }
        const auto failed_before = result_.fields_failed;
        const auto errors_before = result_.errors.size();
        if (fill_detail_group(context_, *detail, screen_, group, cancel_, result_, expected_)) return true;
        if (row_iteration_succeeded(result_, failed_before, errors_before))
            record_group_completion(result_, static_cast<int>(i), groups_[i]);
        if (i + 1 < groups_.size()) planned_list_log.info("placement: record done data_id={} ({} of {})", id, i + 1, groups_.size());
        return false;
    }

    const FormRunContext& context_;
    const contracts::DesktopFormResponse& response_;
    const contracts::DesktopScreen& screen_;
    const contracts::DesktopRecordListConfig& list_;
    MaybeElement list_host_;
    MaybeElement list_window_;
    const std::vector<DesktopFieldGroup>& groups_;
    std::stop_token cancel_;
    FormResult& result_;
    const bool allow_create_;
    const std::vector<contracts::DesktopResolveGroup> resolve_groups_;
    const std::string expected_;
    const bool grid_detail_;
    const bool k199_;
    RowPlan plan_{};
    record_list::ReusableGridSnapshot snapshot_{};
};

}  // namespace

std::vector<contracts::DesktopResolveGroup> build_resolve_groups(const std::vector<DesktopFieldGroup>& groups,
                                                                 const contracts::DesktopRecordListConfig& list) {
    std::vector<contracts::DesktopResolveGroup> out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& values = groups[i].fields;
        contracts::DesktopResolveGroup g;
        g.data_id = detail_verdict::record_id(groups[i], i);
        g.match_value = contracts::extract_match_value(list, values);
        if (list.match_fallback_field) g.fallback_match_value = contracts::extract_fallback_match_value(list, values);
        if (list.verify_field) g.verify_value = contracts::extract_verify_value(list, values);
        for (const auto& column : list.extra_identity_columns)
            if (auto v = contracts::extract_field_value(values, column.field); !v.empty())
                g.extra_identity_values.items.emplace_back(column.field, std::move(v));
        out.push_back(std::move(g));
    }
    return out;
}

std::string describe_candidate_row(const contracts::DesktopGridRow& row) {
    static const std::regex id_shaped(_ID_SHAPED);
    std::string cells;
    for (std::size_t c = 1; c < row.cells.size(); ++c) {
        const auto text = trimmed(row.cells[c]);
        if (text.empty()) continue;
        // A cell holds the taxpayer's data (a dependent's name, an amount): the log shows its shape,
        // an identifier its last digits.
        const auto shown =
            std::regex_match(text, id_shaped) ? detail_verdict::mask_identifier(text) : text_shape(text);
        cells += (cells.empty() ? "" : " | ") + std::to_string(c) + "=" + shown;
    }
    return "row " + std::to_string(row.row_index) + ": " + (cells.empty() ? "(blank)" : cells);
}

RowPlan resolve_row_plan(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                         const std::vector<contracts::DesktopResolveGroup>& resolve_groups, const Element& grid,
                         const contracts::DesktopRecordListConfig* list, record_list::ReusableGridSnapshot* snapshot) {
    const auto callback = attached_resolve_rows(context);
    if (!callback) return {};
    const auto rows = snapshot ? snapshot->rows(*context.desktop, grid, list)
                               : record_list::read_grid_snapshot(*context.desktop, grid, list);
    std::string candidates;
    for (const auto& row : rows) candidates += (candidates.empty() ? "" : "; ") + describe_candidate_row(row);
    planned_list_log.info("placement: resolving rows form={} groups={} grid_rows={} candidates=[{}]", response.form_code,
                          resolve_groups.size(), rows.size(), candidates);
    const auto answer = (*callback)(response.form_code, resolve_groups, rows, nullptr);
    RowPlan plan;
    std::string triples;
    for (const auto& a : answer.assignments) {
        triples += (triples.empty() ? "(" : ", (") + a.data_id + ", " + a.action + ", " + row_text(a.target_row_index) + ")";
        plan[a.data_id] = a;
    }
    planned_list_log.info("placement: row plan form={} [{}]", response.form_code, triples);
    return plan;
}

std::optional<contracts::DesktopRowAssignment> resolve_inline_grid_row(
    const FormRunContext& context, const contracts::DesktopFormResponse& response,
    const contracts::DesktopRecordListConfig& /*list*/,
    const std::vector<contracts::DesktopResolveGroup>& resolve_groups, const DesktopFieldGroup& group,
    const Element& window, const std::string& grid_aid, int position, FormResult& result) {
    const auto id = detail_verdict::record_id(group, static_cast<std::size_t>(position));
    if (!attached_resolve_rows(context)) return contracts::DesktopRowAssignment{id, ACTION_CREATE_NEW, position, {}};
    const auto found = grid::wait_for_datagrid(*context.desktop, window, grid_aid, context.menu ? context.menu() : std::nullopt);
    if (!found.grid) {
        result.add_error("DataGrid '" + grid_aid + "' not found while resolving rows");
        return std::nullopt;
    }
    RowPlan plan;
    try {
        plan = resolve_row_plan(context, response, resolve_groups, *found.grid);
    } catch (const record_list::GridSnapshotIncomplete& e) {
        // Matching against a grid only half seen reads existing records as missing.
        result.add_error(e.what(), /*is_retryable=*/false);
        return std::nullopt;
    }
    const auto it = plan.find(id);
    if (it == plan.end()) {
        result.add_error("No row assignment for data_id=" + id);
        return std::nullopt;
    }
    const auto& assignment = it->second;
    planned_list_log.info("placement: inline grid assignment form={} data_id={} action={} row={} matched={}", response.form_code, id,
                          assignment.action, row_text(assignment.target_row_index), assignment.matched_value ? "True" : "False");
    if (!assignment.target_row_index) {
        result.add_error("Record " + id + ": no free grid row for '" +
                         (response.form_label.empty() ? response.form_code : response.form_label) + "'");
        return std::nullopt;
    }
    return assignment;
}

void execute_planned_record_list(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                 const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                                 const Element& list_host, const std::vector<DesktopFieldGroup>& groups,
                                 std::stop_token cancel, FormResult& result, bool allow_create_records) {
    const auto callback = attached_resolve_rows(context);
    if (!callback) {
        result.add_error("Pull-forward row resolver is not configured", /*is_retryable=*/false);
        return;
    }
    RecordListPass(context, response, screen, list, list_host, groups, std::move(cancel), result, allow_create_records)
        .run();
}

MaybeElement reopen_existing_forms_picker(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                          const contracts::DesktopScreen& screen,
                                          const contracts::DesktopRecordListConfig& list, FormResult& result,
                                          const DesktopFieldGroup* next_group) {
    const auto& desktop = *context.desktop;
    const auto menu = context.menu();
    const bool k199 = response.form_code == "K199";
    if (context.clear_view_print) context.clear_view_print();

    std::set<std::string> keep;
    if (k199 && next_group && next_group->parent_screen_code) {
        const auto owner = k199_parent_id(next_group->data_id);
        const auto previous = k199_parent_id(result.active_data_id);
        if (result.active_data_id && previous != owner) {
            planned_list_log.info("placement: K199 moves to another K-1 ({} -> {}) \u2014 closing the previous one", previous, owner);
        } else if (const auto* parent = screen.parent_screens.find(*next_group->parent_screen_code)) {
            if (parent->signal_key) keep.insert(detection::normalise_signal(*parent->signal_key));
            for (const auto& [code, sub] : parent->sub_screens)
                if (sub.k199_link && sub.signal_key) keep.insert(detection::normalise_signal(*sub.signal_key));
        }
    }
    const auto shows_kept = [&](const Element& w) {
        const auto signal = detection::read_screen_signal(w);
        return signal && keep.count(detection::normalise_signal(*signal));
    };
    std::set<platform::win32::HWND> leave_open;
    for (const auto& w : connection::list_tax_windows(menu))
        if (!keep.empty() && shows_kept(w)) leave_open.insert(connection::get_hwnd(w));
    const connection::AbortPredicate abort = context.pause ? context.pause->pause_check() : connection::AbortPredicate{};
    auto closed = connection::close_all_forms(desktop, menu, connection::CLOSE_FORMS_TIMEOUT, leave_open, abort);
    if (k199 && keep.empty() && !closed.closed) {
        planned_list_log.info("placement: {} window(s) left after closing the K-1 \u2014 closing again", closed.remaining);
        closed = connection::close_all_forms(desktop, menu, connection::CLOSE_FORMS_TIMEOUT, {}, abort);
    }
    if (context.pause) context.pause->require_scan();
    if (!closed.closed && !keep.empty()) {
        bool all_kept = true;
        for (const auto& w : connection::list_tax_windows(menu))
            all_kept = all_kept && (leave_open.count(connection::get_hwnd(w)) || shows_kept(w));
        closed.closed = all_kept;
    }
    if (!closed.closed) {
        result.add_error("Could not close the filled detail before re-opening the picker for " + response.form_code +
                         ": " + std::to_string(closed.remaining) + " form window(s) still open");
        return std::nullopt;
    }

    if (k199) {
        if (!next_group) {
            result.add_error("Could not re-open the K199 picker: no group supplied to resolve its parent screen");
            return std::nullopt;
        }
        const auto [reached, error] = navigate_to_k199_picker(context, *next_group, screen);
        if (error) {
            result.add_error("Could not re-open picker for next K199 record: " + *error);
            return std::nullopt;
        }
        if (reached->kind == surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER && reached->host) return reached->host;
        result.add_error("Could not re-open Existing Forms List picker for K199 (landed on " +
                         std::string(surface::kind_value(reached->kind)) + ")");
        return std::nullopt;
    }

    if (!menu) {
        result.add_error("Could not re-open picker for next record: Drake's Data Entry menu is not available");
        return std::nullopt;
    }
    const auto title = record_list::picker_title(list);
    if (const int stale = surface::close_existing_forms_pickers(desktop, *menu, title); stale > 0)
        planned_list_log.info("placement: dismissed {} stale picker(s) before re-opening form={}", stale, response.form_code);
    const auto nav = navigation::navigate_and_resolve(desktop, menu, screen.nav_target, &screen);
    if (!nav.ok || !nav.surface) {
        result.add_error("Could not re-open picker for next record: " + nav.error);
        return std::nullopt;
    }
    const auto& landed = *nav.surface;
    // Landed on the picker: the navigation's own search found it, and nothing is asked twice.
    if (landed.kind == surface::DrakeSurfaceKind::EXISTING_FORMS_PICKER && landed.host) return landed.host;
    if (auto picker = surface::find_existing_forms_picker(desktop, *menu, title, /*fast=*/false, /*win32_gate=*/true))
        return picker;
    if (landed.kind != surface::DrakeSurfaceKind::DETAIL_FORM && record_list::find_record_list_grid(landed.host, list))
        return landed.host;
    result.add_error("Could not re-open Existing Forms List picker for " + response.form_code + " (landed on " +
                     std::string(surface::kind_value(landed.kind)) + " " + title_for_log(landed.title) + ")");
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::placement
