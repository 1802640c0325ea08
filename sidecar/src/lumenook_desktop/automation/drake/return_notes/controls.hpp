#pragma once
// Access to one control of a notes screen (NOTE's records, PAD's text box).
//
// Drake's text boxes take what they show when WPF's focus leaves them (another control takes it, or
// the screen closes), not when a pattern sets their text. So a write first moves WPF's focus to the
// box (inside Drake only, no activation), then sets the text, and reads it back; when the set raises
// or the text did not arrive, the value is typed by keys posted to Drake's own window (never real
// input, never the foreground), so a note never lands in whatever program holds the keyboard.
// Threading: the operation's worker thread; nothing raises.
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::return_notes::controls {

// The native search first, then the walk (depth CONTROL_WALK_DEPTH); nothing without a root.
MaybeElement find_control(const MaybeElement& root, const std::string& auto_id);
// The control's text as it stands; empty when it cannot be read.
std::string read_control_text(const MaybeElement& control);
// The same trimmed.
std::string read_control(const MaybeElement& control);
// Whether the value reached the control (read back as given, white space at the ends aside).
bool write_control(const DrakeDesktop& desktop, const Element& control, const std::string& value);

}  // namespace lumenook_desktop::automation::drake::return_notes::controls
