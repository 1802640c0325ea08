#pragma once
// Writing a reviewer's notes into the NOTE screen ("Notes About Return") of the open return: one
// record per reviewed page, found again by the page's key in its Screen/Form column, so that a later
// export of the same page replaces that record instead of adding one. A record holding only a body
// (a person's note) is never touched. Each written record is stamped completed (Date completed,
// Completed by), since Drake lists outstanding records in its Reminders each time the return opens;
// Hold EF is never written, a ticked one would keep the return from being e-filed.
//
// Notes with one key in one call go into one record, their bodies in call order with a blank line
// between, and every one of their ids is reported. A note counts as written only when its body was
// written and its key reads back from Screen/Form. Cancellation is looked at between records only,
// so no record is left half written. Drake saves the screen when it is closed, at the end.
//
// Raises: `StaleMenuError` from closing the screens or the navigation passes to the caller, which
// reports the export as failed; every other failure is the result's message.
// Threading: the worker thread of the current Drake operation; the progress sink is called on it and
// a sink that raises is ignored.
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/connection/connecting.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/notes.hpp"

namespace lumenook_desktop::automation::drake::return_notes::flow {

inline constexpr const char* MSG_CLOSING = "Closing open Drake screens\u2026";
inline constexpr const char* MSG_OPENING = "Opening Drake's Notes screen\u2026";
inline constexpr const char* MSG_NO_RETURN = "No return is open in Drake Data Entry \u2014 open the return first.";
inline constexpr const char* MSG_CONNECT_FAILED = "Could not connect to Drake";
inline constexpr const char* MSG_NAVIGATION_FAILED = "Could not open Drake's Notes About Return screen";
inline constexpr const char* MSG_SCREEN_NOT_OPEN = "Notes screen did not open in Drake Data Entry";
inline constexpr const char* MSG_NO_SLOTS = "Could not read the Notes screen's record slots";
inline constexpr const char* MSG_NOTHING_WRITTEN = "No notes could be written to Drake";

using Progress = std::function<void(const std::string&)>;

// The pair is the Drake window and Data Entry menu the caller holds, used only while the window exists.
contracts::WriteNotesResult write_return_notes(const DrakeDesktop& desktop, const std::vector<contracts::NoteToWrite>& notes,
                                               const std::string& preparer, const Progress& progress,
                                               std::stop_token cancel, const std::pair<MaybeElement, MaybeElement>& pair);

// The caller's pair when it still holds a menu and its window exists, else a fresh connect: a pair
// taken while Drake's Reminders hid the menu has none, though the return is open behind them.
connection::Connection connect_for_notes(const DrakeDesktop& desktop, const std::pair<MaybeElement, MaybeElement>& pair);

// Calls the sink; one that raises is logged at debug and otherwise ignored.
void narrate(const Progress& progress, const std::string& message);

}  // namespace lumenook_desktop::automation::drake::return_notes::flow
