#pragma once
// Fields Drake has switched off. Windows refuses input into a disabled control and UI Automation
// answers ElementNotEnabled; the passes record such a field failed with DISABLED_FIELD_ERROR, and the
// field writer pauses with the sentence built here, since retrying would only repeat the refusal.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

inline constexpr const char* DISABLED_OUTCOME = "failed";
inline constexpr const char* DISABLED_FIELD_ERROR = "Drake has this field disabled on the current screen";
inline constexpr const char* FILING_STATUS_MAPPING_ID = "taxpayer.filing_status";
inline constexpr const char* SPOUSE_MAPPING_PREFIX = "spouse.";

bool is_disabled_control_error(const WriteFailure& failure);
// "not set", "1 (Single)" … "5 (Qualifying Surviving Spouse)", else the trimmed code.
std::string _describe_status(const std::optional<std::string>& status);
// The sentence for the preparer, or nothing when no field of the pass was refused as disabled.
std::optional<std::string> explain_disabled_fields(const std::vector<FieldOutcome>& outcomes);

}  // namespace lumenook_desktop::automation::drake::fields
