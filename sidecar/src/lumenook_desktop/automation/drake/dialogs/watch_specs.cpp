#include "lumenook_desktop/automation/drake/dialogs/watch_specs.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

bool child_texts_contain(platform::win32::Api* win32, platform::win32::HWND hwnd, const std::string& text) {
    const auto texts = read_child_texts(win32, hwnd);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

bool WindowWatchSpec::matches(const WindowInfo& window, platform::win32::Api* win32) const {
    const std::string title = trim_text(window.title);
    if (title_equals && title != *title_equals) return false;
    if (title_contains && title.find(*title_contains) == std::string::npos) return false;
    if (class_equals && window.class_name != *class_equals) return false;
    if (child_text_contains && !child_texts_contain(win32, window.hwnd, *child_text_contains)) return false;
    return true;
}

const std::vector<WindowWatchSpec>& window_watch_specs() {
    static const std::vector<WindowWatchSpec> WINDOW_WATCH_SPECS = {
        WindowWatchSpec{
            .rule_id = DATA_ENTRY_HELP_RULE.id,
            .title_equals = DATA_ENTRY_HELP_TITLE,
            .dialog = canned_help_dialog(HELP_SPEC_TEXT),
        },
        WindowWatchSpec{
            .rule_id = REQUIRED_FIELDS_EFILE_RULE.id,
            .title_contains = DATA_ENTRY_TITLE_MARKER,
            .class_equals = "#32770",
            .child_text_contains = REQUIRED_FIELDS_TEXT,
            .dialog = canned_required_fields_dialog(DATA_ENTRY_TITLE_MARKER, "#32770", REQUIRED_FIELDS_TEXT),
        },
    };
    return WINDOW_WATCH_SPECS;
}

}  // namespace lumenook_desktop::automation::drake::dialogs
