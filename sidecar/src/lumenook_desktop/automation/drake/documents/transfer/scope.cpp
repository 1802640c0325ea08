#include "lumenook_desktop/automation/drake/documents/transfer/scope.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "lumenook_desktop/automation/drake/documents/transfer/naming.hpp"

namespace lumenook_desktop::automation::drake::documents::transfer {

namespace {
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::optional<int> year_of_digits(std::string_view digits, std::optional<int> tax_year) {
    if (digits.size() == 4) {
        const int year = std::atoi(std::string(digits).c_str());
        if (year >= 1900 && year <= 2099) return year;
        return std::nullopt;
    }
    // No century wrap: in a 2005 run, 98 is 2098 and so no year.
    if (digits.size() == 2 && tax_year) {
        const int year = 2000 + std::atoi(std::string(digits).c_str());
        if (std::abs(year - *tax_year) <= 10) return year;
    }
    return std::nullopt;
}

// The trimmed segment as a literal year: two digits are 20xx, four within 1900 to 2999.
std::optional<int> literal_year(std::string_view segment) {
    const auto text = fold_name(segment);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
    const int value = std::atoi(text.c_str());
    if (text.size() == 2) return 2000 + value;
    if (text.size() == 4 && value >= 1900 && value <= 2999) return value;
    return std::nullopt;
}

bool is_form_of(std::string_view label, int year) {
    const auto text = fold_name(label);
    const auto four = std::to_string(year);
    return text == four || text == four.substr(2);
}
}  // namespace

std::optional<int> parse_folder_year(std::string_view label, std::optional<int> tax_year) {
    std::optional<int> found;
    int count = 0;
    for (std::size_t at = 0; at < label.size();) {
        if (!is_digit(label[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < label.size() && is_digit(label[end])) ++end;
        if (const auto year = year_of_digits(label.substr(at, end - at), tax_year)) {
            found = year;
            ++count;
        }
        at = end;
    }
    return count == 1 ? found : std::nullopt;
}

bool names_the_tax_year(std::string_view label, std::optional<int> tax_year) {
    return tax_year && parse_folder_year(label, tax_year) == tax_year;
}

bool matches_year(std::string_view segment, std::optional<int> tax_year) {
    return tax_year && is_form_of(segment, *tax_year);
}

bool segment_matches(std::string_view segment, std::string_view label, std::optional<int> tax_year) {
    const auto folded = fold_name(segment);
    if (folded == YEAR_SEGMENT) return matches_year(label, tax_year);
    if (const auto year = literal_year(segment)) return is_form_of(label, *year);
    return folded == fold_name(label);
}

BaseClassification classify_base_folder(const std::string& label, const Labels& child_folders, std::optional<int> tax_year) {
    if (names_the_tax_year(label, tax_year)) return {BaseRule::year_folder, {label}};
    for (const auto& child : child_folders)
        if (names_the_tax_year(child, tax_year)) return {BaseRule::nested_year_folder, {label, child}};
    return {};
}

std::vector<SavedPath> saved_paths_under(const std::vector<SavedPath>& saved, std::string_view label,
                                         std::optional<int> tax_year) {
    std::vector<SavedPath> out;
    for (const auto& path : saved)
        if (!path.empty() && segment_matches(path.front(), label, tax_year)) out.push_back(path);
    return out;
}

bool already_covered(const SavedPath& saved, const std::vector<Labels>& copied_whole, std::optional<int> tax_year) {
    for (const auto& folder : copied_whole) {
        // The loose files' empty path is never coverage of anything.
        if (folder.empty() || saved.size() < folder.size()) continue;
        bool covered = true;
        for (std::size_t i = 0; i < folder.size() && covered; ++i) covered = segment_matches(saved[i], folder[i], tax_year);
        if (covered) return true;
    }
    return false;
}

}  // namespace lumenook_desktop::automation::drake::documents::transfer
