#include "lumenook_desktop/automation/drake/documents/attach/searching.hpp"

#include "lumenook_desktop/automation/drake/documents/attach/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/parsing.hpp"
#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/poll.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

namespace {
const logging::Logger searching_log{"lumenook_desktop.automation.drake.documents.attach.searching"};

// The rendered grid once its panel exists and it lists a row; nothing before.
MaybeElement usable_grid(const Element& window) {
    if (find_all_by_aid(window, GRID_PANEL_AID, 1).empty()) return std::nullopt;
    auto grid = find_live_by_aid(window, ACCOUNT_GRID_AID);
    if (!grid || grid_rows(*grid).empty()) return std::nullopt;
    return grid;
}
}  // namespace

bool is_client_connected(const Element& window) {
    for (const auto& copy : find_all_by_aid(window, SEARCH_BUTTON_AID))
        if (has_clickable_point(copy)) return false;
    return true;
}

MaybeElement open_account_grid(const DrakeDesktop& desktop, const Element& window) {
    // Nothing else is looked up first: the grid, its panel and Change Client exist only once this
    // fires, and every absent lookup costs about a second.
    auto opener = find_live_by_aid(window, SEARCH_BUTTON_AID);
    if (!opener) opener = find_live_by_aid(window, CHANGE_OPENER_AID);
    if (!opener) {
        searching_log.info("open_account_grid: neither {} nor {} is there", SEARCH_BUTTON_AID, CHANGE_OPENER_AID);
        return std::nullopt;
    }
    // Not a coordinate click: the buttons move as the window ages.
    focus_free::do_default_action(*opener);
    auto grid = poll_for(desktop, GRID_WAIT_SECONDS, POLL_SECONDS, [&window] { return usable_grid(window); });
    if (!grid) searching_log.info("open_account_grid: the account grid was not usable within {}s", GRID_WAIT_SECONDS);
    return grid;
}

MaybeElement filter_accounts(const DrakeDesktop& desktop, const Element& window, const std::string& term) {
    const auto box = find_live_by_aid(window, FILTER_BOX_AID);
    if (!box) {
        searching_log.info("filter_accounts: no {}", FILTER_BOX_AID);
        return std::nullopt;
    }
    if (!focus_free::set_value_in_place(*box, term)) {
        searching_log.info("filter_accounts: the filter box refused the term");
        return std::nullopt;
    }
    // The grid refills by itself; no Enter is needed.
    desktop.clock()->sleep_for(timed_call::seconds(FILTER_PAUSE_SECONDS));
    return find_live_by_aid(window, ACCOUNT_GRID_AID);
}

std::vector<contracts::PortalAccount> read_listed_accounts(const Element& grid) {
    std::vector<contracts::PortalAccount> accounts;
    for (const auto& row : grid_rows(grid))
        if (auto account = parse_account_row(read_grid_cell_value(row))) accounts.push_back(std::move(*account));
    return accounts;
}

std::optional<AccountSearch> search_portal_accounts(const DrakeDesktop& desktop, const Element& window,
                                                    const std::optional<std::string>& term) {
    auto grid = open_account_grid(desktop, window);
    if (!grid) return std::nullopt;
    if (term) {
        if (auto filtered = filter_accounts(desktop, window, *term)) grid = std::move(filtered);
    }
    AccountSearch search{.grid = std::move(*grid)};
    search.accounts = read_listed_accounts(search.grid);
    searching_log.info("search_portal_accounts: {} account(s) listed", search.accounts.size());
    return search;
}

}  // namespace lumenook_desktop::automation::drake::documents::attach
