#pragma once
// Texts as the Drake layer writes them into its log. A window title or a label can carry a taxpayer's
// identifiers, so every run of four or more digits shows only its last four ("…1234"); a text that
// may hold taxpayer data (a dialog's message, a field's contents) is logged by its shape alone.
#include <string>
#include <string_view>

namespace lumenook_desktop::automation::drake {

// "SSN 123456789 on file" -> "SSN …6789 on file"; shorter digit runs stay.
std::string mask_digit_runs(std::string_view text);
// A window title as a log line quotes it: in single quotes, digit runs masked.
std::string title_for_log(std::string_view title);
// Characters (code points) of UTF-8 text.
std::size_t character_count(std::string_view text);
// "empty", or "len=42" (characters).
std::string text_shape(std::string_view text);
// A number of seconds as budgets are written in log lines: "2.0", "0.5", "1.25".
std::string seconds_text(double seconds);

}  // namespace lumenook_desktop::automation::drake
