#include "lumenook_desktop/automation/drake/documents/roster_read.hpp"

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/documents/accounts/opening.hpp"
#include "lumenook_desktop/automation/drake/documents/accounts/reading.hpp"
#include "lumenook_desktop/automation/drake/documents/connection.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/cabinet.hpp"

namespace lumenook_desktop::automation::drake::documents {

contracts::PortalAccountsResult read_portal_accounts(const DrakeDesktop& desktop) {
    contracts::PortalAccountsResult result;
    const auto opened = restart_drake_documents(desktop);
    if (!opened.ok) {
        result.message = opened.error;
        return result;
    }
    const auto& window = *opened.window;
    result.cabinet_mismatch = roster::dismiss_cabinet_mismatch(desktop, window, roster::NOTICE_AFTER_LAUNCH_SECONDS);
    const auto cabinet = roster::read_cabinet(window);
    result.cabinet = roster::cabinet_name(cabinet.cabinet);
    result.archive_root = cabinet.archive_root;

    const auto list = accounts::open_account_list(desktop, window);
    if (!list) {
        // Diagnosed after the failure: the sign-in test is not asked first.
        result.portals_signed_out = portals_login_prompt_visible(window);
        result.message = result.portals_signed_out ? MSG_PORTALS_SIGNED_OUT : MSG_CLIENT_LIST_NOT_OPENED;
        return result;
    }
    auto reading = accounts::read_accounts(*list);
    accounts::close_account_list(desktop, *list);
    if (!reading.failure.empty()) {
        result.message = std::move(reading.failure);
        return result;
    }
    result.success = true;
    result.message = fmt::format("Read {} portal client(s).", reading.accounts.size());
    result.accounts = std::move(reading.accounts);
    return result;
}

}  // namespace lumenook_desktop::automation::drake::documents
