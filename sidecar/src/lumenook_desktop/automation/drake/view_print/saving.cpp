#include "lumenook_desktop/automation/drake/view_print/saving.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <system_error>

#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/view_print/aids.hpp"
#include "lumenook_desktop/automation/drake/view_print/log.hpp"
#include "lumenook_desktop/automation/drake/view_print/steps.hpp"

namespace lumenook_desktop::automation::drake::view_print::saving {

namespace {
namespace puia = platform::uia;
namespace w = platform::win32;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The box's value; nothing when it cannot be read.
std::optional<std::string> box_value(const Element& box) {
    try {
        auto pattern = puia::pattern_as<puia::ValuePattern>(*box.raw);
        if (!pattern) return std::nullopt;
        return pattern->CurrentValue();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A box that cannot be read counts as holding the path: there is nothing better to go on.
bool holds_path(const Element& box, const std::string& path) {
    const auto value = box_value(box);
    return !value || lower(*value).find(lower(path)) != std::string::npos;
}

bool set_value(const Element& box, const std::string& path) {
    try {
        auto pattern = puia::pattern_as<puia::ValuePattern>(*box.raw);
        if (!pattern) return false;
        pattern->SetValue(path);
        return true;
    } catch (const std::exception& e) {
        log.debug("view/print: setting the file name raised \u2014 {}", e.what());
        return false;
    }
}

bool box_in_front(w::Api& win32, const Element& dialog, const Element& box) {
    try {
        return win32.GetForegroundWindow() == static_cast<w::HWND>(dialog.raw->CurrentNativeWindowHandle()) &&
               box.raw->CurrentHasKeyboardFocus();
    } catch (const std::exception&) {
        return false;
    }
}

void chord(w::Api& win32, std::initializer_list<int> keys) {
    for (const int vk : keys) win32.keybd_event(vk, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) win32.keybd_event(*it, w::KEYEVENTF_KEYUP);
}

// Ctrl+A, Delete, Ctrl+V with the path on the clipboard; the preparer's clipboard comes back whatever happens.
tl::expected<void, std::string> paste(const DrakeDesktop& desktop, const Element& dialog, const Element& box,
                                      const std::string& path) {
    auto& win32 = *desktop.win32();
    steps::force_foreground(desktop, dialog);
    try {
        box.raw->SetFocus();
    } catch (const std::exception& e) {
        log.debug("view/print: focusing the file-name box raised \u2014 {}", e.what());
    }
    if (!box_in_front(win32, dialog, box)) return tl::unexpected(std::string(MSG_SAVE_FOCUS_LOST));
    const auto snapshot = take_clipboard(win32);
    if (!win32.SetClipboardText(path)) {
        restore_clipboard(win32, snapshot);
        return tl::unexpected(std::string(MSG_SAVE_FAILED));
    }
    chord(win32, {w::VK_CONTROL, 'A'});
    chord(win32, {w::VK_DELETE});
    chord(win32, {w::VK_CONTROL, 'V'});
    steps::sleep(desktop, PASTE_SETTLE_SECONDS);
    restore_clipboard(win32, snapshot);
    return {};
}

// The printer may pause between the parts of a file for longer than a few polls, so a size that
// holds still is not enough: a PDF is whole once its end marker stands in its last bytes.
bool ends_whole(const std::filesystem::path& path) {
    constexpr std::streamoff kTail = 1024;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open()) return false;
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > kTail ? size - kTail : 0;
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
    return tail.find(PDF_END_MARKER) != std::string::npos;
}
}  // namespace

ClipboardSnapshot take_clipboard(w::Api& win32) {
    ClipboardSnapshot snapshot;
    for (const auto format : win32.EnumClipboardFormats())
        if (auto data = win32.GetClipboardData(format)) snapshot.emplace_back(format, std::move(*data));
    return snapshot;
}

void restore_clipboard(w::Api& win32, const ClipboardSnapshot& snapshot) {
    win32.EmptyClipboard();
    for (const auto& [format, data] : snapshot)
        if (!win32.SetClipboardData(format, data)) log.debug("view/print: could not put clipboard format {} back", format);
}

tl::expected<void, std::string> drive_save_dialog(const DrakeDesktop& desktop, const Element& dialog,
                                                  const std::filesystem::path& path) {
    const auto box = uia_find::find_by_auto_id(dialog, SAVE_FILENAME_EDIT_AID);
    if (!box || !desktop.win32()) {
        log.warning("view/print: the Save dialog's file-name box was not found");
        return tl::unexpected(std::string(MSG_SAVE_FAILED));
    }
    const auto text = path.string();
    if (!set_value(*box, text) || !holds_path(*box, text)) {
        if (auto pasted = paste(desktop, dialog, *box, text); !pasted) return pasted;
        if (!holds_path(*box, text)) {
            log.warning("view/print: the file-name box does not hold the target path after a paste");
            return tl::unexpected(std::string(MSG_SAVE_FAILED));
        }
    }
    const auto hwnd = static_cast<w::HWND>(dialog.raw->CurrentNativeWindowHandle());
    if (!desktop.win32()->PostMessageW(hwnd, w::WM_COMMAND, static_cast<w::WPARAM>(w::IDOK), 0)) {
        log.warning("view/print: could not ask the Save dialog to save");
        return tl::unexpected(std::string(MSG_SAVE_FAILED));
    }
    return {};
}

bool wait_for_file(const DrakeDesktop& desktop, const std::filesystem::path& path, double deadline) {
    std::uintmax_t last_size = 0;  // 0: no file with content seen at the last poll
    for (;;) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (!error && size > 0) {
            if (last_size == size && ends_whole(path)) return true;
            last_size = size;
        } else {
            last_size = 0;
        }
        if (steps::now(desktop) >= deadline) return false;
        steps::sleep(desktop, POLL_INTERVAL);
    }
}

}  // namespace lumenook_desktop::automation::drake::view_print::saving
