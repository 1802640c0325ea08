#pragma once
// Opening one record of a list screen for a row assignment: the row chosen by Drake's row number (or
// the new-record row) and confirmed, then the list's detail-open control pressed. A success leaves the
// chosen record's detail form open when the list has a detail-open control, else the list with the
// row selected.
//
//   auto opened = record_list::open_row_assignment(desktop, menu, host, list, assignment,
//                                                  /*identity_checked=*/true);
//   if (!opened.ok) result.add_error("Record " + id + " open failed: " + *opened.error);
//
// `identity_checked`: the caller checks the opened record's identity before writing to it. Only then
// is a row move that nothing can read back accepted; without it such a move refuses to open.
// Threading: the run's automation thread; waits on the desktop's Clock. None raises.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::automation::drake::record_list {

struct RowOpenAnswer {
    bool ok = false;
    std::optional<std::string> error{};
    MaybeElement window{};  // the opened detail (the active tax window, else the host), or the host
};

RowOpenAnswer open_row_assignment(const DrakeDesktop& desktop, const MaybeElement& menu, const MaybeElement& host,
                                  const contracts::DesktopRecordListConfig& record_list,
                                  const contracts::DesktopRowAssignment& assignment, bool identity_checked = false);

}  // namespace lumenook_desktop::automation::drake::record_list
