#include "lumenook_desktop/automation/drake/documents/attach/parsing.hpp"

#include <charconv>
#include <string>
#include <vector>

#include <common/text.hpp>

namespace lumenook_desktop::automation::drake::documents::attach {

namespace text = lumenook::common::text;

namespace {
std::vector<std::string_view> split_fields(std::string_view value) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto end = value.find(';', start);
        fields.push_back(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

long long whole_number_or_zero(std::string_view field) {
    const auto trimmed = text::trim_white_space(field);
    long long n = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), n);
    if (error != std::errc{} || end != trimmed.data() + trimmed.size() || trimmed.empty()) return 0;
    return n;
}
}  // namespace

std::optional<contracts::PortalAccount> parse_account_row(std::string_view value) {
    const auto fields = split_fields(value);
    if (fields.size() < 5) return std::nullopt;
    return contracts::PortalAccount{
        .name = std::string(fields[0]),
        .username = std::string(fields[1]),
        .folder_size_kb = whole_number_or_zero(fields[2]),
        .email = std::string(fields[3]),
        .accessed = text::to_lowercase(text::trim_white_space(fields[4])) == "true",
    };
}

}  // namespace lumenook_desktop::automation::drake::documents::attach
