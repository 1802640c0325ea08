#pragma once
// Key presses for Drake Documents' grids and panes. A real key goes to whatever holds the keyboard,
// so every chord is preceded by a check that Drake Documents is in front with the intended control
// focused, and is sent as one batch of input that nothing else can interleave; the pointer never moves.
// Threading: the one Drake operation's worker; pauses on the desktop's clock.
#include <initializer_list>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::documents {

inline constexpr int VK_ALT = 0x12;

// Brings the window forward and gives `target` the keyboard focus; true only when the window is then
// in front and `target` holds the focus.
bool focus_for_keys(const DrakeDesktop& desktop, const Element& window, const Element& target);
// One chord: the keys pressed in order and released in reverse, sent as one input batch right after
// the caller's focus_for_keys. False without a Win32 seam or when the system took fewer inputs.
bool press_chord(const DrakeDesktop& desktop, std::initializer_list<int> keys);
// A pause on the desktop's clock.
void pause(const DrakeDesktop& desktop, double seconds);

}  // namespace lumenook_desktop::automation::drake::documents
