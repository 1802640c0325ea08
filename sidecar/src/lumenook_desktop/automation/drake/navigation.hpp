#pragma once
// Opening a form screen from Drake's Data Entry menu: the right menu tab, the screen's button, and a
// wait until Drake shows something the surface package can classify. That the landed screen is the
// right one is proved later, from its screen signal.
// Raises: `StaleMenuError` passes through (the caller relinks once and navigates again); every other
// failure is an answer.
// Threading: the run's automation thread; waits on the desktop's Clock.
#include <optional>
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::navigation {

inline constexpr int NAV_TARGET_DEPTH = 10;

struct NavigationResult {
    bool ok = false;
    std::string error{};
    // Nothing on failure, except the `unknown` surface when nothing recognisable showed.
    std::optional<surface::DrakeSurface> surface{};
};

// Whether the window navigated from must hold Drake's menu tabs. A sub-screen is launched from its
// parent form window, which may have none: `WhenPresent` then goes straight to the button.
enum class MenuTabStep { Required, WhenPresent };

// `landing` is where the screen the press opens appears, when not under `menu`: a sub-screen launched
// from its form's button opens beside that form, under the Data Entry menu.
NavigationResult navigate_and_resolve(const DrakeDesktop& desktop, const MaybeElement& menu,
                                      const contracts::DesktopLocator& nav_target,
                                      const contracts::DesktopScreen* screen = nullptr,
                                      MenuTabStep tab_step = MenuTabStep::Required,
                                      const MaybeElement& landing = std::nullopt);
// navigate_and_resolve without a screen description, the surface dropped.
std::pair<bool, std::string> navigate_to(const DrakeDesktop& desktop, const MaybeElement& menu_or_form,
                                         const contracts::DesktopLocator& nav_target);

}  // namespace lumenook_desktop::automation::drake::navigation
