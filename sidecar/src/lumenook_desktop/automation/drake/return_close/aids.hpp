#pragma once
// Return close's fixed facts: the Calculation Results interstitial, the budgets of the close and of
// clearing sub-windows, the required-fields prompt's rule and its posted Cancel, and the result record.
// Threading: constants.
#include "lumenook_desktop/adapters.hpp"

namespace lumenook_desktop::automation::drake::return_close {

using CloseReturnResult = adapters::CloseReturnResult;

inline constexpr const char* CALCULATION_RESULTS_TITLE_FRAGMENT = "Calculation Results";
inline constexpr const char* CALCULATION_RESULTS_CONTINUE_AID = "1001";
inline constexpr const char* CALCULATION_RESULTS_CONTINUE_NAME = "Continue";
inline constexpr double CALCULATION_RESULTS_GONE_TIMEOUT = 5.0;
inline constexpr double CLOSE_RETURN_POLL_TIMEOUT = 30.0;
inline constexpr double CLOSE_RETURN_POLL_INTERVAL = 0.25;
inline constexpr double UNWIND_SUBWINDOW_TIMEOUT = 30.0;
inline constexpr const char* REQUIRED_FIELDS_RULE_ID = "required_fields_efile";
inline constexpr const char* UNKNOWN_MODAL_RULE_ID = "unknown_modal";
inline constexpr int MAX_PROMPTS = 3;
inline constexpr int IDCANCEL = 2;
inline constexpr double SETTLE_S = 0.5;

inline CloseReturnResult close_success() { return CloseReturnResult{.success = true}; }
inline CloseReturnResult close_failure(std::string message) {
    return CloseReturnResult{.success = false, .error_message = std::move(message)};
}

}  // namespace lumenook_desktop::automation::drake::return_close
