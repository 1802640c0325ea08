#include "lumenook_desktop/automation/drake/placement/group_fill.hpp"

#include "lumenook_desktop/automation/drake/dialogs/pause_controller.hpp"
#include "lumenook_desktop/automation/drake/form_tabs.hpp"

namespace lumenook_desktop::automation::drake::placement {

std::string expected_signal(const contracts::DesktopScreen& screen, const std::string& form_code) {
    return screen.signal_key && !screen.signal_key->empty() ? *screen.signal_key : form_code;
}

bool fill_detail_group(const FormRunContext& context, const Element& detail_window,
                       const contracts::DesktopScreen& screen, const contracts::DesktopFieldGroup& group,
                       std::stop_token cancel, FormResult& result, const std::string& expected) {
    const auto fields = contracts::resolve_executable_fields(screen, group.fields);
    if (!fields.empty() && screen.main_form_tab_aid && !screen.sub_screens.empty()) {
        const auto [ok, error] = form_tabs::ensure_form_tab(*context.desktop, detail_window, *screen.main_form_tab_aid,
                                                            expected);
        if (!ok) {
            result.add_error("Main tab activation failed: " + error);
            return false;
        }
    }
    if (!fields.empty() && context.fill_fields(detail_window, fields, cancel, result)) return true;
    if (!group.sub_screens.empty()) return fill_group_sub_screens(context, detail_window, screen, group, cancel, result);
    return false;
}

bool fill_group_sub_screens(const FormRunContext& context, const Element& detail_window,
                            const contracts::DesktopScreen& screen, const contracts::DesktopFieldGroup& group,
                            std::stop_token cancel, FormResult& result) {
    for (const auto& [code, values] : group.sub_screens) {
        if (cancel.stop_requested() || dialogs::stop_if_paused(result)) return true;
        const auto* sub = screen.sub_screens.find(code);
        if (!sub) {
            result.add_error("Sub-screen config missing for code=" + code);
            return false;
        }
        const auto [ok, error] = form_tabs::ensure_form_tab(*context.desktop, detail_window, sub->launch.value, sub->signal_key);
        if (!ok) {
            result.add_error("Sub-screen tab activation failed for " + code + ": " + error);
            return false;
        }
        const auto fields = contracts::resolve_executable_fields(*sub, values);
        if (!fields.empty() && context.fill_fields(detail_window, fields, cancel, result)) return true;
    }
    return false;
}

}  // namespace lumenook_desktop::automation::drake::placement
