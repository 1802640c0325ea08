#pragma once
// The runners of the five one-shot Drake operations behind the single-operation routes: open the
// client's return, show one screen for review, print Form 1040 to PDF and upload it, write the
// reviewer's notes, and capture Form 1040 as one PNG for client creation. The first four are runs of
// their own at the back end: each asks it who the client is (the job) and posts one terminal result
// for the request's run id before it answers. The capture never talks to the back end.
//
// Each runner creates its own adapter from the registry and its own back-end client from the request,
// closes that client whatever happens, and keeps nothing between calls. The route holds the Drake
// operation around the call. A failure to post the failed terminal event of open return and print
// form, a failure to post in the empty-notes case, and any error escaping the capture other than its
// time-out are raised, so the route answers 500 (the hold released).
//
// Threading: the route's request thread drives the adapter (the server's other threads keep /status
// and /cancel answerable); the capture runs on a worker thread of its own under its 170 s budget, which
// keeps a share of the hold until it returns.
#include <memory>

#include <common/clock.hpp>
#include <common/http_client.hpp>

#include "lumenook_desktop/server/client.hpp"
#include "lumenook_desktop/server/documents_runners.hpp"
#include "lumenook_desktop/server/routes.hpp"

namespace lumenook_desktop::server::single_operations {

inline constexpr double CAPTURE_TIMEOUT_SECONDS = 170.0;
inline constexpr const char* NOTES_FORM_CODE = "NOTE";
// A setup failure naming one of these means Drake is not running (the capture only).
inline constexpr const char* NOT_RUNNING_FRAGMENTS[] = {"Could not find Drake Tax 2025 window", "Could not connect to Drake",
                                                        "does not appear to be running", "could not find Drake's main window"};

struct RunnerSeams {
    std::shared_ptr<lumenook::common::HttpClient> http;  // for the back-end clients
    std::shared_ptr<lumenook::common::Clock> clock;
    client::EnvLookup env = client::process_environment();
    double capture_timeout_seconds = CAPTURE_TIMEOUT_SECONDS;
    documents_runners::Budgets documents_budgets{};
};

// The five runners and the four documents runners.
routes::SingleOperations make_single_operations(RunnerSeams seams);

}  // namespace lumenook_desktop::server::single_operations
