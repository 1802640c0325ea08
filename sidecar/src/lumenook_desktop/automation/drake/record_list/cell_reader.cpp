#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace uia = platform::uia;

std::string clean_cell_text(const std::string& text) {
    std::string cleaned{lumenook::common::text::trim_white_space(text)};
    if (cleaned.find("Column Display Index") != std::string::npos || cleaned == "System.Object[]") return {};
    return cleaned;
}

std::string element_text(const MaybeElement& element) {
    if (!element) return {};
    if (auto text = clean_cell_text(connection::_safe_window_title(element)); !text.empty()) return text;
    const auto name = uia_find::read<std::string>(element, [](uia::Element& e) { return e.CurrentName(); }, "", "cell name");
    if (auto text = clean_cell_text(name); !text.empty()) return text;
    const auto legacy = uia_find::read<std::string>(
        element,
        [](uia::Element& e) {
            auto pattern = uia::pattern_as<uia::LegacyIAccessiblePattern>(e);
            return pattern ? pattern->CurrentValue() : std::string{};
        },
        "", "cell legacy value");
    if (auto text = clean_cell_text(legacy); !text.empty()) return text;
    const auto value = uia_find::read<std::string>(
        element,
        [](uia::Element& e) {
            auto pattern = uia::pattern_as<uia::ValuePattern>(e);
            return pattern ? pattern->CurrentValue() : std::string{};
        },
        "", "cell value");
    return clean_cell_text(value);
}

std::string _read_cell_text(const MaybeElement& cell) {
    try {
        if (auto own = element_text(cell); !own.empty()) return own;
        for (const auto& inner : uia_find::descendants(cell, "cell text", /*verify_empty=*/false).items)
            if (auto text = element_text(inner); !text.empty()) return text;
    } catch (const std::exception&) {
        // A cell that cannot be read reads as empty.
    }
    return {};
}

}  // namespace lumenook_desktop::automation::drake::record_list
