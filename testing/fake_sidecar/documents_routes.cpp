#include "documents_routes.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace lumenook::testing::fake_sidecar {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

void reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// The sidecar's checks before an operation runs: a body with its required fields of their types, the
// platform, and Drake not held. True when the request may go on.
bool admitted(const json& body, httplib::Response& res, const std::vector<std::string_view>& required_texts,
              const BusyCheck& busy) {
    if (!body.is_object()) {
        reply(res, 422, json{{"detail", {{{"loc", {"body"}}, {"msg", "Input should be a valid dictionary"}}}}}.dump());
        return false;
    }
    json errors = json::array();
    for (const auto key : required_texts) {
        const std::string name(key);
        if (!body.contains(name)) errors.push_back({{"loc", {"body", name}}, {"msg", "Field required"}});
        else if (!body[name].is_string()) errors.push_back({{"loc", {"body", name}}, {"msg", "Input should be a valid string"}});
    }
    if (body.contains("tax_year") && !body["tax_year"].is_null() && !body["tax_year"].is_number_integer())
        errors.push_back({{"loc", {"body", "tax_year"}}, {"msg", "Input should be a valid integer"}});
    if (!errors.empty()) {
        reply(res, 422, json{{"detail", errors}}.dump());
        return false;
    }
    const std::string platform = body.value("platform", std::string("drake_documents"));
    if (platform == "drake_desktop") {
        reply(res, 422, json{{"detail", "Platform 'drake_desktop' does not offer Drake Documents operations"}}.dump());
        return false;
    }
    if (platform != "drake_documents") {
        reply(res, 422, json{{"detail", "Platform '" + platform + "' not supported by this sidecar"}}.dump());
        return false;
    }
    if (auto held = busy()) {
        reply(res, 409, json{{"detail", *held}}.dump());
        return false;
    }
    return true;
}

// What a client's portal account holds: the files a sync of its match key copies into its folder.
struct PortalAccountFiles {
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
};

struct PortalFiles {
    std::mutex mu;
    std::map<std::string, PortalAccountFiles> by_match_key;
};

// Copies the account's files into its folder as a sync does; answers their paths, or none when one
// could not be written.
std::optional<std::vector<std::string>> copy_portal_files(const PortalAccountFiles& account) {
    std::error_code ec;
    std::filesystem::create_directories(account.folder, ec);
    std::vector<std::string> paths;
    for (const auto& [name, content] : account.files) {
        const auto path = account.folder / name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        if (!out) return std::nullopt;
        paths.push_back(path.string());
    }
    return paths;
}

ordered_json account(const std::string& name, const std::string& username, std::int64_t kb, const std::string& email, bool accessed) {
    return {{"name", name}, {"username", username}, {"folder_size_kb", kb}, {"email", email}, {"accessed", accessed}};
}

}  // namespace

void add_documents_routes(httplib::Server& server, const RouteWrapper& route, BusyCheck busy) {
    auto portal = std::make_shared<PortalFiles>();
    server.Post("/__fake/portal-files", [portal](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("match_key") || !body["match_key"].is_string() || !body.contains("folder") ||
            !body["folder"].is_string() || !body.contains("files") || !body["files"].is_object())
            return reply(res, 422, json{{"detail", "match_key, folder and files are required"}}.dump());
        PortalAccountFiles account{body["folder"].get<std::string>(), {}};
        for (const auto& [name, content] : body["files"].items())
            account.files.emplace_back(name, content.is_string() ? content.get<std::string>() : content.dump());
        std::lock_guard lock(portal->mu);
        portal->by_match_key[body["match_key"].get<std::string>()] = std::move(account);
        reply(res, 200, "{}");
    });
    server.Post("/documents/sync", route("/documents/sync", [busy, portal](const json& body, httplib::Response& res) {
        if (!admitted(body, res, {"match_key"}, busy)) return;
        std::optional<PortalAccountFiles> account;
        {
            std::lock_guard lock(portal->mu);
            const auto found = portal->by_match_key.find(body["match_key"].get<std::string>());
            if (found != portal->by_match_key.end()) account = found->second;
        }
        if (account) {
            const auto paths = copy_portal_files(*account);
            if (!paths) return reply(res, 500, json{{"detail", "portal files could not be written"}}.dump());
            const auto copied = static_cast<std::int64_t>(paths->size());
            ordered_json result = {
                {"success", true}, {"file_paths", *paths}, {"attached_account", nullptr}, {"requires_manual_attach", false},
                {"portals_signed_out", false}, {"skipped_already_present", 0}, {"remaining", 0},
                {"folders_visited",
                 {{{"path", json::array()}, {"reason", "documents-to-preparer"}, {"in_scope", true}, {"copied", copied},
                   {"skipped_already_present", 0}, {"error", ""}}}},
                {"collisions", json::array()}, {"cabinet", "working"}, {"cabinet_mismatch", false},
                {"message", "Synced " + std::to_string(copied) + " file(s)."}};
            return reply(res, 200, result.dump());
        }
        const std::string folder = "C:\\DRAKE25\\DOCS\\" + body["match_key"].get<std::string>() + "\\";
        ordered_json result = {
            {"success", true},
            {"file_paths", {folder + "W-2.pdf", folder + "1099-INT.pdf"}},
            {"attached_account", nullptr},
            {"requires_manual_attach", false},
            {"portals_signed_out", false},
            {"skipped_already_present", 0},
            {"remaining", 0},
            {"folders_visited",
             {{{"path", json::array()}, {"reason", "documents-to-preparer"}, {"in_scope", true}, {"copied", 1},
               {"skipped_already_present", 0}, {"error", ""}},
              {{"path", {"2025 W2s"}}, {"reason", "year-folder"}, {"in_scope", true}, {"copied", 1},
               {"skipped_already_present", 0}, {"error", ""}}}},
            {"collisions", json::array()},
            {"cabinet", "working"},
            {"cabinet_mismatch", false},
            {"message", "Synced 2 file(s)."}};
        reply(res, 200, result.dump());
    }));
    server.Post("/documents/accounts/list", route("/documents/accounts/list", [busy](const json& body, httplib::Response& res) {
        if (!admitted(body, res, {}, busy)) return;
        ordered_json result = {{"success", true},
                               {"accounts",
                                {account("Smith, John", "jsmith1234", 2048, "john@smith.example", true),
                                 account("Rivera, Alex", "arivera", 0, "", false)}},
                               {"portals_signed_out", false},
                               {"cabinet", "working"},
                               {"archive_root", nullptr},
                               {"cabinet_mismatch", false},
                               {"message", "Read 2 portal account(s)."}};
        reply(res, 200, result.dump());
    }));
    server.Post("/documents/close", route("/documents/close", [busy](const json& body, httplib::Response& res) {
        if (!admitted(body, res, {}, busy)) return;
        reply(res, 200, ordered_json{{"success", true}, {"was_open", false}, {"message", "Drake Documents was not open."}}.dump());
    }));
    server.Post("/documents/portals/sign-in", route("/documents/portals/sign-in", [busy](const json& body, httplib::Response& res) {
        if (!admitted(body, res, {}, busy)) return;
        reply(res, 200,
              ordered_json{{"success", true}, {"sign_in_visible", true}, {"message", "Sign in to SecureFilePro on the Client Files pane."}}
                  .dump());
    }));
}

}  // namespace lumenook::testing::fake_sidecar
