#include "lumenook_desktop/automation/drake/documents/attach/attaching.hpp"

#include <cstddef>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include <common/text.hpp>

#include "lumenook_desktop/automation/drake/connection/native.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/aids.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/confirming.hpp"
#include "lumenook_desktop/automation/drake/documents/attach/parsing.hpp"
#include "lumenook_desktop/automation/drake/documents/grid_select.hpp"
#include "lumenook_desktop/automation/drake/documents/poll.hpp"
#include "lumenook_desktop/automation/drake/documents/uia_helpers.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/contracts/issues.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents::attach {

namespace w = platform::win32;

namespace {
const logging::Logger attaching_log{"lumenook_desktop.automation.drake.documents.attach.attaching"};

AttachOutcome failure(std::string message) { return {.success = false, .message = std::move(message)}; }

// A lower-case failure phrase as a sentence: its first character upper-cased, a full stop added.
std::string as_sentence(const std::string& phrase) {
    std::size_t pos = 0;
    const char32_t first = lumenook::common::text::next_code_point(phrase, pos);
    std::string out;
    lumenook::common::text::append_uppercase(out, first);
    return out + phrase.substr(pos) + ".";
}

std::vector<int> positions_of(const std::vector<Element>& rows, const std::string& username) {
    std::vector<int> positions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto parsed = parse_account_row(read_grid_cell_value(rows[i]));
        if (parsed && parsed->username == username) positions.push_back(static_cast<int>(i));
    }
    return positions;
}

// Posts a click at the button's centre when it has a window of its own; otherwise, or when the post
// was not delivered, fires its default action, which returns only once its call into Drake timed out
// and blocks every UI Automation call meanwhile. Answers how long to wait for the confirmation.
double activate_change_client(const DrakeDesktop& desktop, const Element& button) {
    const auto hwnd = connection::get_hwnd(button);
    if (auto* win32 = desktop.win32(); win32 && hwnd != 0) {
        bool delivered = false;
        try {
            if (const auto client = win32->GetClientRect(hwnd)) {
                delivered = true;
                focus_free::post_click(desktop, button, client->width() / 2, client->height() / 2,
                                       [win32, &delivered](w::HWND h, w::UINT msg, w::WPARAM wparam, w::LPARAM lparam) {
                                           const bool posted = win32->PostMessageW(h, msg, wparam, lparam);
                                           delivered = delivered && posted;
                                           return posted;
                                       });
            }
        } catch (const std::exception& e) {
            attaching_log.debug("attach: posting the click raised \u2014 {}", e.what());
            delivered = false;
        }
        if (delivered) {
            attaching_log.info("attach: Change Client clicked by a posted message");
            return CONFIRMATION_WAIT_AFTER_POST_SECONDS;
        }
        attaching_log.info("attach: the posted click on Change Client was not delivered \u2014 using its default action");
    }
    focus_free::do_default_action(button);
    return CONFIRMATION_WAIT_AFTER_ACTION_SECONDS;
}
}  // namespace

AttachOutcome attach_selected_account(const DrakeDesktop& desktop, const Element& window, const AccountSearch& search,
                                      const contracts::PortalAccount& account) {
    using contracts::quote_value;
    const auto& grid = search.grid;
    const auto positions = positions_of(grid_rows(grid), account.username);
    if (positions.size() != 1)
        return failure(fmt::format("Expected exactly one row for Drake Portals account {} but the list showed {}.",
                                   quote_value(account.username), positions.size()));
    const int position = positions.front();

    if (auto phrase = select_row_run(desktop, window, grid, {position}, GRID_SUBJECT); !phrase.empty())
        return failure(as_sentence(phrase));
    if (auto phrase = verify_selection(grid, {position}, GRID_SUBJECT); !phrase.empty()) return failure(as_sentence(phrase));

    // Read by value from a fresh row list: the position alone could name a row that moved.
    const auto rows = grid_rows(grid);
    const auto selected = static_cast<std::size_t>(position) < rows.size()
                              ? parse_account_row(read_grid_cell_value(rows[static_cast<std::size_t>(position)]))
                              : std::nullopt;
    if (!selected || selected->username != account.username)
        return failure(fmt::format("The selected row reads as {}, not {} \u2014 not attaching.",
                                   selected ? quote_value(selected->name) : std::string("unreadable"), quote_value(account.name)));

    const auto change = find_live_by_aid(window, CHANGE_CLIENT_AID);
    if (!change) return failure("Could not find the SelectBTN (Change Client) button.");
    attaching_log.info("attach: row {} selected and read back; pressing Change Client", position);
    const double wait = activate_change_client(desktop, *change);

    const auto dialog = wait_for_confirmation(desktop, window, wait);
    if (!dialog)
        return failure("Expected the 'Create SFP Client' confirmation dialog but it did not appear \u2014 not attaching "
                       "without explicit confirmation.");
    const auto sentence = confirmation_sentence(*dialog);
    // An account without a name would be "found" in any sentence.
    if (account.name.empty() || sentence.find(account.name) == std::string::npos) {
        attaching_log.warning("attach: the confirmation offers another account \u2014 answering No");
        answer_no(*dialog);
        return failure(fmt::format("Drake offered to attach a different account than {} ({}) \u2014 declined.",
                                   quote_value(account.name), quote_value(sentence)));
    }
    attaching_log.info("attach: the confirmation offers the chosen account");
    if (!answer_yes(*dialog)) {
        answer_no(*dialog);
        return failure("Found the 'Create SFP Client' dialog but no 'Yes' button.");
    }
    if (poll_for(desktop, CONNECTED_WAIT_SECONDS, POLL_SECONDS, [&window] { return is_client_connected(window); }))
        return {.success = true, .message = fmt::format("Attached to Drake Portals account {}.", quote_value(account.name)),
                .account = account};
    attaching_log.warning("attach: confirmed, but the client did not show as connected within {}s", CONNECTED_WAIT_SECONDS);
    return {.success = false,
            .message = "Confirmed the attach dialog but could not verify the client shows as connected afterward.",
            .account = account};
}

}  // namespace lumenook_desktop::automation::drake::documents::attach
