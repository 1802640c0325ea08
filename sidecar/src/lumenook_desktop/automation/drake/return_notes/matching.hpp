#pragma once
// Which NOTE record a note goes to. A note's key is what the sidecar writes into the record's
// Screen/Form column: the label trimmed, else the screen code trimmed, cut to SCREEN_FORM_MAX_LEN
// characters and trimmed again (so it equals what Drake reads back after its own cut).
//
// A slot is picked by upper-cased comparison: with an empty key the first free slot; otherwise the
// first slot whose Screen/Form equals the key, else the first holding a shortened form of it (at least
// PREFIX_MATCH_MIN_LEN characters, shorter than the key, a prefix of it: older records may hold a
// shorter key), else the first free slot. A slot written earlier in the same call is never picked:
// notes with one key are merged before writing, so such a slot belongs to another label.
// Threading: pure.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/return_notes/layout.hpp"
#include "lumenook_desktop/contracts/notes.hpp"

namespace lumenook_desktop::automation::drake::return_notes::matching {

std::string note_key(const contracts::NoteToWrite& note);
// Upper-cased as the comparisons see it.
std::string compare_form(const std::string& text);
// The position in `slots` of the record for `key`, or nothing when no record is left.
std::optional<std::size_t> pick_slot(const std::vector<layout::NoteSlot>& slots, const std::string& key);

}  // namespace lumenook_desktop::automation::drake::return_notes::matching
