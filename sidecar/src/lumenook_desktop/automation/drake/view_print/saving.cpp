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

// The box's own window when it is what the dialog shows it to be: an edit control inside the Save
// dialog. A message then reaches that control whatever holds the keyboard or the foreground.
w::HWND verified_box(w::Api& win32, const Element& dialog, const Element& box) {
    try {
        const auto dialog_window = static_cast<w::HWND>(dialog.raw->CurrentNativeWindowHandle());
        const auto box_window = static_cast<w::HWND>(box.raw->CurrentNativeWindowHandle());
        if (dialog_window == 0 || box_window == 0 || win32.GetClassNameW(box_window) != "Edit") return 0;
        w::HWND at = win32.GetParent(box_window);
        for (int depth = 0; at != 0 && depth < 16; ++depth, at = win32.GetParent(at))
            if (at == dialog_window) return box_window;
    } catch (const std::exception& e) {
        log.debug("view/print: reading the file-name box's window raised \u2014 {}", e.what());
    }
    return 0;
}

// The path set into the box by WM_SETTEXT: nothing typed, the clipboard untouched.
tl::expected<void, std::string> set_by_message(w::Api& win32, const Element& dialog, const Element& box,
                                               const std::string& path) {
    const auto window = verified_box(win32, dialog, box);
    if (window == 0) {
        log.warning("view/print: the Save dialog's file-name box is not an edit control of the dialog");
        return tl::unexpected(std::string(MSG_SAVE_FAILED));
    }
    if (!win32.SendMessageSetText(window, path)) {
        log.warning("view/print: the Save dialog's file-name box did not take the path");
        return tl::unexpected(std::string(MSG_SAVE_FAILED));
    }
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
        if (auto set = set_by_message(*desktop.win32(), dialog, *box, text); !set) return set;
        if (!holds_path(*box, text)) {
            log.warning("view/print: the file-name box does not hold the target path after WM_SETTEXT");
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
