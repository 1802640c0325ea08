#pragma once
// A live Drake list grid turned into the rows the back end's row matcher is shown. Drake's grids
// virtualise: only rendered rows exist for UI Automation, so a long grid is scrolled into existence
// page by page, rows keyed by Drake's own row number so that pages merge safely, and a read short of
// the count Drake reports is refused (a partial grid would read existing records as missing). Only
// the columns a matching rule consults are read.
// Threading: the run's automation thread; cursor settles wait on the desktop's Clock.
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"
#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::automation::drake::record_list {

inline constexpr int _MAX_GRID_PAGES = 400;

class GridSnapshotIncomplete : public std::runtime_error {
public:
    GridSnapshotIncomplete(int total, int realized);
};

// Every column without a record list; else the gutter and the columns its matching rules read.
std::optional<std::set<std::int64_t>> columns_worth_reading(const contracts::DesktopRecordListConfig* list);

// The rows ordered by row number; raises GridSnapshotIncomplete.
std::vector<contracts::DesktopGridRow> read_grid_snapshot(const DrakeDesktop& desktop, const Element& grid,
                                                          const contracts::DesktopRecordListConfig* list = nullptr);

// The last read, answered again while Drake reports the same row total (one indicator read).
// Anything that may move a row (a create, a refused record, a failed open) calls `invalidate`.
class ReusableGridSnapshot {
public:
    std::vector<contracts::DesktopGridRow> rows(const DrakeDesktop& desktop, const Element& grid,
                                                const contracts::DesktopRecordListConfig* list = nullptr);
    void invalidate() { rows_.reset(); total_.reset(); }

private:
    std::optional<std::vector<contracts::DesktopGridRow>> rows_{};
    std::optional<int> total_{};
};

}  // namespace lumenook_desktop::automation::drake::record_list
