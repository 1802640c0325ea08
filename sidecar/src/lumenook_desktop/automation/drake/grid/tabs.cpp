#include "lumenook_desktop/automation/drake/grid/tabs.hpp"

#include "lumenook_desktop/automation/drake/fields/locate.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/grid/aids.hpp"
#include "lumenook_desktop/automation/drake/grid/log.hpp"
#include "lumenook_desktop/automation/drake/grid/row_open.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::grid {

bool _activate_sub_screen_tab(const DrakeDesktop& desktop, const Element& page, const std::string& tab_aid) {
    const auto find = [&] { return fields::_find_by_aid(page, tab_aid); };
    const auto selected = [&] {
        const auto tab = find();
        return tab && fields::reading::control_is_selected(*tab);
    };
    const auto settle = [&] { desktop.clock()->sleep_for(timed_call::seconds(SETTLE)); };
    auto tab = find();
    if (!tab) return false;
    if (fields::reading::control_is_selected(*tab)) return true;
    if (const auto refused = focus_free::select_item(*tab))
        log.debug("_activate_sub_screen_tab: select of {} failed \u2014 {}", tab_aid, *refused);
    settle();
    if (selected()) return true;
    if (tab = find(); !tab) return false;
    if (std::string refused; !click_until(desktop, *tab, selected, &refused))
        log.debug("_activate_sub_screen_tab: click on {} did not select it \u2014 {}", tab_aid, refused);
    else
        return true;
    for (int press = 0; press < MAX_TAB_PRESSES; ++press) {
        if (tab = find(); !tab) return false;
        focus_free::post_ctrl_tab(desktop, page);
        settle();
        if (selected()) {
            log.info("_activate_sub_screen_tab: {} selected after {} Ctrl+Tab press(es)", tab_aid, press + 1);
            return true;
        }
    }
    log.warning("_activate_sub_screen_tab: {} never read selected", tab_aid);
    return false;
}

}  // namespace lumenook_desktop::automation::drake::grid
