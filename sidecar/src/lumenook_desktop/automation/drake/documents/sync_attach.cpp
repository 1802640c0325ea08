#include "lumenook_desktop/automation/drake/documents/sync_attach.hpp"

#include <vector>

#include <fmt/format.h>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/documents/attach/attaching.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/searching.hpp"
#include "lumenook_desktop/contracts/issues.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents {

namespace text = lumenook::common::text;

namespace {
const logging::Logger sync_attach_log{"lumenook_desktop.automation.drake.documents.sync_attach"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a trailing "<blanks>(<digits>)<blanks>" begins, or npos.
std::size_t trailing_number_start(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0 && is_blank(name[end - 1])) --end;
    if (end == 0 || name[end - 1] != ')') return std::string_view::npos;
    std::size_t digits = end - 1;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    if (digits == end - 1 || digits == 0 || name[digits - 1] != '(') return std::string_view::npos;
    std::size_t start = digits - 1;
    if (start == 0 || !is_blank(name[start - 1])) return std::string_view::npos;
    while (start > 0 && is_blank(name[start - 1])) --start;
    return start;
}

constexpr const char* MSG_LAST_FOUR_MISSING =
    "The only Drake Portals account matching {} does not carry the last 4 digits given for this client, so it was not "
    "attached \u2014 check the portal name and last 4 on the client's row, or attach it manually in Drake Documents.";

SyncAttach manual(std::string message) { return {.requires_manual_attach = true, .message = std::move(message)}; }
}  // namespace

std::string name_for_matching(std::string_view name) {
    const auto cut = trailing_number_start(name);
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    return lumenook::common::case_fold(text::trim_white_space(name));
}

SyncAttach attach_for_sync(const DrakeDesktop& desktop, const Element& window, const std::string& match_key,
                           const std::optional<std::string>& portal_name,
                           const std::optional<std::string>& portal_last_four) {
    const std::string& term = portal_name && !portal_name->empty() ? *portal_name : match_key;
    const auto target = name_for_matching(term);
    const auto search = attach::search_portal_accounts(desktop, window, target);
    if (!search) return manual(MSG_ACCOUNT_LIST_NOT_OPENED);

    std::vector<contracts::PortalAccount> matches;
    for (const auto& account : search->accounts)
        if (!target.empty() && name_for_matching(account.name) == target) matches.push_back(account);
    const auto quoted_term = contracts::quote_value(term);
    if (portal_last_four) {
        std::vector<contracts::PortalAccount> narrowed;
        for (const auto& account : matches)
            if (account.name.find(*portal_last_four) != std::string::npos) narrowed.push_back(account);
        // A lone namesake without the client's digits is not this client's account.
        if (matches.size() == 1 && narrowed.empty()) {
            sync_attach_log.info("attach_for_sync: the one name match does not carry the given last four");
            return manual(fmt::format(MSG_LAST_FOUR_MISSING, quoted_term));
        }
        // Several alike and none carrying the digits: all stay, and the answer is the ambiguous one.
        if (!narrowed.empty()) matches = std::move(narrowed);
    }
    sync_attach_log.info("attach_for_sync: {} account(s) listed, {} match(es)", search->accounts.size(), matches.size());
    if (matches.empty())
        return manual(fmt::format("No Drake Portals account found matching {}. This client may not have a portal account "
                                  "yet, or the account's name doesn't match \u2014 set the portal name on the client's "
                                  "row, or open Drake Documents and attach it manually.",
                                  quoted_term));
    if (matches.size() > 1)
        return manual(fmt::format("Found {} Drake Portals accounts matching {} \u2014 ambiguous. Set the portal name (and "
                                  "last 4) on the client's row, or attach the correct one manually in Drake Documents.",
                                  matches.size(), quoted_term));
    auto outcome = attach::attach_selected_account(desktop, window, *search, matches.front());
    SyncAttach answer{.attached = outcome.success, .message = std::move(outcome.message)};
    if (outcome.success) answer.attached_account = std::move(outcome.account);
    return answer;
}

}  // namespace lumenook_desktop::automation::drake::documents
