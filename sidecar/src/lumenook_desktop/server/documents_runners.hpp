#pragma once
// The runners of the four Drake Documents routes: each creates the request's adapter, asks its
// preflight, and runs the one adapter operation on a worker thread under the route's budget. A
// budget that runs out answers a failed result with the route's time-out sentence; the worker runs
// on holding a share of the Drake hold (and the adapter, and what the adapter holds) until it
// returns, so nothing else drives Drake meanwhile.
#include <memory>

#include <common/clock.hpp>

#include "lumenook_desktop/server/routes.hpp"

namespace lumenook_desktop::server::documents_runners {

inline constexpr double SYNC_TIMEOUT_SECONDS = 285.0;
inline constexpr double ACCOUNTS_TIMEOUT_SECONDS = 90.0;
inline constexpr double CLOSE_TIMEOUT_SECONDS = 30.0;
inline constexpr double SIGN_IN_TIMEOUT_SECONDS = 45.0;

struct Budgets {
    double sync = SYNC_TIMEOUT_SECONDS;
    double accounts = ACCOUNTS_TIMEOUT_SECONDS;
    double close = CLOSE_TIMEOUT_SECONDS;
    double sign_in = SIGN_IN_TIMEOUT_SECONDS;
};

// Fills the four documents runners of `ops`.
void add_documents_runners(routes::SingleOperations& ops, std::shared_ptr<lumenook::common::Clock> clock, Budgets budgets = {});

}  // namespace lumenook_desktop::server::documents_runners
