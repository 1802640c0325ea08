#pragma once
// The stand-in back end's paths for the sidecar: the QuikPass desktop calls under
// /api/ext/quikpass/desktop/, the run event stream /api/desktop/runs/{run_id}/events/, and an object
// store that takes the presigned screenshot uploads (PUT /storage/...).
//
// Every desktop call must carry "Authorization: Bearer <automation token>" of a run set up with
// add_run (and not revoked) and "X-Run-Id" with that run's id; answers come in the `content`
// envelope. The core's hooks (fail_next, always_answer, delay, revoke_token) apply as usual.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_backend.hpp"

namespace lumenook::testing {

// One run as a test sets it up.
struct SidecarRun {
    std::string run_id;
    std::string token;  // the run's automation token
    std::string client_id = "client-1";
    int tax_year = 2025;
    // The content answered by job-init (platform "drake_desktop" is added when missing).
    nlohmann::json job = nlohmann::json::object();
    // Form contents in queue order; each has at least "formCode". A form request without formCode
    // gets the first form that is neither finished nor given up, or, when none is left, 400 with
    // {"message": "No Drake desktop form remains for this client"}.
    std::vector<nlohmann::json> forms;
    // Screen lookups by screen code: the content answered by the screen call. A code without one that
    // is the code of a form is answered with that form's screen.
    std::map<std::string, nlohmann::json> screens;
    // A canned content for resolve-rows, answered as it is (any JSON: a test of a malformed answer
    // sets a non-object). Without one the row matcher (testing/row_matcher.hpp) answers, with the
    // record list of the form the call names.
    std::optional<nlohmann::json> resolve_rows{};
    // The matcher leaves `detailDecision` out, as a back end that predates the detail check does.
    bool resolve_rows_without_detail_decision = false;
    bool screenshots_enabled = true;
    bool drake_1040_fresh = false;
    // The back end stops honouring the run's token once it has stored the run's RunResult.
    bool revoke_token_on_result = true;
};

// Reads a SidecarRun from its JSON form (the keys are the member names above), and writes it.
SidecarRun sidecar_run_from_json(const nlohmann::json& value);
nlohmann::json sidecar_run_json(const SidecarRun& run);

class SidecarPaths {
public:
    // Registers the routes on `backend`; call before backend.start(). `backend` must outlive this.
    explicit SidecarPaths(FakeBackend& backend);

    void add_run(SidecarRun run);
    // The automation token of a run set up with add_run, or none.
    std::optional<std::string> run_token(const std::string& run_id) const;

    // --- what arrived, per run ---
    std::vector<nlohmann::json> events(const std::string& run_id) const;
    std::vector<nlohmann::json> last_results(const std::string& run_id) const;
    std::vector<nlohmann::json> screenshot_records(const std::string& run_id) const;
    std::set<std::string> finished_forms(const std::string& run_id) const;
    // The last Form 1040 uploaded for the run (the PDF's bytes).
    std::optional<std::string> drake_1040(const std::string& run_id) const;

    // --- object storage (the back end's one store) ---
    using StoredObject = testing::StoredObject;
    // By key, the part of the upload path after "/storage/".
    std::optional<StoredObject> stored_object(const std::string& key) const;
    std::vector<std::string> stored_keys() const;

    // Every run with what arrived for it, and the open upload addresses, as JSON; restore() puts them
    // back over the runs of the same ids (a run set up under another id stays). The stored objects are
    // the core's.
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

private:
    struct RunState {
        SidecarRun setup;
        std::set<std::string> finished;
        std::vector<nlohmann::json> events;
        std::vector<nlohmann::json> last_results;
        std::vector<nlohmann::json> screenshot_records;
        std::optional<std::string> drake_1040;
        int timesteps = 0;
    };
    void register_routes();
    // The run whose token and X-Run-Id the request carries, or nothing with the refusal written.
    RunState* authorised_run(const httplib::Request& req, httplib::Response& res);
    void form(const httplib::Request& req, httplib::Response& res);
    template <class T>
    T read_run(const std::string& run_id, T RunState::*member) const;

    FakeBackend& backend_;
    std::map<std::string, RunState> runs_;           // by run id; guarded by backend_.mutex()
    std::map<std::string, std::string> upload_keys_;  // key -> signature of its presigned address
};

}  // namespace lumenook::testing
