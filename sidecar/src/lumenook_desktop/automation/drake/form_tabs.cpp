#include "lumenook_desktop/automation/drake/form_tabs.hpp"

#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::form_tabs {

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.form_tabs"};
}  // namespace

TabAnswer activate_form_tab(const DrakeDesktop& desktop, const Element& form_window, const std::string& tab_aid) {
    const std::string label = "form tab " + tab_aid;
    const auto tab_control = uia_find::walk_for_auto_id(form_window, TAB_CONTROL_AID, TAB_CONTROL_SEARCH_DEPTH, label);
    if (!tab_control) return {false, "taxTabControl not found"};
    const auto item = uia_find::walk_for_auto_id(tab_control, tab_aid, TAB_ITEM_SEARCH_DEPTH, label);
    if (!item) return {false, "Form tab not found: " + tab_aid};
    if (const auto refused = focus_free::select_item(*item)) {
        const auto clicked = focus_free::click_control(desktop, *item);
        if (!clicked) {
            const std::string error = *refused + "; " + clicked.error();
            log.warning("activate_form_tab: failed to select {} \u2014 {}", tab_aid, error);
            return {false, "Failed to activate form tab " + tab_aid + ": " + error};
        }
        log.info("activate_form_tab: SelectionItem refused {} ({}); clicked it ({})", tab_aid, *refused, *clicked);
    }
    desktop.clock()->sleep_for(timed_call::seconds(TAB_SETTLE_SECONDS));
    log.info("activate_form_tab: selected {}", tab_aid);
    return {true, ""};
}

TabAnswer ensure_form_tab(const DrakeDesktop& desktop, const Element& form_window, const std::string& tab_aid,
                          const std::optional<std::string>& expected_signal) {
    auto activated = activate_form_tab(desktop, form_window, tab_aid);
    if (!activated.first || !expected_signal) return activated;
    const auto [matches, detected] = detection::verify_signal(form_window, *expected_signal);
    if (!matches)
        return {false, "Form tab signal mismatch for " + tab_aid + ": expected '" + *expected_signal + "', detected '" +
                           detected.value_or("(no signal)") + "'"};
    return {true, ""};
}

std::pair<bool, std::optional<std::string>> recover_main_form_tab(const DrakeDesktop& desktop,
                                                                  const Element& detail_window,
                                                                  const contracts::DesktopScreen& screen,
                                                                  const std::string& expected_signal,
                                                                  const std::optional<std::string>& detected) {
    if (!screen.main_form_tab_aid || screen.main_form_tab_aid->empty() || screen.sub_screens.empty())
        return {false, detected};
    const auto& aid = *screen.main_form_tab_aid;
    const auto [ok, error] = ensure_form_tab(desktop, detail_window, aid, expected_signal);
    if (!ok) {
        log.warning("placement: main tab recovery failed aid={} detected='{}' \u2014 {}", aid, detected.value_or("None"),
                    error);
        return {false, detected};
    }
    log.info("placement: recovered main form tab aid={} (record opened on '{}')", aid, detected.value_or("None"));
    return {true, expected_signal};
}

}  // namespace lumenook_desktop::automation::drake::form_tabs
