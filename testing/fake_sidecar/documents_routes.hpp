#pragma once
// The fake sidecar's Drake Documents routes: /documents/sync, /documents/accounts/list, /documents/close
// and /documents/portals/sign-in, with the sidecar's request checks (bearer token before, 422 for a
// body without its required fields or for another platform, 409 while a run holds Drake) and a
// plausible result of each, written in snake_case with every field. Their status, body and delay are
// scripted, and their bodies logged, through the program's /__fake routes like every route's.
//
// A client's portal account is scripted through POST /__fake/portal-files {"match_key": "DOE, JANE
// (1234)", "folder": "<the client's folder>", "files": {"<name>": "<content>", ...}}: from then on a
// sync of that match key writes those files into the folder (made when missing) and answers them as
// copied; a sync of any other match key answers the plain result without touching a disk.
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace lumenook::testing::fake_sidecar {

// A route's own answer to a request body that is not scripted (null when the body is not JSON).
using RouteHandler = std::function<void(const nlohmann::json& body, httplib::Response& res)>;
// Wraps a route's handler with the program's logging and scripting.
using RouteWrapper = std::function<httplib::Server::Handler(const std::string& path, RouteHandler handle)>;
// "Drake is busy: ..." while a run holds Drake, else none.
using BusyCheck = std::function<std::optional<std::string>()>;

void add_documents_routes(httplib::Server& server, const RouteWrapper& route, BusyCheck busy);

}  // namespace lumenook::testing::fake_sidecar
