#pragma once
// The entry of placement. Once a screen is up, the fill pass hands each form here, and the strategy is
// chosen from what Drake actually shows, not from configuration alone: a screen configured as a grid
// opens as a detail form when the preparer switched grid data entry off, and its records must still be
// entered. The strategies: inline grid rows, the planned record list (a picker on screen, or the
// configured grid), the direct detail walk, a single-group fill, and the fills without a record list.
//
//   placement::execute_detail_form(context, response, response.screen, landed,
//                                  contracts::effective_record_list(response.screen), top_level, cancel, result);
//
// Placement reaches the adapter only through the form run context. Everything that goes wrong is an
// error or a warning on the result; bad input opens nothing.
// Raises: a failed resolve-rows call passes through (the run ends failed); nothing is guessed.
// Threading: the run's automation thread.
#include <optional>
#include <stop_token>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/surface/aids.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

// A detail surface: its tax screen, else its host, is the detail window. `list` is the screen's
// effective record list, or nothing.
void execute_detail_form(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                         const contracts::DesktopScreen& screen, const surface::DrakeSurface& landed,
                         const std::optional<contracts::DesktopRecordListConfig>& list,
                         const std::vector<contracts::ExecutableField>& top_level_fields, std::stop_token cancel,
                         FormResult& result, bool is_resume = false, bool allow_create_records = true);

// A picker or grid-list surface of an `existing_forms` or `grid_detail` screen; `list_host` is the
// window the list is searched in. `from_list_surface` is accepted for the callers' sake and not read.
void execute_record_list_form(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                              const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                              const Element& list_host, const std::vector<contracts::ExecutableField>& top_level_fields,
                              std::stop_token cancel, FormResult& result, bool from_list_surface = true,
                              bool allow_create_records = true);

}  // namespace lumenook_desktop::automation::drake::placement
