#pragma once
// The firm's whole portal client list, read from Drake Portals' Client List on a freshly launched
// Drake Documents (an aged window fails silently). The Client List is closed after the read whatever
// happened, so no modal is left in front of Drake.
// Threading: blocks the calling thread (the one Drake operation's worker).
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents {

inline constexpr const char* MSG_PORTALS_SIGNED_OUT =
    "Drake Portals is signed out, so its client list is not available. Sign in inside Drake Documents and try again.";
inline constexpr const char* MSG_CLIENT_LIST_NOT_OPENED =
    "Could not open Drake's portal client list. Check that Drake Documents is showing the Drake Portals panel, then try again.";

contracts::PortalAccountsResult read_portal_accounts(const DrakeDesktop& desktop);

}  // namespace lumenook_desktop::automation::drake::documents
