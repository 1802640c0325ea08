#pragma once
// One payload row of a Drake grid entered on its detail page. Drake's grid cells carry the detail
// page's AutomationIds, but only the detail page holds every field of a record (a dependent's
// relationship, months in the home, date of birth): typed into the cells they are lost, Drake refuses
// the record at e-file and no second row ever appears. So the row's detail page is opened (Item
// Detail, else a double click on the row), proved to be the record asked for, written field by field
// (every write under the field writer's timed call and stall handler), its sub-screen tabs walked on
// the same open page, and the whole record saved back to the grid by one ESC, after which Drake adds
// a new blank row.
//
//   grid::GridRowRequest request{.fields = fields, .sub_screen_fields = {{"dep_care", care}},
//                                .sub_screen_tab_aids = {{"dep_care", "TAB_DEP_2"}}, .menu = menu};
//   const auto counts = grid::fill_grid_row(desktop, grid_window, row_index, request);
//   // counts.errors names what went wrong; completeness is the caller's rule (grid_row_is_complete)
//
// Mouse gestures are posted to Drake's host window at the element's centre; a real click happens
// only where the click guard proves Drake's window is on top. Nothing here takes the foreground.
// Threading: the run's automation thread; waits on the desktop's Clock.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/fields/batch.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::grid {

// Given the opened detail page; false when the page is not the record asked for (the caller owns the
// reason and the message).
using IdentityCheck = std::function<bool(const Element& detail_page)>;

struct GridRowRequest {
    std::vector<contracts::ExecutableField> fields{};  // the main tab's, in order
    // AutomationId of the grid; the usual grid ids when not given.
    std::optional<std::string> grid_aid{};
    // Drake's menu window, through which the active form is found again after each gesture; the
    // given grid window serves when absent.
    MaybeElement menu{};
    IdentityCheck identity_check{};
    // Fields of the page's sub-screen tabs by sub-screen key, written in this order after the main
    // tab's, and each key's tab AutomationId.
    std::vector<std::pair<std::string, std::vector<contracts::ExecutableField>>> sub_screen_fields{};
    std::map<std::string, std::string> sub_screen_tab_aids{};
    // The field writer's stall handler and write-start hook (its budget stays the writer's own).
    fields::PassCallbacks callbacks{};
};

// Written, skipped and failed field counts and the error texts.
struct GridRowCounts {
    int written = 0;
    int skipped = 0;
    int failed = 0;
    std::vector<std::string> errors{};
    friend bool operator==(const GridRowCounts&, const GridRowCounts&) = default;
};

// Enters `request` as the grid's zero-based row `row_index`. A detail page that did not open counts
// every field failed with "Dependents: could not open detail page for row {row_index}"; a page the
// identity check rejects is closed again with nothing written or counted; a save that did not bring
// the grid back adds the "did not save" error.
GridRowCounts fill_grid_row(const DrakeDesktopPtr& desktop, const Element& grid_window, int row_index,
                            const GridRowRequest& request);

}  // namespace lumenook_desktop::automation::drake::grid
