#include "lumenook_desktop/server/documents_runners.hpp"

#include <stdexcept>
#include <stop_token>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::documents_runners {

namespace {
namespace timed_call = automation::drake::timed_call;
const logging::Logger log{"lumenook_desktop.server.documents_runners"};

template <class Result, class Operation>
Result run(const std::shared_ptr<lumenook::common::Clock>& clock, const std::string& platform,
           const adapters::AdapterRegistry& registry, const routes::OperationTools& tools, double budget,
           const char* timeout_message, const std::string& timeout_line, Operation operation) {
    Result failed;
    std::shared_ptr<adapters::DrakeDocumentsAdapter> adapter(
        dynamic_cast<adapters::DrakeDocumentsAdapter*>(registry.create(platform).release()));
    if (!adapter) {
        failed.message = fmt::format("Platform '{}' does not offer Drake Documents operations", platform);
        return failed;
    }
    if (const auto ready = adapter->preflight_check(); !ready.ok) {
        log.error("documents_runner: preflight failed: {}", ready.message);
        failed.message = ready.message;
        return failed;
    }
    // The worker cannot be stopped: it keeps the adapter and its share of the hold until it returns.
    auto outcome = timed_call::run<Result>(
        clock, timed_call::seconds(budget),
        [adapter, hold = tools.keep_hold ? tools.keep_hold() : nullptr, operation](std::stop_token) {
            return operation(*adapter);
        });
    if (outcome.ending == timed_call::Ending::timed_out) {
        log.error("{}", timeout_line);
        failed.message = timeout_message;
        return failed;
    }
    if (outcome.ending == timed_call::Ending::failed) throw std::runtime_error(outcome.failure);
    return std::move(*outcome.value);
}
}  // namespace

void add_documents_runners(routes::SingleOperations& ops, std::shared_ptr<lumenook::common::Clock> clock, Budgets budgets) {
    ops.documents_sync = [clock, budgets](const models::DocumentsSyncRequest& r, const adapters::AdapterRegistry& registry,
                                          const routes::OperationTools& tools) {
        return run<models::DocumentsSyncResult>(
            clock, r.platform, registry, tools, budgets.sync,
            "Drake Documents did not respond in time. It may still be busy \u2014 check for an open Drake dialog, then try again.",
            fmt::format("documents_runner: sync for {} exceeded {:.0f}s", contracts::match_key_for_log(r.match_key), budgets.sync),
            [r](adapters::DrakeDocumentsAdapter& a) { return a.sync_client(r); });
    };
    ops.documents_accounts_list = [clock, budgets](const models::DocumentsPlatformRequest& r,
                                                   const adapters::AdapterRegistry& registry, const routes::OperationTools& tools) {
        return run<models::PortalAccountsResult>(
            clock, r.platform, registry, tools, budgets.accounts,
            "Drake Documents did not produce its portal client list in time. Check for an open Drake dialog, then try again.",
            fmt::format("documents_runner: the portal account read exceeded {:.0f}s", budgets.accounts),
            [](adapters::DrakeDocumentsAdapter& a) { return a.read_portal_accounts(); });
    };
    ops.documents_close = [clock, budgets](const models::DocumentsPlatformRequest& r, const adapters::AdapterRegistry& registry,
                                           const routes::OperationTools& tools) {
        return run<models::DocumentsCloseResult>(
            clock, r.platform, registry, tools, budgets.close,
            "Drake Documents did not close in time, so nothing was created. Check for an open Drake dialog, then try again.",
            fmt::format("documents_runner: closing Drake Documents exceeded {:.0f}s", budgets.close),
            [](adapters::DrakeDocumentsAdapter& a) { return a.close_documents(); });
    };
    ops.documents_portals_sign_in = [clock, budgets](const models::DocumentsPlatformRequest& r,
                                                     const adapters::AdapterRegistry& registry,
                                                     const routes::OperationTools& tools) {
        return run<models::PortalsSignInResult>(
            clock, r.platform, registry, tools, budgets.sign_in,
            "Drake Documents did not come up in time. Open it yourself and sign in to SecureFilePro on the Client Files pane.",
            fmt::format("documents_runner: opening the Drake Portals sign-in exceeded {:.0f}s", budgets.sign_in),
            [](adapters::DrakeDocumentsAdapter& a) { return a.open_portals_sign_in(); });
    };
}

}  // namespace lumenook_desktop::server::documents_runners
