#pragma once
// The screen signal: the selected tab item of an open tax screen's tab control (preferably
// "taxTabControl"), read before anything is written so that a value never lands on the wrong screen.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::detection {

inline constexpr const char* TAX_TAB_CONTROL_AID = "taxTabControl";
// A tab name that starts with this (lower case) is a window title, not a signal.
inline constexpr const char* DRAKE_TITLE_PREFIX = "drake 2025 - data entry";
inline constexpr int TAB_WALK_MAX_DEPTH = 8;

std::optional<std::string> read_screen_signal(const MaybeElement& screen);
std::optional<std::string> read_signal_from_tabs(const std::vector<Element>& tabs);
bool is_tab_control(const MaybeElement& element);
std::vector<Element> prefer_tax_tab(const std::vector<Element>& tabs);
// (matches, the signal as read or nothing).
std::pair<bool, std::optional<std::string>> verify_signal(const MaybeElement& screen, const std::string& expected);
// Keys a signal is indexed and looked up under, longest-lived first.
std::vector<std::string> signal_lookup_keys(const std::optional<std::string>& signal);

// Surrounding blanks removed, lower case.
std::string normalise_signal(const std::string& signal);
// The text without one leading form-code prefix ("1 - ", "K1P - "); unchanged when it has none.
std::string strip_form_code_prefix(const std::string& text);

}  // namespace lumenook_desktop::automation::drake::detection
