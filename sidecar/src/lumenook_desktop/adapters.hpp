#pragma once
// The platform adapters the sidecar drives Drake through, and the registry that names them. A route
// creates a fresh adapter of the named kind for each request (a run keeps one for its length); an
// adapter keeps nothing between requests. The Drake layer implements these interfaces.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumenook_desktop/adapters/drake_run.hpp"
#include "lumenook_desktop/server/models.hpp"
#include "lumenook_desktop/server/models_documents.hpp"

namespace lumenook_desktop::adapters {

namespace models = server::models;

// (usable, message): what an adapter says of itself before it touches Drake.
struct CheckResult {
    bool ok = false;
    std::string message;
};

class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;
    // Whether this process can drive the platform at all; looks for no window and changes nothing.
    virtual CheckResult preflight_check() = 0;
};

// Drake Tax 2025, registered as "drake_desktop". These are the operations the routes and the status
// view use; a fill run's operations are those of DrakeRunOperations.
class DrakeDesktopAdapter : public PlatformAdapter, public DrakeRunOperations {
public:
    // Read-only readiness check; presses nothing; may outlast the caller's budget.
    virtual models::PreflightResponse check_ready() = 0;
    // Drake's main window geometry from the cached native handle, or empty before a handle is known.
    virtual std::optional<models::DrakeWindowState> window_state() = 0;
    // The blocking dialog visible in Drake now (a live look, never an earlier watcher signal).
    virtual std::optional<models::BlockingDialogPayload> has_blocking_dialog() = 0;
    // True while a field write that ran past its budget is still unwinding on its thread.
    virtual bool has_pending_field_write() = 0;
    // Brings Drake's main window to the front; a refusal by Windows is ignored.
    virtual void restore_focus() = 0;
};

// Drake Documents, registered as "drake_documents". Each operation blocks the calling thread for as
// long as it drives Drake Documents.
class DrakeDocumentsAdapter : public PlatformAdapter {
public:
    virtual models::PortalAccountsResult read_portal_accounts() = 0;
    virtual models::DocumentsCloseResult close_documents() = 0;
    virtual models::PortalsSignInResult open_portals_sign_in() = 0;
    virtual models::DocumentsSyncResult sync_client(const models::DocumentsSyncRequest& request) = 0;
};

inline constexpr std::string_view DRAKE_DESKTOP = "drake_desktop";
inline constexpr std::string_view DRAKE_DOCUMENTS = "drake_documents";

using AdapterFactory = std::function<std::unique_ptr<PlatformAdapter>()>;

// Ordered map from platform name to the kind of adapter serving it. Nothing registers adapters after
// start. A factory may be empty in a build that has no implementation of that platform.
class AdapterRegistry {
public:
    AdapterRegistry(AdapterFactory drake_desktop, AdapterFactory drake_documents);

    bool contains(std::string_view platform) const;
    // A fresh adapter for the platform, or null when the platform is unknown or has no implementation.
    std::unique_ptr<PlatformAdapter> create(std::string_view platform) const;
    // SUPPORTED_ADAPTERS: the platform names in registry order.
    std::vector<std::string> names() const;

private:
    std::vector<std::pair<std::string, AdapterFactory>> entries_;
};

}  // namespace lumenook_desktop::adapters
