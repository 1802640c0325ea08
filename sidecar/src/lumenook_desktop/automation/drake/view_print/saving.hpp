#pragma once
// The system's Save dialog and the file Drake writes after it.
//
// The path goes into the file-name box by its value pattern; a box that will not hold it (the dialog's
// completion puts its own suggestion back) gets it by WM_SETTEXT sent to the box's own window, once that
// window is checked to be an edit control inside the dialog. Nothing is typed and the clipboard is
// never touched: a key press goes to whatever window has the keyboard, which may be the preparer's own.
// Save is asked by a posted IDOK, never by a key press. The clipboard snapshot below is for the Drake
// Documents copy, whose gesture is the clipboard's.
//
// Threading: the worker thread of the current Drake operation; nothing raises.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::view_print::saving {

// Every format on the clipboard with its bytes, in the owner's order.
using ClipboardSnapshot = std::vector<std::pair<platform::win32::UINT, std::vector<std::uint8_t>>>;
ClipboardSnapshot take_clipboard(platform::win32::Api& win32);
// Empties the clipboard and puts the snapshot back (nothing when it was empty).
void restore_clipboard(platform::win32::Api& win32, const ClipboardSnapshot& snapshot);

// Fills the box with the path and asks Save; the error is the sentence for the caller.
tl::expected<void, std::string> drive_save_dialog(const DrakeDesktop& desktop, const Element& dialog,
                                                  const std::filesystem::path& path);
// True once the file is above 0 bytes, the same size over two polls, opens for reading and ends as a
// whole PDF does.
bool wait_for_file(const DrakeDesktop& desktop, const std::filesystem::path& path, double deadline);

}  // namespace lumenook_desktop::automation::drake::view_print::saving
