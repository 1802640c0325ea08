#pragma once
// Texts as the Drake layer writes them into its log: the one place where what a line may show of
// Drake's texts is decided. A label can carry a taxpayer's identifiers, so every run of four or more
// digits shows only its last four ("…1234"); a window title keeps only Drake's own words (the
// client's part by its length); a text that may hold taxpayer data (a dialog's message, a field's
// contents) is logged by its shape alone.
#include <string>
#include <string_view>

namespace lumenook_desktop::automation::drake {

// "SSN 123456789 on file" -> "SSN …6789 on file"; shorter digit runs stay.
std::string mask_digit_runs(std::string_view text);
// A window title (or a candidate text read from Drake's windows) as a log may show it. Drake's title
// carries the loaded client's name and SSN ("Drake 2025 - Data Entry (DOE, JANE 123-45-6789)"), so
// the title is cut at Drake's separators (" - " and the brackets) and every part that is not one of
// Drake's fixed title words becomes its length, followed by the last four digits of each run of four or
// more digits in it: "Drake 2025 - Data Entry (len=21 …6789)".
std::string mask_title(std::string_view title);
// A window title as a log line quotes it: masked, in single quotes.
std::string title_for_log(std::string_view title);
// Characters (code points) of UTF-8 text.
std::size_t character_count(std::string_view text);
// "empty", or "len=42" (characters).
std::string text_shape(std::string_view text);
// A number of seconds as budgets are written in log lines: "2.0", "0.5", "1.25".
std::string seconds_text(double seconds);

}  // namespace lumenook_desktop::automation::drake
