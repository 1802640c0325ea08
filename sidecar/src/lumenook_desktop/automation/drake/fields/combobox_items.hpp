#pragma once
// A Drake drop-down's items. Drake names each item "[<value>, <display>]", the value column holding
// its short code (T for the taxpayer, a six-digit business code); some lists carry "<code>  <label>"
// in the value column, so a value column also answers to its leading code. The first entry of the
// text list is the control's own text, so items are found by value column, never by position.
//
// Reading the list blocks while a Drake modal holds the UI thread, so it runs under its own 6.0 s
// budget on the desktop's item-read guard; an overrun read is abandoned, answers no items and is not
// cached, and while it still runs the next read is refused the same way. Finished reads are cached per
// AutomationId for the current screen (`reset_combobox_item_cache` at every form and resume).
// Threading: any thread; the cache is process-wide behind a mutex.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline constexpr double COMBOBOX_ENUMERATION_STALL_SECONDS = 6.0;
inline constexpr int _SLOW_ENUMERATION_MS = 500;

// The short code of a value: inside "[code, …]", before " - ", else the trimmed text.
std::string _combobox_type_key(const std::string& value);
// The head of "<head> <rest>" when both are non-blank.
std::optional<std::string> _combobox_code_token(const std::string& key);

// The control's text list: its own text first, then each item's name.
std::vector<std::string> _combobox_items(const DrakeDesktop& desktop, const Element& control,
                                         const std::optional<std::string>& auto_id = std::nullopt);
void reset_combobox_item_cache();
// The full item text whose value column is the value (or whose code token is, when exactly one is).
std::optional<std::string> _combobox_item_for_value(const DrakeDesktop& desktop, const Element& control,
                                                    const std::string& value,
                                                    const std::optional<std::string>& auto_id = std::nullopt);
// Whether a real item is selected for the short code.
bool _combobox_selection_matches(const Element& control, const std::string& short_code);

}  // namespace lumenook_desktop::automation::drake::fields
