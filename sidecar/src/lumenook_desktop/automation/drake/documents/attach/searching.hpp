#pragma once
// The connection test of the selected client and the portal account grid of the attach panel:
// opening it from the not-found panel, filtering it, and reading its accounts. The grid travels with
// its accounts (`AccountSearch`) so that the attach works on the grid already open: opening it costs
// more than any other step of the attach.
// Threading: blocks the calling thread (the one Drake operation's worker) within the waits of
// attach/aids, read from the desktop's Clock.
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

struct AccountSearch {
    Element grid{};                                    // the open, possibly filtered grid
    std::vector<contracts::PortalAccount> accounts{};  // what it listed, in grid order
};

// Whether the selected client already has a portal account: no copy of the not-found panel's Search
// button reports a clickable point (a panel lying under the files view reports none, and aged windows
// hold leaked copies of it). Ask it before the account grid is opened: once the grid is open every
// client reads as not connected.
bool is_client_connected(const Element& window);
// The account grid, opened by the Search button's default action (else the second opener's) and
// usable within GRID_WAIT_SECONDS: its panel exists and its rendered grid lists at least one row.
MaybeElement open_account_grid(const DrakeDesktop& desktop, const Element& window);
// The grid looked up afresh after `term` was written into the filter box and the grid refilled;
// nothing when the box is absent or refused the text. The filter matches every column by substring,
// so it only narrows the list.
MaybeElement filter_accounts(const DrakeDesktop& desktop, const Element& window, const std::string& term);
// The grid opened, filtered by `term` when given, and its accounts; nothing when it never opened.
std::optional<AccountSearch> search_portal_accounts(const DrakeDesktop& desktop, const Element& window,
                                                    const std::optional<std::string>& term);
// The accounts of the grid's data rows in order; rows that do not parse are skipped.
std::vector<contracts::PortalAccount> read_listed_accounts(const Element& grid);

}  // namespace lumenook_desktop::automation::drake::documents::attach
