#include "lumenook_desktop/automation/drake/record_list/surfaces.hpp"

#include <exception>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/record_list/locate.hpp"
#include "lumenook_desktop/automation/drake/record_list/log.hpp"
#include "lumenook_desktop/automation/drake/record_list/saving.hpp"
#include "lumenook_desktop/automation/drake/surface/pickers.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace uia = platform::uia;

namespace {

// A window's trimmed text as the diagnosis shows it: masked, "<?>" when unreadable.
std::string diag_title(const MaybeElement& window) {
    if (!window) return "<none>";
    try {
        const std::string text{lumenook::common::text::trim_white_space(window->raw->CurrentName())};
        return mask_title(text);
    } catch (const uia::ComError&) {
        return "<?>";
    }
}
}  // namespace

MaybeElement find_record_list_grid(const MaybeElement& host, const contracts::DesktopRecordListConfig& record_list) {
    const auto aid = locator_aid(record_list.grid);
    if (!aid) {
        log.warning("record_list: grid locator type '{}' is not supported", record_list.grid.type);
        return std::nullopt;
    }
    if (auto grid = find_datagrid_control(host, aid)) return grid;
    if (record_list.mode != "grid_detail") return std::nullopt;
    for (const char* container_aid : GRID_DETAIL_CONTAINER_AIDS) {
        const auto container = _find_by_aid(host, container_aid, GRID_SEARCH_DEPTH);
        if (!container) continue;
        if (auto grid = find_datagrid_control(container, aid)) {
            log.info("record_list: found grid aid={} under container={}", *aid, container_aid);
            return grid;
        }
    }
    return std::nullopt;
}

void _log_surface_diag(const std::string& tag, const MaybeElement& menu, const MaybeElement& host,
                       const contracts::DesktopRecordListConfig& record_list) {
    try {
        const auto active = connection::get_active_form(menu);
        std::string titles = "[";
        for (const auto& window : connection::list_tax_windows(menu)) {
            if (titles.size() > 1) titles += ", ";
            titles += "'" + diag_title(window) + "'";
        }
        titles += "]";
        log.warning("record_list[{}]: grid aid={} mode={} NOT found \u2014 active='{}' host='{}' tax_windows={}", tag,
                    record_list.grid.value, record_list.mode, diag_title(active), diag_title(host), titles);
    } catch (const std::exception& e) {
        log.warning("record_list[{}]: surface diag failed \u2014 {}", tag, e.what());
    }
}

std::string picker_title(const contracts::DesktopRecordListConfig& record_list) {
    return record_list.window_title_contains.empty() ? std::string(surface::DEFAULT_PICKER_TITLE)
                                                     : record_list.window_title_contains;
}

GridListHost resolve_grid_list_host(const DrakeDesktop& desktop, const MaybeElement& menu,
                                    const contracts::DesktopRecordListConfig& record_list,
                                    const MaybeElement& list_window) {
    if (menu) {
        if (const int closed = surface::close_existing_forms_pickers(desktop, *menu, picker_title(record_list));
            closed > 0)
            log.info("record_list: dismissed {} Existing Forms picker(s) before reading grid aid={}", closed,
                     record_list.grid.value);
    }
    GridListHost answer;
    answer.host = restore_grid_list_surface(desktop, menu, list_window, locator_aid(record_list.grid));
    answer.grid = find_record_list_grid(answer.host, record_list);
    if (!answer.grid) _log_surface_diag("grid-host-unresolved", menu, answer.host, record_list);
    return answer;
}

}  // namespace lumenook_desktop::automation::drake::record_list
