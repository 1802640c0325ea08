#pragma once
// Which portal folders the preparer means for the run's tax year: pure rules over labels already
// read. Strict on purpose, and no more than two levels down: the firm's saved folder paths reach
// what the rules do not describe. The tax year always comes from the caller.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenook_desktop::automation::drake::documents::transfer {

inline constexpr const char* YEAR_SEGMENT = "{year}";
using Labels = std::vector<std::string>;
using SavedPath = std::vector<std::string>;

// The one year a folder name names: four digits within 1900 to 2099, or two digits as 20xx within 10
// years of the tax year; nothing with no such run of digits or with two or more.
std::optional<int> parse_folder_year(std::string_view label, std::optional<int> tax_year);
bool names_the_tax_year(std::string_view label, std::optional<int> tax_year);
// A saved segment that is exactly one of the tax year's two forms ("2025", "25").
bool matches_year(std::string_view segment, std::optional<int> tax_year);
bool segment_matches(std::string_view segment, std::string_view label, std::optional<int> tax_year);

enum class BaseRule { none, year_folder, nested_year_folder };
struct BaseClassification {
    BaseRule rule = BaseRule::none;
    Labels path{};  // (label) or (label, child)
};
BaseClassification classify_base_folder(const std::string& label, const Labels& child_folders, std::optional<int> tax_year);
// The non-empty saved paths whose first segment matches the base folder's label.
std::vector<SavedPath> saved_paths_under(const std::vector<SavedPath>& saved, std::string_view label,
                                         std::optional<int> tax_year);
// Whether a folder copied whole (by its labels on screen) lies at or above where the saved path leads.
bool already_covered(const SavedPath& saved, const std::vector<Labels>& copied_whole, std::optional<int> tax_year);

}  // namespace lumenook_desktop::automation::drake::documents::transfer
