#include "lumenook_desktop/automation/drake/documents/adapter.hpp"

#include <functional>
#include <optional>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/documents/attach/searching.hpp"
#include "lumenook_desktop/automation/drake/documents/connection.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/cabinet.hpp"
#include "lumenook_desktop/automation/drake/documents/roster/selection.hpp"
#include "lumenook_desktop/automation/drake/documents/roster_read.hpp"
#include "lumenook_desktop/automation/drake/documents/sync_attach.hpp"
#include "lumenook_desktop/automation/drake/documents/sync_result.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/navigate.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/paths.hpp"
#include "lumenook_desktop/automation/drake/documents/transfer/walk.hpp"
#include "lumenook_desktop/automation/drake/preflight.hpp"
#include "lumenook_desktop/automation/drake/session.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::documents {

namespace {
const logging::Logger adapter_log{"lumenook_desktop.automation.drake.documents.adapter"};

constexpr const char* MSG_SIGNED_OUT =
    "Not signed in to Drake Portals. Sign in to SecureFilePro in Drake Documents (the Login box on the Client Files "
    "pane), then try importing again.";

// The selected client's portal files into its Client Files folder.
contracts::DocumentsSyncResult sync_selected(const DrakeDesktop& desktop, platform::fs::Api* fs, const Element& window,
                                             const contracts::DocumentsSyncRequest& request,
                                             const std::function<std::string()>& reselect) {
    contracts::DocumentsSyncResult result;
    // A client whose pane lists files is linked to its portal account already; the connection test
    // runs only otherwise, and before the account grid opens (which destroys its signal).
    std::optional<contracts::PortalAccount> attached;
    if (transfer::read_pane_paths(window).empty() && !attach::is_client_connected(window)) {
        auto attaching = attach_for_sync(desktop, window, request.match_key, request.portal_name, request.portal_last_four);
        if (!attaching.attached) {
            result.requires_manual_attach = attaching.requires_manual_attach;
            result.message = std::move(attaching.message);
            return result;
        }
        attached = std::move(attaching.attached_account);
    }
    if (const auto failure = transfer::open_documents_to_preparer(desktop, window); !failure.empty()) {
        result.attached_account = attached;
        // Asked only now, to explain the failure; it never gates the sync.
        if (portals_login_prompt_visible(window)) {
            result.portals_signed_out = true;
            result.message = MSG_SIGNED_OUT;
        } else {
            result.message = fmt::format("Could not open this client's documents — {}.", failure);
        }
        return result;
    }
    const auto snapshot = transfer::read_all_file_paths(window);
    std::optional<int> tax_year;
    if (request.tax_year) tax_year = static_cast<int>(*request.tax_year);
    const auto walk = transfer::walk_and_copy(
        desktop, fs, window,
        {.snapshot = snapshot, .tax_year = tax_year, .saved_paths = request.extra_folder_paths, .reselect = reselect});
    auto paths = walk.landed_paths;
    if (paths.empty()) paths = transfer::read_new_file_paths(window, snapshot);
    // An already synced client still yields an importable set.
    if (paths.empty()) paths.assign(snapshot.begin(), snapshot.end());
    adapter_log.info("sync_client: {} copied, {} already present, {} folder(s) read", walk.copied, walk.skipped_already_present,
                     walk.folders.size());
    return sync_result::build(walk, std::move(paths), attached);
}
}  // namespace

DrakeDocumentsAdapter::DrakeDocumentsAdapter(DrakeDesktopPtr desktop, platform::fs::ApiPtr fs)
    : desktop_(std::move(desktop)), fs_(std::move(fs)) {}

adapters::CheckResult DrakeDocumentsAdapter::preflight_check() {
    if (!desktop_->has_win32()) return {false, MSG_NOT_WINDOWS};
    if (!desktop_->has_uia()) return {false, MSG_COM_BINDING_UNAVAILABLE};
    return {true, ""};
}

contracts::PortalAccountsResult DrakeDocumentsAdapter::read_portal_accounts() {
    return documents::read_portal_accounts(*desktop_);
}

contracts::DocumentsCloseResult DrakeDocumentsAdapter::close_documents() {
    const auto running = connect_to_drake_documents(*desktop_, QUICK_CONNECT_SECONDS);
    if (!running.ok) return {.success = true, .was_open = false, .message = "Drake Documents was not open."};
    if (!close_drake_documents(*desktop_, *running.window))
        return {.success = false, .was_open = true,
                .message = "Drake Documents would not close, so nothing was created. Close it yourself and try again."};
    return {.success = true, .was_open = true, .message = "Drake Documents closed."};
}

contracts::PortalsSignInResult DrakeDocumentsAdapter::open_portals_sign_in() {
    const auto opened = ensure_drake_documents_open(*desktop_);
    if (!opened.ok)
        return {.success = false, .sign_in_visible = false,
                .message = opened.error.empty() ? "Drake Documents could not be opened." : opened.error};
    const auto prompt = read_login_prompt(*opened.window);
    if (!prompt) return {.success = true, .sign_in_visible = false, .message = "Drake Documents is open. Sign in on the Client Files pane."};
    if (*prompt) return {.success = true, .sign_in_visible = true, .message = "Drake Documents is open on the SecureFilePro sign-in."};
    return {.success = true, .sign_in_visible = false, .message = "Drake Documents is open, and Drake Portals is already signed in."};
}

contracts::DocumentsSyncResult DrakeDocumentsAdapter::sync_client(const contracts::DocumentsSyncRequest& request) {
    contracts::DocumentsSyncResult result;
    const auto opened = request.restart_documents ? restart_drake_documents(*desktop_) : ensure_drake_documents_open(*desktop_);
    if (!opened.ok) {
        result.message = opened.error;
        return result;
    }
    const auto& window = *opened.window;
    result.cabinet_mismatch = roster::dismiss_cabinet_mismatch(
        *desktop_, window, request.restart_documents ? roster::NOTICE_AFTER_LAUNCH_SECONDS : 0.0);
    const auto selection = roster::select_for_sync(*desktop_, window, request.match_key, request.archive_path);
    result.cabinet = roster::cabinet_name(selection.cabinet);
    if (!selection.failure.empty()) {
        result.message = fmt::format("Could not select {} \u2014 {}.", request.match_key, selection.failure);
        return result;
    }
    adapter_log.info("sync_client: destination selected in {}", roster::cabinet_label(selection.cabinet));
    auto synced = sync_selected(*desktop_, fs_.get(), window, request, selection.refresh);
    synced.cabinet = result.cabinet;
    synced.cabinet_mismatch = result.cabinet_mismatch;
    return synced;
}

adapters::AdapterFactory drake_documents_factory(DrakeDesktopPtr desktop, platform::fs::ApiPtr fs) {
    return [desktop = std::move(desktop), fs = std::move(fs)]() -> std::unique_ptr<adapters::PlatformAdapter> {
        return std::make_unique<DrakeDocumentsAdapter>(desktop, fs);
    };
}

}  // namespace lumenook_desktop::automation::drake::documents
