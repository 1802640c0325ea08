#pragma once
// Filling one placed record: its main-tab fields (after bringing the screen's main form tab to the
// front when the screen has sub-screens), then each in-form sub-screen tab the group carries values
// for, in the group's order. Drake saves only the tab in front when a record closes: the last
// sub-screen tab stays active and is saved by the next close.
//
// Answers true when the surrounding work must stop (a pause or a cancel); a failure is an error on
// the result and answers false, and the caller's completion test sees it.
// Threading: the run's automation thread.
#include <stop_token>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

bool fill_detail_group(const FormRunContext& context, const Element& detail_window,
                       const contracts::DesktopScreen& screen, const contracts::DesktopFieldGroup& group,
                       std::stop_token cancel, FormResult& result, const std::string& expected_signal);
bool fill_group_sub_screens(const FormRunContext& context, const Element& detail_window,
                            const contracts::DesktopScreen& screen, const contracts::DesktopFieldGroup& group,
                            std::stop_token cancel, FormResult& result);

// The screen's signal_key, else the form code.
std::string expected_signal(const contracts::DesktopScreen& screen, const std::string& form_code);

}  // namespace lumenook_desktop::automation::drake::placement
