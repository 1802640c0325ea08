#pragma once
// Reading the firm's portal accounts from the Client List settings window. Every lookup is rooted at
// that window: rooted at Drake Documents, "dgvClientList" is the attach panel's grid, a plausible
// list of the wrong thing.
// Threading: the calling thread (the one Drake operation's worker).
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/documents/attach/aids.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents::accounts {

inline constexpr const char* ACCOUNT_GRID_AID = attach::ACCOUNT_GRID_AID;  // the same id as the attach grid
// A header row and two scroll bars: what the grid's item count may exceed its data rows by.
inline constexpr int MAX_ITEM_COUNT_EXCESS = 3;

inline constexpr const char* MSG_GRID_UNREADABLE = "Drake's portal Client List opened but its client grid could not be read.";
inline constexpr const char* MSG_LIST_INCOMPLETE =
    "Drake's portal Client List did not hand over every row, so the list would have been incomplete. Close it and try again.";

struct AccountsReading {
    std::vector<contracts::PortalAccount> accounts{};  // in grid order
    std::string failure{};                             // empty when the read is whole
};

// The accounts of the settings window's grid. A grid whose own item count is below its data rows,
// or more than three above them, is refused: a short list reported as whole is how a client goes
// missing unseen. Rows that do not parse are skipped and counted in the log.
AccountsReading read_accounts(const Element& settings_window);

}  // namespace lumenook_desktop::automation::drake::documents::accounts
