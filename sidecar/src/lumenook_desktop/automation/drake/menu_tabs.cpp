#include "lumenook_desktop/automation/drake/menu_tabs.hpp"

#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::menu_tabs {

namespace uia = platform::uia;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.menu_tabs"};

MaybeElement find_tab_control(const Element& menu) {
    return uia_find::find_by_auto_id_or_walk(menu, MENU_TAB_CONTROL_AID, TAB_CONTROL_DEPTH);
}

std::optional<std::string> non_empty(std::string aid) {
    return aid.empty() ? std::nullopt : std::optional<std::string>(std::move(aid));
}

std::optional<std::string> selected_by_selection_pattern(const Element& tab_control) {
    try {
        auto pattern = uia::pattern_as<uia::SelectionPattern>(*tab_control.raw);
        if (!pattern) {
            log.debug("_read_selected_tab_aid: SelectionPattern failed \u2014 {}", "pattern not supported");
            return std::nullopt;
        }
        const auto selection = pattern->GetCurrentSelection();
        if (!selection || selection->Length() == 0) return std::nullopt;
        return non_empty(selection->GetElement(0)->CurrentAutomationId());
    } catch (const std::exception& e) {
        log.debug("_read_selected_tab_aid: SelectionPattern failed \u2014 {}", e.what());
        return std::nullopt;
    }
}

std::optional<std::string> selected_by_items(const Element& tab_control) {
    for (const auto& child : uia_find::children(tab_control, "menuTabControl").items) {
        try {
            if (uia_find::control_type(child) != "TabItem") continue;
            auto item = uia::pattern_as<uia::SelectionItemPattern>(*child.raw);
            if (item && item->CurrentIsSelected()) return non_empty(uia_find::searched_automation_id(*child.raw));
        } catch (const std::exception&) {
            // A tab that cannot be read is skipped.
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_selected_menu_tab(const Element& menu, const MaybeElement& tab_control) {
    const auto control = tab_control ? tab_control : find_tab_control(menu);
    if (!control) {
        log.warning("read_selected_menu_tab: menuTabControl not found");
        return std::nullopt;
    }
    if (auto aid = selected_by_selection_pattern(*control)) return aid;
    return selected_by_items(*control);
}

TabAnswer activate_menu_tab(const DrakeDesktop& desktop, const Element& menu, const std::string& tab_aid,
                            const MaybeElement& tab_control) {
    const auto control = tab_control ? tab_control : find_tab_control(menu);
    if (!control) return {false, MENU_TAB_CONTROL_NOT_FOUND};
    const auto item = uia_find::find_by_auto_id_or_walk(control, tab_aid, TAB_ITEM_DEPTH);
    if (!item) return {false, "Menu tab not found: " + tab_aid};
    if (const auto refused = focus_free::select_item(*item)) {
        const auto clicked = focus_free::press_at_centre(desktop, *item);
        if (!clicked) {
            const std::string error = *refused + "; " + clicked.error();
            log.warning("activate_menu_tab: failed to select {} \u2014 {}", tab_aid, error);
            return {false, "Failed to activate menu tab " + tab_aid + ": " + error};
        }
    }
    desktop.clock()->sleep_for(timed_call::seconds(TAB_SETTLE_SECONDS));
    log.info("activate_menu_tab: selected {}", tab_aid);
    return {true, ""};
}

TabAnswer ensure_menu_tab(const DrakeDesktop& desktop, const Element& menu, const std::string& tab_aid) {
    const std::string target = tab_aid.empty() ? DEFAULT_MENU_TAB_AID : tab_aid;
    const auto control = find_tab_control(menu);
    if (!control) {
        if (!uia_find::element_alive(menu))
            throw StaleMenuError("menuTabControl lookup failed and menuScreenWindow is no longer a live element");
        return {false, MENU_TAB_CONTROL_NOT_FOUND};
    }
    const auto current = read_selected_menu_tab(menu, control);
    if (current == target) {
        log.debug("ensure_menu_tab: already on {}", target);
        return {true, ""};
    }
    log.info("ensure_menu_tab: activating {} (was {})", target, current.value_or("unknown"));
    return activate_menu_tab(desktop, menu, target, control);
}

}  // namespace lumenook_desktop::automation::drake::menu_tabs
