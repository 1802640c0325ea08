#pragma once
// The Win32 fingerprints of the two dialogs the watcher waits for: Drake's Help window for a refused
// value and the e-file required-fields prompt. A spec reads nothing through UI Automation; its dialog
// is built once, through its rule, when the table is made.
//
// Drake raises more than one "#32770" prompt under the Data Entry title ("Do you want to save…" is
// one), so the required-fields spec also asks the prompt's child windows (by window messages) for the
// required-fields sentence before it counts; a Cancel press on such a prompt makes the same check.
// Threading: immutable data and free functions.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr const char* HELP_SPEC_TEXT = "Fix the invalid field in Drake, then click OK on the Help dialog.";

struct WindowWatchSpec {
    std::string rule_id{};
    std::optional<std::string> title_equals{};
    std::optional<std::string> title_contains{};
    std::optional<std::string> class_equals{};
    // Some child window's text must contain it (read by window messages).
    std::optional<std::string> child_text_contains{};
    BlockingDialog dialog{};
    double min_present_seconds = 0.0;

    // Title and class conditions, then the child text when the rule asks for one (never confirmed
    // without Win32).
    bool matches(const WindowInfo& window, platform::win32::Api* win32) const;
};

// WINDOW_WATCH_SPECS, in order: the Help window, then the required-fields prompt.
const std::vector<WindowWatchSpec>& window_watch_specs();

// Whether the window's child texts show `text` (the required-fields sentence before a Cancel).
bool child_texts_contain(platform::win32::Api* win32, platform::win32::HWND hwnd, const std::string& text);

}  // namespace lumenook_desktop::automation::drake::dialogs
