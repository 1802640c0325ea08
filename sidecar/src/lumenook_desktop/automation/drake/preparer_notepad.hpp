#pragma once
// Review notes in Drake's Preparer Notepad (screen code PAD): one free-text box that belongs to the
// preparer, which Drake shows in its Reminders each time the return opens. The sidecar keeps its notes
// in one block between two marker lines and replaces only that block on each export; all other text
// stays as it was, byte for byte.
//
// The block is the end-marker line together with the nearest start-marker line before it, both
// starting a line. A start marker without an end marker after it is text like any other: it and what
// follows it are never deleted (a new block then goes at the end).
//
// Each export rebuilds the block from the list it is given, so the list holds every note with text.
// `compose_block` and `merge_into_notepad` touch no window.
//
// Raises: `StaleMenuError` from closing the screens or the navigation passes to the caller.
// Threading: the worker thread of the current Drake operation; the cancel flag is read once, before
// connecting.
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/return_notes/flow.hpp"
#include "lumenook_desktop/contracts/notes.hpp"

namespace lumenook_desktop::automation::drake::preparer_notepad {

inline constexpr const char* PAD_BUTTON_AID = "LINK_0_Col0_Sel20";
inline constexpr const char* PAD_TEXT_AID = "MultilineText_1";
inline constexpr double SCREEN_WAIT_TIMEOUT_S = 6.0;
inline constexpr double SCREEN_POLL_INTERVAL_S = 0.15;
inline constexpr const char* BLOCK_START_PREFIX = "--- Lumenook review notes";
inline constexpr const char* BLOCK_END = "--- end Lumenook review notes ---";

inline constexpr const char* MSG_CANCELLED = "Cancelled before writing the preparer notepad";
inline constexpr const char* MSG_OPENING = "Opening Drake's preparer notepad\u2026";
inline constexpr const char* MSG_NAVIGATION_FAILED = "Could not open Drake's preparer notepad";
inline constexpr const char* MSG_SCREEN_NOT_OPEN = "Drake's preparer notepad did not open";
inline constexpr const char* MSG_NO_TEXT_BOX = "Could not find the preparer notepad text box";
inline constexpr const char* MSG_WRITE_FAILED = "Could not write into Drake's preparer notepad";

// The block for `notes` stamped with the local date of `date`: the start line, then per note (the
// most recently updated first, undated ones last, ties in the caller's order) an empty line, a heading
// ("<label> — <preparer>", or the label alone) and the note's lines indented by two spaces, then an
// empty line and the end line; no line feed after it.
std::string compose_block(const std::vector<contracts::NoteToWrite>& notes, const std::string& preparer,
                          lumenook::common::SystemTime date);
// `existing` with its block replaced by `block` where it stands; without one, `block` alone for a
// blank notepad, else after the text (its trailing white space dropped) and one empty line.
std::string merge_into_notepad(const std::string& existing, const std::string& block);

// Every note's id on success, in the caller's order; `capacity_reached` is always false. Without
// `date` the block is stamped with today's date.
contracts::WriteNotesResult write_preparer_notes(const DrakeDesktop& desktop,
                                                 const std::vector<contracts::NoteToWrite>& notes,
                                                 const std::string& preparer, const return_notes::flow::Progress& progress,
                                                 std::stop_token cancel, const std::pair<MaybeElement, MaybeElement>& pair,
                                                 std::optional<lumenook::common::SystemTime> date = std::nullopt);

}  // namespace lumenook_desktop::automation::drake::preparer_notepad
