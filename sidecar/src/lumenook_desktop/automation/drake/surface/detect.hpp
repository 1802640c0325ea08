#pragma once
// Telling apart what Drake shows after a screen button: its Existing Forms picker, a grid list (a tax
// screen with the record grid and its detail-open button), a detail form to write into, or nothing
// recognisable. Writing into the wrong one puts a value where nobody looks, so every navigation and
// resume asks here first. Reports only; never acts.
// Threading: the run's automation thread; the wait polls on the desktop's Clock.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::surface {

// What is on screen now, without waiting.
DrakeSurface detect_surface(const DrakeDesktop& desktop, const Element& menu,
                            const contracts::DesktopScreen* screen = nullptr);
// What is up before a press, for `wait_for_surface`: the identities (see element_identity) of the tax
// screens and of an Existing Forms picker showing now.
std::set<std::int64_t> surfaces_before_press(const DrakeDesktop& desktop, const Element& menu,
                                             const contracts::DesktopScreen* screen = nullptr);
// Polls every POLL_INTERVAL until a tax screen not in `before` classifies, or a picker not in
// `before` shows with no new tax screen; after `timeout` one full classification decides, and
// `unknown` when it finds nothing new. A picker that was up before the press is never the landing.
DrakeSurface wait_for_surface(const DrakeDesktop& desktop, const Element& menu, const std::set<std::int64_t>& before,
                              const contracts::DesktopScreen* screen = nullptr, double timeout = NAV_TIMEOUT);
// "Record N of M" from the screen's counter (both one-based), or nothing: no information, never zero.
std::optional<std::pair<int, int>> read_instance_counter(const MaybeElement& tax_screen);

}  // namespace lumenook_desktop::automation::drake::surface
