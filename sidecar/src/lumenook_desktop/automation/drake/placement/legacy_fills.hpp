#pragma once
// The fills that choose no record, for a form whose screen has no record list (or whose payload has no
// group for one): the screen's top-level fields written where the screen opened, the older `instances`
// walked one next-instance press at a time, and the `rows` of a screen marked as a grid entered row by
// row through their detail pages.
//
// Without a record list nobody can say whose record a grid row holds, and no identity check follows the
// row's opening, so the bare grid writes only rows whose data cells are all blank (read once, before
// any row is written); a populated row is left untouched with the non-retryable error "Grid row {n}
// already holds a record; without a record list its owner cannot be checked — not written", and a grid
// that cannot be read whole writes no row.
//
// Threading: the run's automation thread; waits on the desktop's Clock. Nothing raises.
#include <stop_token>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

// Fills and records on `result`; stops at a pause (the result says so) or a cancel.
void fill_without_a_record_list(const DrakeDesktopPtr& desktop, const FormRunContext& context,
                                const contracts::DesktopFormResponse& form, const contracts::DesktopScreen& screen,
                                const Element& detail_window, const std::vector<contracts::ExecutableField>& fields,
                                std::stop_token cancel, FormResult& result);

}  // namespace lumenook_desktop::automation::drake::placement
