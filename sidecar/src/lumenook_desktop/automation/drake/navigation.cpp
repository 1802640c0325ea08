#include "lumenook_desktop/automation/drake/navigation.hpp"

#include <set>

#include "lumenook_desktop/automation/drake/connection/forms.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/menu_tabs.hpp"
#include "lumenook_desktop/automation/drake/stale_recovery.hpp"
#include "lumenook_desktop/automation/drake/surface/detect.hpp"
#include "lumenook_desktop/automation/drake/surface/uia.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::navigation {

namespace uia = platform::uia;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.navigation"};

NavigationResult failed(std::string error, std::optional<surface::DrakeSurface> landed = std::nullopt) {
    return {.ok = false, .error = std::move(error), .surface = std::move(landed)};
}

void invoke(const Element& button) {
    auto pattern = uia::pattern_as<uia::InvokePattern>(*button.raw);
    if (!pattern) throw std::runtime_error("Invoke pattern not supported");
    pattern->Invoke();
}

NavigationResult navigate(const DrakeDesktop& desktop, const Element& menu, const contracts::DesktopLocator& nav_target,
                          const contracts::DesktopScreen* screen, MenuTabStep tab_step, const Element& landing) {
    const std::string tab_aid = screen ? screen->tab_aid : std::string(menu_tabs::DEFAULT_MENU_TAB_AID);
    auto [ok, error] = menu_tabs::ensure_menu_tab(desktop, menu, tab_aid);
    if (!ok && tab_step == MenuTabStep::WhenPresent && error == menu_tabs::MENU_TAB_CONTROL_NOT_FOUND) {
        log.info("navigate_and_resolve: no menu tabs under the launching window; going straight to '{}'",
                 nav_target.value);
        ok = true;
    }
    if (!ok) {
        log.warning("navigate_and_resolve: menu tab activation failed \u2014 {}", error);
        return failed(error);
    }
    log.info("navigate_and_resolve: looking for nav target '{}' on tab '{}'", nav_target.value, tab_aid);
    const auto button = uia_find::find_by_auto_id_or_walk(menu, nav_target.value, NAV_TARGET_DEPTH);
    if (!button) {
        log.warning("navigate_and_resolve: nav target not found '{}' after tab '{}'", nav_target.value, tab_aid);
        return failed("Navigation control not found after activating tab " + tab_aid + ": " + nav_target.value);
    }
    const auto before = surface::surfaces_before_press(desktop, landing, screen);
    log.info("navigate_and_resolve: invoking nav target '{}' on tab '{}'", nav_target.value, tab_aid);
    invoke(*button);
    log.info("navigate_and_resolve: invoked nav target '{}'", nav_target.value);
    auto landed = surface::wait_for_surface(desktop, landing, before, screen);
    if (landed.kind == surface::DrakeSurfaceKind::UNKNOWN) {
        log.warning("navigate_and_resolve: no recognizable surface after nav target '{}' (before_tax={} after_tax={})",
                    nav_target.value, before.size(), connection::list_tax_windows(landing).size());
        return failed("No recognizable surface opened after navigating to " + nav_target.value, std::move(landed));
    }
    log.info("navigate_and_resolve: surface={} title={} nav_target='{}'", surface::kind_value(landed.kind),
             title_for_log(landed.title), nav_target.value);
    return {.ok = true, .error = "", .surface = std::move(landed)};
}
}  // namespace

NavigationResult navigate_and_resolve(const DrakeDesktop& desktop, const MaybeElement& menu,
                                      const contracts::DesktopLocator& nav_target,
                                      const contracts::DesktopScreen* screen, MenuTabStep tab_step,
                                      const MaybeElement& landing) {
    if (!menu) return failed("Menu window not available");
    if (nav_target.type != contracts::LOCATOR_AUTOMATION_ID)
        return failed("Unsupported nav locator type: " + nav_target.type);
    try {
        return navigate(desktop, *menu, nav_target, screen, tab_step, landing ? *landing : *menu);
    } catch (const StaleMenuError&) {
        throw;
    } catch (const std::exception& e) {
        log.warning("navigate_and_resolve: error \u2014 {}", e.what());
        return failed("Navigation failed for '" + nav_target.value + "': " + e.what());
    }
}

std::pair<bool, std::string> navigate_to(const DrakeDesktop& desktop, const MaybeElement& menu_or_form,
                                         const contracts::DesktopLocator& nav_target) {
    auto result = navigate_and_resolve(desktop, menu_or_form, nav_target);
    return {result.ok, std::move(result.error)};
}

}  // namespace lumenook_desktop::automation::drake::navigation
