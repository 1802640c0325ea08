#pragma once
// Inline grids: records that are rows of a datagrid on the form (dependents). Each record is typed into
// its row's detail page by the grid-row filler, after the back end said which row is its own; the row
// is asked per record, because Drake appends its next blank row only after the previous detail was
// filled and closed. A grid that never shows up (grid data entry switched off, so the screen opened as
// a detail form) falls back to the direct detail walk with a warning.
//
// Between rows only the dialog watcher's inexpensive signal is read: saving a dependent that lacks
// e-file fields raises Drake's required-fields modal, which blocks Drake's interface thread, and a UI
// Automation scan would hang on it. A latched modal stops the loop with the result paused; the rows
// left wait for the resume.
//
// Raises: a failed resolve-rows call passes through.
// Threading: the run's automation thread; the watcher's latch is set by the watcher thread.
#include <stop_token>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

// `window` holds the grid; `list` is the screen's record list (mode `inline_grid`).
void fill_inline_grid(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                      const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                      const Element& window, std::stop_token cancel, FormResult& result, bool is_resume = false);

}  // namespace lumenook_desktop::automation::drake::placement
