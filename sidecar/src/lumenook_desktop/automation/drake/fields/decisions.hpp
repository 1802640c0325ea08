#pragma once
// The write decisions, judged from what a control shows without changing it: whether existing content
// stops a write (a preparer's own entry stays unless the mapping asks to overwrite it; a pulled-
// forward 0 in an amount box does not count as an entry), why a skipped field was skipped, and whether
// a text box's read-back counts as the write having landed.
//
// The reads go through the control reading (UI Automation calls on the caller's thread); no state.
// The reason is for logs only: Drake reformats what it stores (08112017 shows as 08-11-2017, an EIN
// gains its hyphen, money is rounded to whole dollars), so it never decides completeness. Whether a
// write committed is judged against Drake's display of the value written (edit_write_committed_for).
#include <optional>
#include <string>
#include <string_view>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/value_match.hpp"

namespace lumenook_desktop::automation::drake::fields::decisions {

inline constexpr std::string_view COMPACT_DATE_RE = R"(^\d{8}$)";      // typed, never set
inline constexpr std::string_view AMOUNT_RE = R"(^-?\d+(\.\d+)?$)";    // after removing blanks, "$", ","
inline constexpr std::string_view FORCE_COMMIT_MAPPING_IDS[] = {"pin.ero_pin"};  // always typed with TAB

// A value of exactly eight ASCII digits (COMPACT_DATE_RE).
bool is_compact_date(std::string_view value);
// A mapping id in FORCE_COMMIT_MAPPING_IDS.
bool forces_commit(std::string_view mapping_id);

// The state a check box ("1", "y", "yes", "true", "checked") or a radio button (those and
// "selected") should have for the value, trimmed and lower-cased; absent is neither.
bool desired_checked(const std::optional<std::string>& value);
bool desired_selected(const std::optional<std::string>& value);

enum class FieldWriteDecision { WRITE, SKIP_ALREADY_CORRECT, SKIP_CONFLICTING };
const char* decision_name(FieldWriteDecision decision);  // "WRITE", "SKIP_ALREADY_CORRECT", "SKIP_CONFLICTING"

// The skip rule: never with override-if-filled; a check box or radio button by its state against the
// desired one (a radio button that should not be selected is always skipped: it is never cleared);
// otherwise skip exactly when the control holds meaningful data, except an "Edit" showing the amount 0
// for a non-zero desired amount. `shown`, when given, receives the control's text if the rule read it.
bool should_skip_field(const MaybeElement& control, std::string_view control_type, bool override_if_filled,
                       const std::optional<std::string>& desired, std::optional<std::string>* shown = nullptr);
// The skip rule with its reason: WRITE, or a skip that already agrees with the payload (pull-forward
// comparison or the same digits) or that conflicts with it (text boxes only). `shown` as above.
FieldWriteDecision classify_field_write(const MaybeElement& control, std::string_view control_type,
                                        bool override_if_filled, const std::optional<std::string>& desired,
                                        std::optional<std::string>* shown = nullptr);

// Both carry digits and the same digits once every non-digit is removed.
bool digits_match(std::string_view live, std::string_view desired);
// The current text is the amount 0 and the desired value a non-zero amount.
bool zero_amount_awaits_figure(std::string_view current, const std::optional<std::string>& desired);
// The number an amount box holds (blanks, "$" and "," removed, then AMOUNT_RE), or nothing; an amount
// in parentheses is not an amount.
std::optional<value_match::Decimal> amount(std::string_view text);

// Drake's entry form of a date, eight digits MMDDYYYY, for a date given as MMDDYYYY, as month, day and
// a four-digit year with one kind of separator ("8/11/2017", "08-11-2017", "08.11.2017"), or year
// first ("2017-08-11", "2017/8/11"); nothing unless it names a day of the calendar. Digits without
// separators other than eight are not read: 8112017 can be 8/11/2017 or 81/1/2017, and a taxpayer's
// date is never guessed. Two-digit years and names of months are not read either.
std::optional<std::string> date_entry_form(std::string_view value);
// A box showing Drake's empty date mask ("__/__/____") or a date as Drake shows one it stored
// ("08-11-2017", "08/11/2017"): one of Drake's date boxes.
bool shows_date_box(std::string_view shown);

// Whether a text box shows `written` as Drake displays what it committed: the same text (blanks at
// either end, runs of blanks and letter case aside), the same digits in Drake's grouping (a date's or
// an identifier's hyphens and slashes, blanks and parentheses), or the same amount once Drake has
// rounded it to whole dollars. A name Drake cut at its field's length does not count: nothing tells
// that cut from a value half typed.
bool shows_committed_value(std::string_view read_back, std::string_view written);

// Whether a text-box write committed, judged on the box's text read after the commit gesture (focus
// left the box, or the screen's own commit): a clear (absent, blank or mask-only desired value)
// committed when the read-back has no meaningful data, a value when the read-back shows it as Drake
// displays a committed value (shows_committed_value). Any text at all is not enough: a box that takes
// only keys, or a date box given an unformatted date, shows a pattern-set text until focus leaves
// and then keeps nothing.
bool edit_write_committed_for(std::string_view read_back, const std::optional<std::string>& desired);
// The read-back has meaningful data: what a check box's or a radio button's state word always has.
bool edit_write_committed(std::string_view read_back);

}  // namespace lumenook_desktop::automation::drake::fields::decisions
