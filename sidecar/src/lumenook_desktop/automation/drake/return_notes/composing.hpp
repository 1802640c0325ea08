#pragma once
// What the notes writers put into Drake: a note's body, the date stamps and the completion name.
// Pure text functions; the date is the local date of the time given.
// Threading: any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include <common/clock.hpp>

#include "lumenook_desktop/contracts/notes.hpp"

namespace lumenook_desktop::automation::drake::return_notes::composing {

// The first `count` characters (code points) of `text`.
std::string first_characters(std::string_view text, std::size_t count);
// `text` without white space at either end.
std::string trimmed(std::string_view text);
// The local date of `when` as two-digit month, two-digit day and four-digit year joined by "-".
std::string date_text(lumenook::common::SystemTime when);
// The note's text trimmed; a label longer than what Screen/Form keeps leads it ("<label>: <text>")
// unless the text already begins with it (ignoring case).
std::string compose_body(const contracts::NoteToWrite& note);
// The preparer text trimmed, else DEFAULT_COMPLETED_BY.
std::string completion_name(const std::string& preparer);

}  // namespace lumenook_desktop::automation::drake::return_notes::composing
