#include "lumenook_desktop/automation/drake/documents/accounts/reading.hpp"

#include "lumenook_desktop/automation/drake/documents/attach/parsing.hpp"
#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::accounts {

namespace {
const logging::Logger reading_log{"lumenook_desktop.automation.drake.documents.accounts.reading"};
}  // namespace

AccountsReading read_accounts(const Element& settings_window) {
    const auto grid = find_by_aid(settings_window, ACCOUNT_GRID_AID);
    if (!grid) return {.failure = MSG_GRID_UNREADABLE};
    const auto rows = grid_rows(*grid);
    const auto row_count = static_cast<int>(rows.size());
    if (const auto items = grid_item_count(*grid);
        items && (*items < row_count || *items - row_count > MAX_ITEM_COUNT_EXCESS)) {
        reading_log.warning("read_accounts: the grid reports {} items for {} data rows \u2014 refusing the read", *items, row_count);
        return {.failure = MSG_LIST_INCOMPLETE};
    }
    AccountsReading reading;
    int skipped = 0;
    for (const auto& row : rows) {
        if (auto account = attach::parse_account_row(read_grid_cell_value(row))) {
            reading.accounts.push_back(std::move(*account));
        } else {
            ++skipped;
        }
    }
    reading_log.info("read_accounts: {} account(s) read, {} row(s) skipped", reading.accounts.size(), skipped);
    return reading;
}

}  // namespace lumenook_desktop::automation::drake::documents::accounts
