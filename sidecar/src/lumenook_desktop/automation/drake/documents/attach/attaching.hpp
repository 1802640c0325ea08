#pragma once
// Attaching the selected local client to one portal account on the account grid already open.
// Nothing is committed unproven: the chosen account's row is found by its username, selected by
// keyboard and read back, read again by value, and Drake's own confirmation must name the account
// before it is answered Yes; a connection must then show. The grid highlights row 0 before any
// keystroke and a filter change puts the highlight back there, so attaching the highlighted row is
// the likely mistake these checks stop. Every gesture names a control: no pointer movement and no
// accelerator key (Alt+C belongs to three buttons at once). On every failure after the confirmation
// appeared and before Yes, the confirmation has been answered No.
// Threading: blocks the calling thread (the one Drake operation's worker) within the waits of
// attach/aids, read from the desktop's Clock.
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/searching.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/documents.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

struct AttachOutcome {
    bool success = false;
    std::string message{};  // one sentence
    // Present on success, and when the confirmation was answered Yes but the connection never showed.
    std::optional<contracts::PortalAccount> account{};
};

AttachOutcome attach_selected_account(const DrakeDesktop& desktop, const Element& window, const AccountSearch& search,
                                      const contracts::PortalAccount& account);

}  // namespace lumenook_desktop::automation::drake::documents::attach
