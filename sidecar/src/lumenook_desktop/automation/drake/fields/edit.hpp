#pragma once
// Text-box writers. Drake's bindings run on key events, so a value set through the Value pattern can
// sit in a box without Drake noticing; text is therefore set first and typed when that did not take,
// and the special inputs (eight-digit dates, the ERO PIN) are always typed and committed with TAB.
// Typing is posted to Drake's host window after WPF's focus moved to the box (focus_free), never
// sent as real input. Messages carry lengths only, never the value.
//
// What a box is given is settled before anything is written (`entry_value`): a date box gets the
// date in Drake's entry form, and a value Drake would take as keys (a Tab moves its focus, and the
// rest of the text lands in the next box) is refused rather than cleaned, so the preparer sees it.
// Threading: the write's own thread (the timed call); `entry_value` the caller's.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline constexpr const char* EDIT_NOT_COMMITTED = "Edit value did not commit.";
inline constexpr const char* CONTROL_CHARACTER_REFUSED =
    "The value holds a Tab or another control character, which Drake would take as a key that moves "
    "its focus: nothing was written.";
inline constexpr const char* DATE_REFUSED =
    "The value is not a date Drake can take (month, day and a four-digit year, such as MMDDYYYY, "
    "MM/DD/YYYY or YYYY-MM-DD): nothing was written.";

// Every run of line breaks becomes one blank and the text is trimmed; other values pass unchanged.
std::string _normalize_edit_text(const std::string& value);
// The value `field`'s control is given, decided before anything is written to it. A text box: its
// line breaks joined and, when the box shows Drake's date mask or a date (`shown`, the box's text
// before the write, read now when not given), the date in Drake's entry form MMDDYYYY. A drop-down or
// spinner: the value as it is; check boxes and radio buttons take no text. Refused, with the reason
// for the form's result, when the value still holds a control character, or a date box's value is
// no date that form can carry.
tl::expected<std::string, std::string> entry_value(const ExecutableField& field, const MaybeElement& control,
                                                   const std::optional<std::string>& shown = std::nullopt);
// Exactly eight digits, or a force-commit field: typed and committed with TAB, never set.
bool is_special_edit_input(const std::string& normalised, bool force_commit);

// Focus, 0.2 s, Value pattern SetValue, 0.2 s; no commit.
void _set_edit_value(const DrakeDesktop& desktop, const Element& control, const std::string& text);
// Focus, 0.2 s, then Ctrl+A, Backspace, the text and (committing) TAB, posted to Drake's window.
void _type_edit_value(const DrakeDesktop& desktop, const Element& control, const std::string& text, bool commit);
// One write without read-back; the retry pass verifies. Both writers raise CONTROL_CHARACTER_REFUSED,
// before any gesture, for a value that still holds a control character once its line breaks are joined.
void _write_edit_fast(const DrakeDesktop& desktop, const Element& control, const std::string& value, bool force_commit);
// The verifying ladder "set_edit_text" (set, then TAB) and "type_keys_tab" (no set for the special
// inputs). Each rung ends with the commit gesture before the box is read back: a box shows a set
// text until focus leaves it, whether Drake keeps it or not. Answers the winning strategy and the
// read-back, raises EDIT_NOT_COMMITTED when none took.
std::pair<std::string, std::string> _write_edit(const DrakeDesktop& desktop, const Element& control,
                                                const std::string& value, const AbortCheck& aborted, bool force_commit);

}  // namespace lumenook_desktop::automation::drake::fields
