#pragma once
// Attaching the selected client to its portal account during a sync: the account grid opened and
// filtered by the client's name (or the portal name the preparer set), the one account whose name
// matches attached, and every other outcome answered as a sentence the preparer can act on. A
// namesake's files must never land in this client's cabinet: with last four digits given, even a
// single name match must carry them.
// The caller asks `attach::is_client_connected` first (the test's signal is lost once the grid opens).
// Threading: blocks the calling thread (the one Drake operation's worker) on the desktop's Clock.
#include <optional>
#include <string>
#include <string_view>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents {

inline constexpr const char* MSG_ACCOUNT_LIST_NOT_OPENED =
    "The Drake Portals account list would not open for this client, so there was no way to attach it \u2014 open Drake "
    "Documents and attach it manually.";

struct SyncAttach {
    bool attached = false;
    // No automatic match could be made: the preparer has to attach the client in Drake Documents.
    bool requires_manual_attach = false;
    std::string message{};  // the failure sentence; the attach's own sentence on success
    std::optional<contracts::PortalAccount> attached_account{};  // on success only
};

// A name as accounts are matched by: a trailing " (1234)" (blanks, digits in parentheses, blanks)
// removed, trimmed and case-folded.
std::string name_for_matching(std::string_view name);

// Searches by `portal_name` when it is given and not empty, else by `match_key`, and attaches the one
// matching account on the grid already open.
SyncAttach attach_for_sync(const DrakeDesktop& desktop, const Element& window, const std::string& match_key,
                           const std::optional<std::string>& portal_name,
                           const std::optional<std::string>& portal_last_four);

}  // namespace lumenook_desktop::automation::drake::documents
