#pragma once
// The geometry of Drake's "Notes About Return" screen (screen code NOTE) and the constants of the
// notes writers. The screen shows RECORDS_PER_SCREEN records; record k is a run of RECORD_STRIDE
// controls whose AutomationIds carry the running number 7k + 1 .. 7k + 7: Date, Screen/Form, Note taken
// by, Date completed, Completed by (text boxes), Hold EF (a check box, never written) and the body (a
// multi-line box). Drake keeps at most SCREEN_FORM_MAX_LEN characters of Screen/Form and
// COMPLETED_BY_MAX_LEN of Completed by, cut when the screen is saved.
// Threading: plain data.
#include <string>

namespace lumenook_desktop::automation::drake::return_notes::layout {

inline constexpr const char* NOTE_BUTTON_AID = "LINK_0_Col0_Sel21";
inline constexpr int RECORD_STRIDE = 7;
inline constexpr int RECORDS_PER_SCREEN = 4;
inline constexpr double SCREEN_WAIT_TIMEOUT_S = 6.0;
inline constexpr double SCREEN_POLL_INTERVAL_S = 0.15;
inline constexpr std::size_t SCREEN_FORM_MAX_LEN = 15;
inline constexpr std::size_t COMPLETED_BY_MAX_LEN = 14;
inline constexpr std::size_t PREFIX_MATCH_MIN_LEN = 10;
inline constexpr const char* DEFAULT_COMPLETED_BY = "Lumenook";
// Lookups of a record's controls walk this deep when the native search misses them.
inline constexpr int CONTROL_WALK_DEPTH = 22;

// The AutomationIds of one record.
struct RecordAids {
    std::string date;
    std::string screen_form;
    std::string taken_by;
    std::string date_completed;
    std::string completed_by;
    std::string body;
};

// Record `index` (0 .. RECORDS_PER_SCREEN - 1).
RecordAids record_aids(int index);

// One record while notes are written: what its Screen/Form holds (trimmed) and whether it is free
// (Screen/Form and body both empty; a body without Screen/Form is a person's note, never free).
struct NoteSlot {
    int index = 0;
    RecordAids aids{};
    std::string screen_form{};
    bool free = false;
    // Written during the current call: never chosen for another key in the same call.
    bool written_now = false;
};

}  // namespace lumenook_desktop::automation::drake::return_notes::layout
