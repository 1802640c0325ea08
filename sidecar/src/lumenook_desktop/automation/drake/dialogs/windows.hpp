#pragma once
// Drake's windows as plain Win32 sees them: the visible top-level windows (`WindowInfo`), the helpers
// built on that list (Drake's process, whether its main window is disabled, whether a Data Entry
// window shows) and the texts of a window's child windows. No UI Automation and no COM: Win32 answers
// even while a modal holds Drake's UI thread, which is why the dialog watcher, the scanner's shell gate
// and the Help-text fallback use it.
//
// Every helper works on a list, so that a caller asks Win32 once and answers several questions from
// the same picture; a test passes a list (or a `WindowEnumerator`) of its own.
// Threading: free functions; the Win32 seam is thread-safe.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

inline constexpr const char* DRAKE_MAIN_WINDOW_TITLE = "Drake 2025 Tax Software";
inline constexpr const char* DRAKE_TITLE_PREFIX = "Drake 2025";
inline constexpr const char* DATA_ENTRY_TITLE_MARKER = "Drake 2025 - Data Entry";
inline constexpr std::size_t CLASS_NAME_BUFFER = 256;
inline constexpr std::size_t CHILD_TEXT_LIMIT = 40;

// One visible top-level window.
struct WindowInfo {
    platform::win32::HWND hwnd = 0;
    std::string title{};       // trimmed
    std::string class_name{};  // trimmed
    ProcessId pid = 0;
    // Read for Drake's main window only, the one window whose disabled state tells something (a modal
    // took it over); every other window lists as enabled.
    bool enabled = true;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// Replaces the Win32 enumeration (a test seam).
using WindowEnumerator = std::function<std::vector<WindowInfo>()>;

// In the order Win32 enumerates them (topmost first); empty without Win32. A window that cannot be
// read is left out; an unreadable enabled state counts as enabled. Each visible window costs its
// title, class and process (and Drake's main window its enabled state): a call into Win32 each.
// `shown`, when given, gets the handles of every visible window (sorted) if each of them could be read,
// else nothing: what `visible_window_handles` answers, from the same calls.
std::vector<WindowInfo> enumerate_top_level_windows(platform::win32::Api* win32,
                                                    std::optional<std::vector<platform::win32::HWND>>* shown = nullptr);
// The handles of the visible top-level windows, sorted: the enumeration and a visibility read per
// window, the cheap part of a listing, for telling whether a window appeared, went or was shown since
// one. Nothing when Win32 cannot answer.
std::optional<std::vector<platform::win32::HWND>> visible_window_handles(platform::win32::Api* win32);
// The trimmed non-blank titles of the visible top-level windows in enumeration order: a listing for a
// search by title, one Win32 call per visible window beside those. Nothing when Win32 cannot
// enumerate; a window that cannot be read is left out.
std::optional<std::vector<std::string>> visible_window_titles(platform::win32::Api* win32);
// Through `enumerator` when one is given, else through Win32.
std::vector<WindowInfo> list_windows(platform::win32::Api* win32, const WindowEnumerator& enumerator);
// The windows of that process; all of them when there is no process id.
std::vector<WindowInfo> windows_of(std::vector<WindowInfo> windows, std::optional<ProcessId> pid);

// A hint only: Drake disables its main window whenever anything owned takes it over.
bool drake_main_window_blocked(const std::vector<WindowInfo>& windows);
// The process of the first window titled exactly like Drake's main window; else the lowest of the
// processes whose windows' titles contain "Drake 2025"; else nothing.
std::optional<ProcessId> find_drake_process_id(const std::vector<WindowInfo>& windows);
// Corroboration only: some window's title contains the Data Entry marker.
bool data_entry_window_visible(const std::vector<WindowInfo>& windows);

// The non-empty trimmed texts of the window's child windows at every depth, in enumeration order, at
// most `limit`; read by window messages.
std::vector<std::string> read_child_texts(platform::win32::Api* win32, platform::win32::HWND hwnd,
                                          std::size_t limit = CHILD_TEXT_LIMIT);

}  // namespace lumenook_desktop::automation::drake::dialogs
