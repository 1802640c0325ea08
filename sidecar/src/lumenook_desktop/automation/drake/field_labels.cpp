#include "lumenook_desktop/automation/drake/field_labels.hpp"

#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace lumenook_desktop::automation::drake {

std::string humanise(const std::string& mapping_id) {
    static const std::map<std::string, std::string> terms{
        {"dob", "date of birth"}, {"dod", "date of death"}, {"ssn", "SSN"}, {"ein", "EIN"},
        {"itin", "ITIN"},         {"dl", "driver's license"}, {"zip", "ZIP"}, {"id", "ID"}};
    std::string spaced = mapping_id;
    for (char& c : spaced) {
        if (c == '.' || c == '_') c = ' ';
    }
    std::istringstream words(spaced);
    std::vector<std::string> out;
    for (std::string word; words >> word;) {
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto term = terms.find(word);
        out.push_back(term == terms.end() ? word : term->second);
    }
    if (out.empty()) return mapping_id;
    std::string label;
    for (const auto& w : out) label += (label.empty() ? "" : " ") + w;
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

}  // namespace lumenook_desktop::automation::drake
