#include "lumenook_desktop/automation/drake/grid/flow.hpp"

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/grid/aids.hpp"
#include "lumenook_desktop/automation/drake/grid/finding.hpp"
#include "lumenook_desktop/automation/drake/grid/log.hpp"
#include "lumenook_desktop/automation/drake/grid/row_open.hpp"
#include "lumenook_desktop/automation/drake/grid/tabs.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::grid {

namespace uia = platform::uia;

namespace {

std::optional<ProcessId> process_of(const Element& element) {
    const auto pid = uia_find::read<int>(element, [](uia::Element& e) { return e.CurrentProcessId(); }, 0, "page process id");
    return pid > 0 ? std::optional<ProcessId>(static_cast<ProcessId>(pid)) : std::nullopt;
}

// ESC on the page saves the record and brings the grid back (with Drake's new blank row). A watched
// Drake dialog holding the save is left to the dialog watcher, never pressed through.
bool _save_detail_and_return(const DrakeDesktopPtr& desktop, const Element& page, const Element& grid_window,
                             const GridRowRequest& request) {
    const auto press = [&] {
        // Posted to the page's window: the preparer's foreground stays where it is.
        if (!connection::post_escape(*desktop, connection::get_hwnd(page)))
            log.warning("_save_detail_and_return: ESC failed \u2014 {}", "the page has no window to post it to");
        desktop->clock()->sleep_for(timed_call::seconds(SETTLE));
        return wait_for_datagrid(*desktop, grid_window, request.grid_aid, request.menu);
    };
    auto seen = press();
    if (seen.grid) return true;
    if (dialogs::scan_for_live_watched_dialog(desktop, process_of(page)).is_found()) {
        log.info("_save_detail_and_return: a Drake modal is blocking the save; not pressing ESC again");
        return false;
    }
    log.warning("_save_detail_and_return: grid did not return; active window {} \u2014 pressing ESC once more",
                title_for_log(connection::_safe_window_title(seen.form)));
    seen = press();
    if (!seen.grid)
        log.warning("_save_detail_and_return: grid still absent; active window {}",
                    title_for_log(connection::_safe_window_title(seen.form)));
    return seen.grid.has_value();
}
}  // namespace

GridRowCounts fill_grid_row(const DrakeDesktopPtr& desktop, const Element& grid_window, int row_index,
                            const GridRowRequest& request) {
    GridRowCounts counts;
    const auto page = _open_row_detail(*desktop, grid_window, row_index, request.grid_aid, request.menu);
    if (!page) {
        int fields = static_cast<int>(request.fields.size());
        for (const auto& [key, sub_fields] : request.sub_screen_fields) fields += static_cast<int>(sub_fields.size());
        counts.failed = fields;
        counts.errors.push_back("Dependents: could not open detail page for row " + std::to_string(row_index));
        return counts;
    }
    if (request.identity_check && !request.identity_check(*page)) {
        log.warning("fill_grid_row: identity check rejected the detail opened for row {} \u2014 no fields written",
                    row_index);
        _save_detail_and_return(desktop, *page, grid_window, request);
        return {};
    }
    // The whole record, every tab of it, commits on the one ESC at the end: the main tab, then each
    // sub-screen tab, then one save.
    counts += _write_detail_fields(*desktop, *page, request.fields, request.callbacks);
    for (const auto& [key, sub_fields] : request.sub_screen_fields) {
        if (sub_fields.empty()) continue;
        const auto tab = request.sub_screen_tab_aids.find(key);
        if (tab == request.sub_screen_tab_aids.end() || tab->second.empty()) {
            log.warning("fill_grid_row: sub-screen {} has fields but no tab_aid \u2014 skipped", key);
            continue;
        }
        if (!_activate_sub_screen_tab(*desktop, *page, tab->second)) {
            counts.errors.push_back("Could not activate sub-screen tab " + key + " (" + tab->second + ")");
            counts.failed += static_cast<int>(sub_fields.size());
            continue;
        }
        counts += _write_detail_fields(*desktop, *page, sub_fields, request.callbacks);
    }
    if (!_save_detail_and_return(desktop, *page, grid_window, request))
        counts.errors.push_back("Dependent row " + std::to_string(row_index) +
                                " did not save \u2014 Drake e-file required-fields modal is blocking (check "
                                "relationship/months/date-of-birth)");
    return counts;
}

}  // namespace lumenook_desktop::automation::drake::grid
