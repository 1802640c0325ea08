#pragma once
// Command lines of Windows programs, written so that the C runtime's parser (and CommandLineToArgvW)
// reads each argument back whole.
#include <string>
#include <string_view>

namespace lumenook_desktop_lib::platform::windows {

// Appends `argument` to `line` (after a space unless `line` is empty): quoted when it holds a space, a
// tab, a line break or a quote (or is empty), backslashes doubled only where they come before a quote.
void append_argument(std::wstring& line, std::wstring_view argument);

}  // namespace lumenook_desktop_lib::platform::windows
