#include "lumenook_desktop/automation/drake/return_notes/layout.hpp"

namespace lumenook_desktop::automation::drake::return_notes::layout {

RecordAids record_aids(int index) {
    const int base = RECORD_STRIDE * index + 1;
    const auto box = [base](int offset) { return "Textbox_" + std::to_string(base + offset); };
    return RecordAids{.date = box(0),
                      .screen_form = box(1),
                      .taken_by = box(2),
                      .date_completed = box(3),
                      .completed_by = box(4),
                      .body = "MultilineText_" + std::to_string(base + 6)};
}

}  // namespace lumenook_desktop::automation::drake::return_notes::layout
