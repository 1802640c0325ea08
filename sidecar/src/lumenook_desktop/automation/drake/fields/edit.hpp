#pragma once
// Text-box writers. Drake's bindings run on key events, so a value set through the Value pattern can
// sit in a box without Drake noticing; text is therefore set first and typed when that did not take,
// and the special inputs (eight-digit dates, the ERO PIN) are always typed and committed with TAB.
// Typing is posted to Drake's host window after WPF's focus moved to the box (focus_free), never
// sent as real input. Messages carry lengths only, never the value.
// Threading: the write's own thread (the timed call).
#include <string>
#include <utility>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline constexpr const char* EDIT_NOT_COMMITTED = "Edit value did not commit.";

// Every run of line breaks becomes one blank and the text is trimmed; other values pass unchanged.
std::string _normalize_edit_text(const std::string& value);
// Exactly eight digits, or a force-commit field: typed and committed with TAB, never set.
bool is_special_edit_input(const std::string& normalised, bool force_commit);

// Focus, 0.2 s, Value pattern SetValue, 0.2 s; no commit.
void _set_edit_value(const DrakeDesktop& desktop, const Element& control, const std::string& text);
// Focus, 0.2 s, then Ctrl+A, Backspace, the text and (committing) TAB, posted to Drake's window.
void _type_edit_value(const DrakeDesktop& desktop, const Element& control, const std::string& text, bool commit);
// One write without read-back; the retry pass verifies.
void _write_edit_fast(const DrakeDesktop& desktop, const Element& control, const std::string& value, bool force_commit);
// The verifying ladder "set_edit_text", "type_keys", "type_keys_tab" (no set for the special
// inputs); answers the winning strategy and the read-back, raises EDIT_NOT_COMMITTED when none took.
std::pair<std::string, std::string> _write_edit(const DrakeDesktop& desktop, const Element& control,
                                                const std::string& value, const AbortCheck& aborted, bool force_commit);

}  // namespace lumenook_desktop::automation::drake::fields
