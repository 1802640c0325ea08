#include "lumenook_desktop/automation/drake/record_list/cell_reader.hpp"

#include <functional>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"

namespace lumenook_desktop::automation::drake::record_list {

namespace uia = platform::uia;

std::string clean_cell_text(const std::string& text) {
    std::string cleaned{lumenook::common::text::trim_white_space(text)};
    if (cleaned.find("Column Display Index") != std::string::npos || cleaned == "System.Object[]") return {};
    return cleaned;
}

namespace {
// The property as the listing fetched it, else read live; "" when there is no element or the read fails.
std::string fetched_or_read(const MaybeElement& element, uia::PropertyId property,
                            const std::function<std::string(uia::Element&)>& live, const std::string& what) {
    return uia_find::read<std::string>(
        element,
        [&](uia::Element& e) {
            if (auto fetched = uia_find::searched_text(e, property)) return std::move(*fetched);
            return live(e);
        },
        "", what);
}
}  // namespace

const uia::CacheRequest& cell_text_request() {
    static const uia::CacheRequest request{.properties = {uia::UIA_NamePropertyId,
                                                          uia::UIA_LegacyIAccessibleValuePropertyId,
                                                          uia::UIA_ValueValuePropertyId}};
    return request;
}

std::string element_text(const MaybeElement& element) {
    if (!element) return {};
    // The window text of a cell is its Name.
    const auto name = fetched_or_read(element, uia::UIA_NamePropertyId, [](uia::Element& e) { return e.CurrentName(); },
                                      "cell name");
    if (auto text = clean_cell_text(name); !text.empty()) return text;
    const auto legacy = fetched_or_read(
        element, uia::UIA_LegacyIAccessibleValuePropertyId,
        [](uia::Element& e) {
            auto pattern = uia::pattern_as<uia::LegacyIAccessiblePattern>(e);
            return pattern ? pattern->CurrentValue() : std::string{};
        },
        "cell legacy value");
    if (auto text = clean_cell_text(legacy); !text.empty()) return text;
    const auto value = fetched_or_read(
        element, uia::UIA_ValueValuePropertyId,
        [](uia::Element& e) {
            auto pattern = uia::pattern_as<uia::ValuePattern>(e);
            return pattern ? pattern->CurrentValue() : std::string{};
        },
        "cell value");
    return clean_cell_text(value);
}

std::string _read_cell_text(const MaybeElement& cell) {
    try {
        if (auto own = element_text(cell); !own.empty()) return own;
        for (const auto& inner :
             uia_find::descendants(cell, "cell text", /*verify_empty=*/false, std::nullopt, cell_text_request()).items)
            if (auto text = element_text(inner); !text.empty()) return text;
    } catch (const std::exception&) {
        // A cell that cannot be read reads as empty.
    }
    return {};
}

}  // namespace lumenook_desktop::automation::drake::record_list
