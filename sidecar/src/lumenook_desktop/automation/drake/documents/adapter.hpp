#pragma once
// Drake Documents 2025 as the sidecar's "drake_documents" platform: the portal account list, closing
// the program for the host, bringing up the portal sign-in, and one client's portal-file sync. Built
// per request; keeps nothing between calls (every operation finds the window afresh). Each operation
// blocks the calling thread while it drives Drake Documents and answers every expected failure as a
// result with `success` false and a message.
//
// Ownership: holds the process's desktop (shared) and the file-system seam, so a worker abandoned by
// a runner's time-out keeps what it touches alive.
#include <memory>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "platform/fs.hpp"

namespace lumenook_desktop::automation::drake::documents {

class DrakeDocumentsAdapter final : public adapters::DrakeDocumentsAdapter {
public:
    DrakeDocumentsAdapter(DrakeDesktopPtr desktop, platform::fs::ApiPtr fs);

    adapters::CheckResult preflight_check() override;
    contracts::PortalAccountsResult read_portal_accounts() override;
    contracts::DocumentsCloseResult close_documents() override;
    contracts::PortalsSignInResult open_portals_sign_in() override;
    contracts::DocumentsSyncResult sync_client(const contracts::DocumentsSyncRequest& request) override;

private:
    DrakeDesktopPtr desktop_;
    platform::fs::ApiPtr fs_;
};

adapters::AdapterFactory drake_documents_factory(DrakeDesktopPtr desktop, platform::fs::ApiPtr fs);

}  // namespace lumenook_desktop::automation::drake::documents
