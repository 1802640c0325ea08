#include "lumenook_desktop/automation/drake/dialogs/model.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace {

bool is_blank_char(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_blank(const std::string& text) { return trim_text(text).empty(); }

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

bool includes_all(const std::set<std::string>& have, const std::set<std::string>& wanted) {
    return std::includes(have.begin(), have.end(), wanted.begin(), wanted.end());
}

bool fallback_matches(const WindowSnapshot& snapshot) {
    const std::string title = trim_text(snapshot.title);
    if (title.empty() && snapshot.combined_text.empty()) return false;
    if (snapshot.class_name != "#32770" && snapshot.class_name != "Window") return false;
    for (const auto& aid : snapshot.auto_ids) {
        if (SHELL_AUTO_IDS.contains(aid)) return false;
        for (const auto& prefix : SKIP_AUTO_ID_PREFIXES)
            if (aid.starts_with(prefix)) return false;
    }
    const auto& ids = snapshot.auto_ids;
    const auto& buttons = snapshot.button_names;
    if ((ids.contains("1") && ids.contains("2")) || (buttons.contains("OK") && buttons.contains("Cancel")) ||
        (ids.contains("richTextBox") && ids.contains("btnOk")))
        return true;
    return snapshot.class_name == "#32770" && !is_blank(snapshot.combined_text);
}

}  // namespace

std::string trim_text(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank_char(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_blank_char(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string cut_characters(const std::string& text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a sequence starts a new character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == limit) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

WindowSnapshot snapshot_from_values(const SnapshotValues& values) {
    return WindowSnapshot{
        .title = values.title.value_or(""),
        .class_name = values.class_name.value_or(""),
        .auto_ids = values.auto_ids.value_or(std::set<std::string>{}),
        .button_names = values.button_names.value_or(std::set<std::string>{}),
        .combined_text = values.combined_text.value_or(""),
        .text_by_auto_id = values.text_by_auto_id.value_or(std::map<std::string, std::string>{}),
    };
}

bool DialogRule::matches(const WindowSnapshot& snapshot) const {
    if (is_fallback) return fallback_matches(snapshot);
    const std::string title = trim_text(snapshot.title);
    if (title_equals && title != *title_equals) return false;
    if (title_contains && !contains(title, *title_contains)) return false;
    if (class_name && snapshot.class_name != *class_name) return false;
    if (text_contains && !contains(snapshot.combined_text, *text_contains)) return false;
    if (!includes_all(snapshot.auto_ids, required_auto_ids)) return false;
    if (!includes_all(snapshot.button_names, required_button_names)) return false;
    return true;
}

BlockingDialog DialogRule::build_blocking_dialog(const WindowSnapshot& snapshot) const {
    const std::string title = trim_text(snapshot.title);
    std::string preview;
    if (message_from_auto_id) {
        const auto it = snapshot.text_by_auto_id.find(*message_from_auto_id);
        if (it != snapshot.text_by_auto_id.end() && !is_blank(it->second))
            preview = cut_characters(trim_text(it->second), MESSAGE_PREVIEW_LIMIT);
    }
    if (preview.empty()) {
        preview = !is_blank(snapshot.combined_text)
                      ? cut_characters(trim_text(snapshot.combined_text), MESSAGE_PREVIEW_LIMIT)
                      : title;
    }
    return BlockingDialog{
        .rule_id = id,
        .label = label,
        .title = title,
        .message_preview = preview,
        .class_name = snapshot.class_name,
        .user_action = user_action,
        .cleanup_dismiss_auto_id = cleanup_dismiss_auto_id,
        .auto_dismiss_button_name = auto_dismiss_button_name,
    };
}

}  // namespace lumenook_desktop::automation::drake::dialogs
