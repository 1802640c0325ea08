#pragma once
// The stand-in back end with every family of paths on one server, wired together as the real back end
// is: one set of sign-ins for the desktop program and its pages (a token the host got at sign-in is
// good on the web paths too), runs the host creates served to the sidecar with their client's forms,
// and the release feed. This is what the program lumenook-fake-backend serves; tests that need only a
// family or two build those on a FakeBackend of their own.
//
//   WholeBackend stand_in(common::real_clock());
//   stand_in.add_practice(*read_practice("testing/fake_backend/samples/practice.json"));
//   stand_in.core.allow_cross_origin(kPageOrigin);
//   stand_in.core.start();
//
// Threading: as the families; add_practice and restore before start(); snapshot and save_state from
// any thread (save_state writes one state at a time, each taken after the one before was written).
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <common/clock.hpp>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "testing/auth_paths.hpp"
#include "testing/client_creation_paths.hpp"
#include "testing/document_drop_paths.hpp"
#include "testing/fake_backend.hpp"
#include "testing/practice.hpp"
#include "testing/run_paths.hpp"
#include "testing/sidecar_paths.hpp"
#include "testing/web_paths.hpp"

namespace lumenook::testing {

// The origin the host serves its pages from: the only one the program lets call across origins.
inline constexpr const char* kHostPageOrigin = "lumenook://app";
// The path of the release feed the host's updater reads (no newer release: 204).
inline constexpr const char* kReleaseFeedPath = "/desktop/prod/latest.json";

class WholeBackend {
public:
    explicit WholeBackend(std::shared_ptr<common::Clock> clock);
    // Stops the server before the families go.
    ~WholeBackend();
    WholeBackend(const WholeBackend&) = delete;
    WholeBackend& operator=(const WholeBackend&) = delete;

    // The account signs in on the desktop paths and its tokens are good on the web paths; the
    // clients fill both client lists, and a run created for one carries that client's run.
    void add_practice(const Practice& practice);

    // Everything requests changed, across the families, as one JSON document; restore() replaces
    // that state with a document snapshot() made (an error for any other).
    nlohmann::json snapshot() const;
    tl::expected<void, std::string> restore(const nlohmann::json& state);
    // snapshot() written to `file` with write_state_file.
    tl::expected<void, std::string> save_state(const std::filesystem::path& file);

    FakeBackend core;
    SidecarPaths sidecar{core};
    WebPaths web{core};
    ClientCreationPaths client_creation{core, web};
    std::shared_ptr<AuthPaths> auth;
    RunPaths runs;
    DocumentDropPaths document_drop;

private:
    std::mutex save_mu_;
};

}  // namespace lumenook::testing
