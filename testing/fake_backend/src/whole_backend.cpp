#include "testing/whole_backend.hpp"

#include <algorithm>

#include "testing/state_file.hpp"

namespace lumenook::testing {
namespace {

using nlohmann::json;

// Raised when the document's shape changes; a document of another version is refused, not guessed at.
constexpr int kStateVersion = 1;

// The member `key` of a saved state; an empty object when it is absent.
const json& part_of(const json& state, const char* key) {
    static const json empty = json::object();
    const auto it = state.find(key);
    if (it == state.end()) return empty;
    if (!it->is_object()) throw std::invalid_argument(std::string("its \"") + key + "\" is not an object");
    return *it;
}

}  // namespace

WholeBackend::WholeBackend(std::shared_ptr<common::Clock> clock)
    : auth(std::make_shared<AuthPaths>(std::move(clock))), runs(core, auth, sidecar), document_drop(core, auth) {
    register_auth_paths(core, auth);
    core.server().Get(kReleaseFeedPath, [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

WholeBackend::~WholeBackend() { core.stop(); }

void WholeBackend::add_practice(const Practice& practice) {
    auth->add_user(practice.account);
    web.accept_account(auth, practice.account.email, practice.profile);
    web.set_feature_flags(practice.feature_flags);
    for (const auto& decision : practice.decisions) web.add_decision(decision);
    json desktop_clients = json::array();
    json years = json::array();
    for (const auto& client : practice.clients) {
        web.add_client(client.entry);
        desktop_clients.push_back(client.desktop_entry);
        if (std::find(years.begin(), years.end(), client.tax_year) == years.end()) years.push_back(client.tax_year);
        if (client.run) runs.set_client_run(client.id, *client.run);
        if (client.review_summary) web.set_review_summary(client.id, client.tax_year, *client.review_summary);
    }
    // The desktop list answers every client on one page: a practice is a handful of them.
    const auto count = desktop_clients.size();
    runs.set_client_list({{"clients", desktop_clients},
                          {"availableTaxYears", years},
                          {"pagination",
                           {{"totalClients", count}, {"totalPages", 1}, {"currentPage", 1}, {"pageSize", std::max<std::size_t>(count, 1)},
                            {"hasNext", false}, {"hasPrevious", false}}}});
}

json WholeBackend::snapshot() const {
    return {{"version", kStateVersion},
            {"core", core.snapshot()},
            {"auth", auth->snapshot()},
            {"web", web.snapshot()},
            {"clientCreation", client_creation.snapshot()},
            {"runs", runs.snapshot()},
            {"sidecar", sidecar.snapshot()},
            {"documentDrop", document_drop.snapshot()}};
}

tl::expected<void, std::string> WholeBackend::restore(const json& state) {
    if (!state.is_object() || state.value("version", json()) != kStateVersion)
        return tl::unexpected("it is not a state of this version of the stand-in (version " + std::to_string(kStateVersion) + ")");
    try {
        core.restore(part_of(state, "core"));
        auth->restore(part_of(state, "auth"));
        web.restore(part_of(state, "web"));
        client_creation.restore(part_of(state, "clientCreation"));
        runs.restore(part_of(state, "runs"));
        sidecar.restore(part_of(state, "sidecar"));
        document_drop.restore(part_of(state, "documentDrop"));
    } catch (const std::exception& e) {
        return tl::unexpected(std::string("it cannot be read back: ") + e.what());
    }
    return {};
}

tl::expected<void, std::string> WholeBackend::save_state(const std::filesystem::path& file) {
    std::lock_guard lock(save_mu_);
    return write_state_file(file, snapshot());
}

}  // namespace lumenook::testing
