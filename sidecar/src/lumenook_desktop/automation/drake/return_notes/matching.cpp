#include "lumenook_desktop/automation/drake/return_notes/matching.hpp"

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/return_notes/composing.hpp"

namespace lumenook_desktop::automation::drake::return_notes::matching {

namespace text = lumenook::common::text;

std::string note_key(const contracts::NoteToWrite& note) {
    auto source = composing::trimmed(note.label);
    if (source.empty()) source = composing::trimmed(note.screen_code);
    return composing::trimmed(composing::first_characters(source, layout::SCREEN_FORM_MAX_LEN));
}

std::string compare_form(const std::string& value) {
    std::string out;
    for (const char32_t c : text::decode_utf8(value)) text::append_uppercase(out, c);
    return out;
}

std::optional<std::size_t> pick_slot(const std::vector<layout::NoteSlot>& slots, const std::string& key) {
    const auto first_free = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i].free && !slots[i].written_now) return i;
        return std::nullopt;
    };
    if (key.empty()) return first_free();
    const auto wanted = compare_form(key);
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].written_now && !slots[i].screen_form.empty() && compare_form(slots[i].screen_form) == wanted)
            return i;
    const auto key_length = text::decode_utf8(key).size();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].written_now) continue;
        const auto stored = compare_form(slots[i].screen_form);
        const auto length = text::decode_utf8(slots[i].screen_form).size();
        if (length >= layout::PREFIX_MATCH_MIN_LEN && length < key_length && wanted.starts_with(stored)) return i;
    }
    return first_free();
}

}  // namespace lumenook_desktop::automation::drake::return_notes::matching
