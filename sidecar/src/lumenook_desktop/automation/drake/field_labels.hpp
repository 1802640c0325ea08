#pragma once
// The preparer's label for a mapping id, as issues and pause texts name a field.
#include <string>

namespace lumenook_desktop::automation::drake {

// "spouse.ssn" -> "Spouse SSN", "w2.employer_zip" -> "W2 employer ZIP"; the id itself when it has no
// words.
std::string humanise(const std::string& mapping_id);

}  // namespace lumenook_desktop::automation::drake
