#include "simulator/drake_tax/review_notes.hpp"

#include <common/text.hpp>

namespace lumenook::simulator::drake_tax {

namespace {

namespace text = lumenook::common::text;

std::string kept(const std::string& value, std::size_t characters) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < characters && pos < value.size(); ++n) text::next_code_point(value, pos);
    return value.substr(0, pos);
}

std::string box(int number) { return "Textbox_" + std::to_string(number); }

// The seven controls of record k and the field of `NoteRecord` each one shows.
struct Column {
    int offset;
    std::string NoteRecord::*field;
};
const Column kColumns[] = {{0, &NoteRecord::date},           {1, &NoteRecord::screen_form},
                           {2, &NoteRecord::taken_by},       {3, &NoteRecord::date_completed},
                           {4, &NoteRecord::completed_by}};

std::vector<ControlModel> note_controls(const ReturnNotes& notes) {
    std::vector<ControlModel> controls;
    for (int k = 0; k < NOTE_RECORDS; ++k) {
        const int base = 7 * k + 1;
        const auto& record = notes.records[static_cast<std::size_t>(k)];
        for (const auto& column : kColumns) {
            controls.push_back({.auto_id = box(base + column.offset), .value = record.*column.field});
            if (column.field == &NoteRecord::screen_form) controls.back().max_length = notes.screen_form_max_length;
        }
        controls.push_back({.auto_id = "CheckBox_" + std::to_string(base + 5), .control_type = "CheckBox",
                            .name = "Hold EF", .value = record.hold_ef ? "1" : "0"});
        controls.push_back({.auto_id = "MultilineText_" + std::to_string(base + 6), .value = record.body, .multiline = true});
    }
    return controls;
}

void save_notes(ReturnNotes& notes, const SavedRecord& saved) {
    const auto value = [&](const std::string& aid) {
        const auto it = saved.values.find(aid);
        return it == saved.values.end() ? std::string{} : it->second;
    };
    for (int k = 0; k < NOTE_RECORDS; ++k) {
        const int base = 7 * k + 1;
        auto& record = notes.records[static_cast<std::size_t>(k)];
        for (const auto& column : kColumns) record.*column.field = value(box(base + column.offset));
        record.screen_form = kept(record.screen_form, NOTE_SCREEN_FORM_KEPT);
        record.completed_by = kept(record.completed_by, NOTE_COMPLETED_BY_KEPT);
        record.hold_ef = value("CheckBox_" + std::to_string(base + 5)) == "1";
        record.body = value("MultilineText_" + std::to_string(base + 6));
    }
}

}  // namespace

std::vector<ScreenModel> review_screens(const std::shared_ptr<ReturnNotes>& notes) {
    ScreenModel note{.nav_aid = NOTE_NAV, .button_name = "NOTE - Notes About Return",
                     .tabs = {"NOTE - Notes About Return"}};
    note.controls = note_controls(*notes);
    note.controls_at_open = [notes] { return note_controls(*notes); };
    note.on_saved = [notes](const SavedRecord& saved) { save_notes(*notes, saved); };

    ScreenModel pad{.nav_aid = PAD_NAV, .button_name = "PAD - Preparer Notepad", .tabs = {"PAD - Preparer Notepad"}};
    const auto pad_controls = [notes] {
        return std::vector<ControlModel>{{.auto_id = "MultilineText_1", .value = notes->pad, .multiline = true}};
    };
    pad.controls = pad_controls();
    pad.controls_at_open = pad_controls;
    pad.on_saved = [notes](const SavedRecord& saved) {
        if (const auto it = saved.values.find("MultilineText_1"); it != saved.values.end()) notes->pad = it->second;
    };
    return {std::move(note), std::move(pad)};
}

bool needs_reminders(const ReturnNotes& notes) {
    if (!notes.pad.empty()) return true;
    for (const auto& record : notes.records)
        if (record.has_content() && record.date_completed.empty()) return true;
    return false;
}

}  // namespace lumenook::simulator::drake_tax
