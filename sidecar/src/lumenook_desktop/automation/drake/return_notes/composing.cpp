#include "lumenook_desktop/automation/drake/return_notes/composing.hpp"

#include <ctime>

#include <fmt/format.h>

#include <common/text.hpp>

#include "lumenook_desktop/calendar.hpp"
#include "lumenook_desktop/automation/drake/return_notes/layout.hpp"

namespace lumenook_desktop::automation::drake::return_notes::composing {

namespace text = lumenook::common::text;

std::string first_characters(std::string_view value, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < value.size(); ++n) text::next_code_point(value, pos);
    return std::string(value.substr(0, pos));
}

std::string trimmed(std::string_view value) { return std::string(text::trim_white_space(value)); }

std::string date_text(lumenook::common::SystemTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    calendar::local_fields(t, tm);
    return fmt::format("{:02}-{:02}-{:04}", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
}

std::string compose_body(const contracts::NoteToWrite& note) {
    const auto body = trimmed(note.text);
    const auto label = trimmed(note.label);
    if (text::decode_utf8(label).size() <= layout::SCREEN_FORM_MAX_LEN) return body;
    const auto folded_label = lumenook::common::case_fold(label);
    if (lumenook::common::case_fold(body).starts_with(folded_label)) return body;
    return label + ": " + body;
}

std::string completion_name(const std::string& preparer) {
    const auto name = trimmed(preparer);
    return name.empty() ? std::string(layout::DEFAULT_COMPLETED_BY) : name;
}

}  // namespace lumenook_desktop::automation::drake::return_notes::composing
