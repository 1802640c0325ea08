#pragma once
// Picker-only screens: with Drake's grid data entry switched off, a grid screen that holds records
// opens as the Existing Forms List, and that window is the sole way in (cancelling it leaves nothing
// open). The picker's first row is opened and the records are filled through the direct detail walk,
// which identifies each page by its identity fields; the picker's own grid is another control with
// other columns than the screen's configured grid, so nothing is matched in it.
// Threading: the run's automation thread.
#include <stop_token>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

inline constexpr int FIRST_ROW_INDEX = 0;

void fill_records_through_picker(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                 const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                                 const Element& picker, std::stop_token cancel, FormResult& result,
                                 bool is_resume = false);

}  // namespace lumenook_desktop::automation::drake::placement
