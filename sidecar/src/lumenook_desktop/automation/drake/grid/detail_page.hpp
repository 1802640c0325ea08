#pragma once
// Writing one record on an open detail page, field by field in order. Every write runs under the
// field writer's timed call and stall handler (a write blocked behind a Drake modal is abandoned and
// settled by the handler); text boxes are written with the verifying edit writer only when the skip
// rule says so (a preparer's own entry stays), other controls with their one non-edit write. Values
// are never logged, only mapping ids and AutomationIds.
// Threading: the run's automation thread; each write on its own timed thread. None raises, except
// `StaleMenuError` from a write that finds its control gone (for the whole-form relink).
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/batch.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::grid {

// Written, skipped and failed field counts and the error texts.
struct GridRowCounts {
    int written = 0;
    int skipped = 0;
    int failed = 0;
    std::vector<std::string> errors{};
    GridRowCounts& operator+=(const GridRowCounts& more);
    friend bool operator==(const GridRowCounts&, const GridRowCounts&) = default;
};

// Errors: "Cell not found: {auto_id}" for a missing required control, "Cell write error {auto_id}:
// {reason}" for a write that failed or did not commit. A pause the callbacks report stops the page.
GridRowCounts _write_detail_fields(const DrakeDesktop& desktop, const Element& page,
                                   const std::vector<contracts::ExecutableField>& fields,
                                   const fields::PassCallbacks& callbacks = {});

}  // namespace lumenook_desktop::automation::drake::grid
