#include "testing/practice.hpp"

#include <fstream>

namespace lumenook::testing {
namespace {

using nlohmann::json;

tl::expected<json, std::string> read_json_document(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return tl::unexpected(file.string() + " cannot be read");
    auto document = json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return tl::unexpected(file.string() + " is not JSON");
    return document;
}

std::string required_text(const json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        throw std::invalid_argument(where + " needs the text \"" + key + "\"");
    return it->get<std::string>();
}

PracticeClient read_client(const json& c, const std::filesystem::path& folder) {
    if (!c.is_object()) throw std::invalid_argument("each client must be an object");
    PracticeClient client;
    client.id = required_text(c, "id", "a client");
    const std::string where = "client " + client.id;
    if (!c.contains("taxYear") || !c["taxYear"].is_number_integer()) throw std::invalid_argument(where + " needs a whole taxYear");
    client.tax_year = c["taxYear"].get<int>();
    client.entry = c;
    for (const char* own : {"run", "moreForms", "reviewSummary", "status"}) client.entry.erase(own);
    client.desktop_entry = {{"clientId", client.id},
                            {"email", c.value("email", "")},
                            {"firstName", required_text(c, "firstName", where)},
                            {"lastName", required_text(c, "lastName", where)},
                            {"status", c.value("status", "active")}};
    if (c.contains("run")) {
        const auto file = folder / required_text(c, "run", where);
        auto document = read_json_document(file);
        if (!document) throw std::invalid_argument(document.error());
        auto run = sidecar_run_from_json(*document);
        run.client_id = client.id;
        run.tax_year = client.tax_year;
        for (const auto& form : c.value("moreForms", json::array())) run.forms.push_back(form);
        if (run.job.contains("totalForms")) run.job["totalForms"] = run.forms.size();
        client.run = std::move(run);
    }
    if (c.contains("reviewSummary")) client.review_summary = c["reviewSummary"];
    return client;
}

}  // namespace

tl::expected<Practice, std::string> read_practice(const std::filesystem::path& file) {
    auto document = read_json_document(file);
    if (!document) return tl::unexpected(document.error());
    try {
        if (!document->is_object() || !document->contains("account") || !(*document)["account"].is_object())
            throw std::invalid_argument("it needs an \"account\" object");
        const json& a = (*document)["account"];
        const json business = a.value("business", json::object());
        Practice practice;
        practice.account = FakeUser{required_text(a, "email", "the account"), required_text(a, "password", "the account"),
                                    required_text(a, "userId", "the account"),
                                    {FakeBusiness{required_text(business, "id", "the account's business"),
                                                  required_text(business, "slug", "the account's business"),
                                                  required_text(business, "name", "the account's business")}},
                                    true};
        practice.profile = {{"id", practice.account.user_id},
                            {"firstName", a.value("firstName", "")},
                            {"lastName", a.value("lastName", "")},
                            {"userType", a.value("userType", "preparer")}};
        practice.feature_flags = document->value("featureFlags", json::object());
        practice.decisions = document->value("decisions", std::vector<json>{});
        for (const auto& c : document->value("clients", json::array())) {
            practice.clients.push_back(read_client(c, file.parent_path()));
        }
        return practice;
    } catch (const std::exception& e) {
        return tl::unexpected(file.string() + " is not a practice: " + e.what());
    }
}

}  // namespace lumenook::testing
