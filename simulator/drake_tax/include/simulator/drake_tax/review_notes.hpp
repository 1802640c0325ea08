#pragma once
// Drake's two review-note screens of a return on the simulated desktop, and the Reminders rule that
// goes with them.
//   - NOTE ("Notes About Return", menu button NOTE_NAV): four records of seven controls each, record k
//     numbered from 7k + 1: "Textbox_" Date, Screen/Form, Note taken by, Date completed, Completed by,
//     "CheckBox_" Hold EF and "MultilineText_" the body. Saving the screen (closing it) keeps at most
//     NOTE_SCREEN_FORM_KEPT characters of Screen/Form and NOTE_COMPLETED_BY_KEPT of Completed by.
//   - PAD (the Preparer Notepad, menu button PAD_NAV): one multi-line box, "MultilineText_1".
// What a close saves is kept by the return (`ReturnNotes`), so the next open of the screen, or of the
// return, shows it. Drake lists a return's Reminders when it opens while a NOTE record with content
// lacks its completion date or the notepad holds text.
// Threading: the desktop's lock guards the notes, as for the rest of the model.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "simulator/drake_tax/drake_tax.hpp"

namespace lumenook::simulator::drake_tax {

inline constexpr const char* NOTE_NAV = "LINK_0_Col0_Sel21";
inline constexpr const char* PAD_NAV = "LINK_0_Col0_Sel20";
inline constexpr int NOTE_RECORDS = 4;
inline constexpr std::size_t NOTE_SCREEN_FORM_KEPT = 15;
inline constexpr std::size_t NOTE_COMPLETED_BY_KEPT = 14;

struct NoteRecord {
    std::string date{};
    std::string screen_form{};
    std::string taken_by{};
    std::string date_completed{};
    std::string completed_by{};
    bool hold_ef = false;
    std::string body{};
    bool has_content() const { return !screen_form.empty() || !body.empty(); }
    friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
};

// What one return keeps of its two screens.
struct ReturnNotes {
    std::vector<NoteRecord> records = std::vector<NoteRecord>(NOTE_RECORDS);
    std::string pad{};
    // The Screen/Form boxes take at most this many characters as they are set or typed (0: any), as in
    // a Drake whose boxes are shorter than the cut made at the save: a longer key reads back short.
    std::size_t screen_form_max_length = 0;
};

// The NOTE and PAD screens over `notes`, which their saves write into.
std::vector<ScreenModel> review_screens(const std::shared_ptr<ReturnNotes>& notes);
// Whether Drake shows Reminders when a return with these notes opens.
bool needs_reminders(const ReturnNotes& notes);

}  // namespace lumenook::simulator::drake_tax
