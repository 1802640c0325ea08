#pragma once
// The host's run paths of the stand-in back end, under /api/desktop/runs/: accept/, token/, next/,
// resume/, resume-revert/, cancel/, reject/ and abort/ of one run; the create (POST runs/), the
// device's active run (GET active/) and the QuikPass reset (POST reset/); and the client list (GET
// /api/desktop/clients/). Every call must carry a live access token of the sign-in paths (else 401);
// every body is recorded. The core's hooks (fail_next, always_answer, delay) apply as usual: they
// script the replies without `content`, non-JSON 2xx bodies, 400 {message}/{detail}, 401s and delays.
//
// token/ issues the automation token of a run the sidecar paths know (SidecarPaths::add_run), or 404
// for another run; a created run is added there with the token "automation-<run id>", carrying the
// job, forms and screens of its client's run (set_client_run), only the forms whose codes the create
// named when it named any. next/ answers
// the offers a test queued, then {"run": null}; resume/ answers 200 unless a refusal was scripted.
// active/ answers {"content": {"run": <the run a test set, or null>}}; a reject, abort or cancel of
// that run clears it.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/auth_paths.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace lumenook::testing {

class RunPaths {
public:
    // Registers the routes on `backend` (before backend.start()); the three must outlive this.
    RunPaths(FakeBackend& backend, std::shared_ptr<AuthPaths> auth, SidecarPaths& sidecar);

    // The next next/ call answers {"run": offer} (the offer as the back end would send it).
    void queue_offer(nlohmann::json offer);
    // The next `count` resume/ calls answer `status` with `body` (its "detail" or "message" is the
    // refusal the host shows).
    void refuse_resume(int status, nlohmann::json body, int count = 1);

    // active/ answers this run object ({"runId": ..., "deviceId": ...}) until it is rejected, aborted
    // or cancelled; none: {"run": null}.
    void set_active_run(std::optional<nlohmann::json> run);
    // The job-init content of runs created from now on (what the sidecar reads to open or create the
    // client's return) for clients without a run of their own; default: an empty object.
    void set_created_job(nlohmann::json job);
    // Runs created for `client_id` carry `run`'s job, forms, screens and settings (its run id and token
    // are the created run's own).
    void set_client_run(const std::string& client_id, SidecarRun run);
    // The `content` the client list answers (default: no clients, no years, one empty page).
    void set_client_list(nlohmann::json content);
    // Every request target (path and raw query) the client list received, in order.
    std::vector<std::string> client_list_targets() const;
    // Ids of the runs created so far, in order.
    std::vector<std::string> created_runs() const;

    // What the back end now holds of a run: "created", "accepted", "running" (resumed), "paused" (reverted),
    // "cancelled", "rejected", "aborted", or "" for a run it was never told of.
    std::string run_state(const std::string& run_id) const;
    // The JSON bodies received on paths matching `path_pattern`, in order (null for an empty body).
    std::vector<nlohmann::json> bodies(const std::string& path_pattern) const;

    // The runs created and the state of each, as JSON, and back: restore() replaces them (the sidecar
    // paths keep what the sidecar sent about each).
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

private:
    struct Refusal {
        int status;
        nlohmann::json body;
        int remaining;
    };
    void register_routes();
    void register_client_routes();
    // Checks the access token and records the body; false when refused (the answer is written).
    bool receive(const httplib::Request& req, httplib::Response& res, nlohmann::json& body);

    FakeBackend& backend_;
    std::shared_ptr<AuthPaths> auth_;
    SidecarPaths& sidecar_;
    mutable std::mutex mu_;
    std::deque<nlohmann::json> offers_;
    std::deque<Refusal> resume_refusals_;
    std::map<std::string, std::string> states_;
    std::optional<nlohmann::json> active_;
    nlohmann::json created_job_ = nlohmann::json::object();
    std::map<std::string, SidecarRun> client_runs_;
    nlohmann::json client_list_;
    std::vector<std::string> client_list_targets_;
    std::vector<std::string> created_;
    std::vector<std::pair<std::string, nlohmann::json>> bodies_;
};

}  // namespace lumenook::testing
