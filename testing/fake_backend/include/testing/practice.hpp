#pragma once
// A sample practice for the stand-in back end, read from a JSON file: the one account that signs in
// (on the desktop and the web paths alike), its feature flags, the home briefing's decisions, and its
// clients, each with the run a QuikPass run created for it carries (the run files of samples/, whose
// forms match a scenario of the simulated Drake).
//
//   {"account": {"email", "password", "userId", "firstName", "lastName", "userType",
//                "business": {"id", "slug", "name"}},
//    "featureFlags": {...}, "decisions": [...],
//    "clients": [{"id", "firstName", "lastName", "email", "taxYear", "status", ...the client list's
//                 other members..., "run": "<run file, beside this file>", "moreForms": [...],
//                 "reviewSummary": {...}}]}
//
// "moreForms" are appended to the run file's forms (a client whose run asks for one more screen than
// the simulated Drake has); "reviewSummary" answers the review panel for the client's tax year.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "testing/auth_paths.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook::testing {

struct PracticeClient {
    std::string id;
    int tax_year = 0;
    // The client as the web application's client list answers it.
    nlohmann::json entry;
    // The client as the desktop program's client list answers it ({clientId, email, firstName,
    // lastName, status}).
    nlohmann::json desktop_entry;
    std::optional<SidecarRun> run;
    std::optional<nlohmann::json> review_summary;
};

struct Practice {
    FakeUser account;
    // The user the page's token check answers ({"id", "firstName", "lastName", "userType"}).
    nlohmann::json profile;
    nlohmann::json feature_flags = nlohmann::json::object();
    std::vector<nlohmann::json> decisions;
    std::vector<PracticeClient> clients;
};

// The practice of `file`; the error names the file and what is wrong with it.
tl::expected<Practice, std::string> read_practice(const std::filesystem::path& file);

}  // namespace lumenook::testing
