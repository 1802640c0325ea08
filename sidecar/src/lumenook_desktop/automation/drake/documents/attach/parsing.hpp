#pragma once
// One row of a portal account grid. Both account grids ("dgvClientList" in the Client List window
// and in the attach panel) hand a row over as its legacy accessible Value, the cells joined by ";":
// name, username, folder size in KB, e-mail, accessed, user access ids.
#include <optional>
#include <string_view>

#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

// The account, or nothing when the row has fewer than five fields. Fields are taken as they stand;
// a folder size that is not a whole number reads as 0; accessed is "true" in any case.
std::optional<contracts::PortalAccount> parse_account_row(std::string_view value);

}  // namespace lumenook_desktop::automation::drake::documents::attach
