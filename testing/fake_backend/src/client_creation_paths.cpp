#include "testing/client_creation_paths.hpp"

#include <string_view>

#include <common/base64.hpp>

namespace lumenook::testing {
namespace {

// Integration sources the desktop bootstrap lists: session path → the source name accounts carry.
constexpr std::pair<std::string_view, std::string_view> kSources[] = {{"drake-documents", "Drake Documents"}};

bool known_source(const std::string& path) {
    for (const auto& [session, name] : kSources) {
        if (session == path) return true;
    }
    return false;
}

// A batch request as the page builds it: a tax year, a pipeline and items that each name an id, a
// destination and their sources.
bool valid_batch(const nlohmann::json& body) {
    if (!body.contains("taxYear") || !body["taxYear"].is_number_integer()) return false;
    if (!body.contains("pipeline") || !body["pipeline"].is_string()) return false;
    if (!body.contains("items") || !body["items"].is_array()) return false;
    for (const auto& item : body["items"]) {
        if (!item.is_object() || !item.contains("itemId") || !item["itemId"].is_string()) return false;
        if (!item.contains("destination") || !item["destination"].is_object()) return false;
        if (!item.contains("sources") || !item["sources"].is_array() || item["sources"].empty()) return false;
    }
    return true;
}

}  // namespace

ClientCreationPaths::ClientCreationPaths(FakeBackend& backend, WebPaths& web) : backend_(backend), web_(web) {
    auto& server = backend.server();

    server.Post("/api/integrations/desktop/bootstrap/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!web_.authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        nlohmann::json accounts = nlohmann::json::array();
        for (const auto& [session, name] : kSources) {
            const bool on = connected_.count(std::string(session)) > 0;
            accounts.push_back({{"source", name}, {"connected", on}, {"email", nullptr}});
        }
        res.set_content(envelope({{"accounts", accounts}}), "application/json");
    });

    const auto session = [this](bool on) {
        return [this, on](const httplib::Request& req, httplib::Response& res) {
            if (!web_.authorised(req, res)) return;
            const auto source = req.matches[1].str();
            if (!known_source(source)) return reply_json(res, 404, {{"detail", "Unknown integration"}});
            set_connected(source, on);
            res.set_content(envelope({{"connected", on}}), "application/json");
        };
    };
    server.Post(R"(/api/integrations/([^/]+)/session/)", session(true));
    server.Delete(R"(/api/integrations/([^/]+)/session/)", session(false));

    server.Get("/api/integrations/drake-documents/submissions/archive/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!web_.authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        res.set_content(envelope({{"importIds", archive_}}), "application/json");
    });

    server.Post("/api/client-creation/uploads/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!web_.authorised(req, res)) return;
        if (!req.is_multipart_form_data() || !req.has_file("file")) {
            return reply_json(res, 400, {{"detail", "multipart form with a file expected"}});
        }
        const auto file = req.get_file_value("file");
        std::lock_guard lock(backend_.mutex());
        const auto it = outcomes_.find(file.filename);
        const auto outcome = it == outcomes_.end() ? UploadOutcome::Stored : it->second;
        nlohmann::json entries = nlohmann::json::array();
        const auto stored = [&] {
            StagedUpload upload{"up-" + std::to_string(next_upload_++), file.filename, file.content_type, file.content,
                                req.has_file("password")};
            uploads_.push_back(upload);
            entries.push_back({{"uploadId", upload.upload_id}, {"status", "stored"}, {"errorReason", nullptr}});
        };
        const nlohmann::json failed = {{"uploadId", nullptr}, {"status", "failed"}, {"errorReason", "The file could not be read."}};
        switch (outcome) {
            case UploadOutcome::Stored: stored(); break;
            case UploadOutcome::Failed: entries.push_back(failed); break;
            case UploadOutcome::SomeFailed: stored(); entries.push_back(failed); break;
        }
        res.status = 201;
        res.set_content(envelope({{"uploads", entries}}), "application/json");
    });

    server.Post("/api/client-creation/batches/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!web_.authorised(req, res)) return;
        const auto body = parsed_object(req);
        if (!valid_batch(body)) return reply_json(res, 400, {{"detail", "taxYear, pipeline and items with sources expected"}});
        std::lock_guard lock(backend_.mutex());
        Batch batch{"batch-" + std::to_string(batches_.size() + 1), body, never_end_, 0};
        nlohmann::json items = nlohmann::json::array();
        for (const auto& item : body["items"]) {
            items.push_back({{"itemId", item["itemId"]}, {"status", "pending"}, {"clientId", nullptr}});
            for (const auto& source : item["sources"]) {
                if (source.value("kind", "") == "submission" && source.contains("submissionId") && source["submissionId"].is_string())
                    archive_.push_back(source["submissionId"].get<std::string>());
            }
        }
        batches_.push_back(batch);
        res.status = 201;
        res.set_content(envelope({{"batchId", batch.id}, {"items", items}}), "application/json");
    });

    // The first follow-up finds the items running; the second finds them done (unless the batch
    // never ends).
    server.Get(R"(/api/client-creation/batches/([^/]+)/)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!web_.authorised(req, res)) return;
        std::lock_guard lock(backend_.mutex());
        for (auto& batch : batches_) {
            if (batch.id != req.matches[1].str()) continue;
            batch.reads += 1;
            const bool done = !batch.never_ends && batch.reads >= 2;
            nlohmann::json items = nlohmann::json::array();
            int n = 0;
            for (const auto& item : batch.request["items"]) {
                ++n;
                items.push_back({{"itemId", item["itemId"]},
                                 {"status", done ? "succeeded" : "running"},
                                 {"clientId", done ? nlohmann::json(batch.id + "-client-" + std::to_string(n)) : nlohmann::json()},
                                 {"agentProgress", done ? nlohmann::json() : nlohmann::json("Reading documents")},
                                 {"reason", nullptr},
                                 {"sources", nlohmann::json::array()}});
            }
            nlohmann::json invites = batch.request.value("invites", nlohmann::json::object());
            res.set_content(envelope({{"batchId", batch.id}, {"status", done ? "completed" : "running"}, {"items", items},
                                      {"invites", invites}}),
                            "application/json");
            return;
        }
        reply_json(res, 404, {{"detail", "Batch not found"}});
    });

    // Scripting for tests that run the stand-in as a program: {"uploadOutcomes": {file name: "stored" |
    // "failed" | "some_failed"}, "batchesNeverEnd": bool, "archive": [match keys], "flags": {...}}.
    server.Post("/testing/client-creation", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = parsed_object(req);
        if (body.contains("flags") && body["flags"].is_object()) web_.set_feature_flags(body["flags"]);
        if (body.contains("uploadOutcomes") && body["uploadOutcomes"].is_object()) {
            for (const auto& [name, word] : body["uploadOutcomes"].items()) {
                const auto text = word.is_string() ? word.get<std::string>() : std::string();
                set_upload_outcome(name, text == "failed" ? UploadOutcome::Failed
                                         : text == "some_failed" ? UploadOutcome::SomeFailed : UploadOutcome::Stored);
            }
        }
        if (body.contains("batchesNeverEnd") && body["batchesNeverEnd"].is_boolean()) set_batches_never_end(body["batchesNeverEnd"].get<bool>());
        if (body.contains("archive") && body["archive"].is_array()) {
            for (const auto& key : body["archive"]) {
                if (key.is_string()) add_archived_import(key.get<std::string>());
            }
        }
        reply_json(res, 200, {{"ok", true}});
    });

    server.Get("/testing/client-creation", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json uploads = nlohmann::json::array();
        for (const auto& u : this->uploads()) {
            uploads.push_back({{"uploadId", u.upload_id}, {"filename", u.filename}, {"contentType", u.content_type},
                               {"size", u.body.size()}, {"password", u.with_password}});
        }
        nlohmann::json connected = nlohmann::json::array();
        for (const auto& s : connected_sources()) connected.push_back(s);
        reply_json(res, 200, {{"uploads", uploads}, {"batches", batches()}, {"connected", connected}});
    });
}

void ClientCreationPaths::set_upload_outcome(const std::string& filename, UploadOutcome outcome) {
    std::lock_guard lock(backend_.mutex());
    outcomes_[filename] = outcome;
}

void ClientCreationPaths::set_batches_never_end(bool never) {
    std::lock_guard lock(backend_.mutex());
    never_end_ = never;
}

void ClientCreationPaths::add_archived_import(const std::string& match_key) {
    std::lock_guard lock(backend_.mutex());
    archive_.push_back(match_key);
}

void ClientCreationPaths::set_connected(const std::string& session_path, bool on) {
    std::lock_guard lock(backend_.mutex());
    if (on) connected_.insert(session_path);
    else connected_.erase(session_path);
}

std::set<std::string> ClientCreationPaths::connected_sources() const {
    std::lock_guard lock(backend_.mutex());
    return connected_;
}

std::vector<StagedUpload> ClientCreationPaths::uploads() const {
    std::lock_guard lock(backend_.mutex());
    return uploads_;
}

std::vector<nlohmann::json> ClientCreationPaths::batches() const {
    std::lock_guard lock(backend_.mutex());
    std::vector<nlohmann::json> out;
    for (const auto& b : batches_) out.push_back(b.request);
    return out;
}

nlohmann::json ClientCreationPaths::snapshot() const {
    std::lock_guard lock(backend_.mutex());
    auto uploads = nlohmann::json::array();
    for (const auto& u : uploads_) {
        uploads.push_back({{"uploadId", u.upload_id}, {"filename", u.filename}, {"contentType", u.content_type},
                           {"body", common::base64_encode(u.body)}, {"password", u.with_password}});
    }
    auto batches = nlohmann::json::array();
    for (const auto& b : batches_) {
        batches.push_back({{"id", b.id}, {"request", b.request}, {"neverEnds", b.never_ends}, {"reads", b.reads}});
    }
    return {{"uploads", uploads}, {"nextUpload", next_upload_}, {"batches", batches}, {"archive", archive_}, {"connected", connected_}};
}

void ClientCreationPaths::restore(const nlohmann::json& state) {
    std::lock_guard lock(backend_.mutex());
    uploads_.clear();
    for (const auto& u : state.value("uploads", nlohmann::json::array())) {
        uploads_.push_back(StagedUpload{u.value("uploadId", ""), u.value("filename", ""), u.value("contentType", ""),
                                        common::base64_decode(u.value("body", "")).value_or(""), u.value("password", false)});
    }
    next_upload_ = state.value("nextUpload", 1);
    batches_.clear();
    for (const auto& b : state.value("batches", nlohmann::json::array())) {
        batches_.push_back(Batch{b.value("id", ""), b.value("request", nlohmann::json::object()), b.value("neverEnds", false), b.value("reads", 0)});
    }
    archive_ = state.value("archive", std::vector<std::string>{});
    connected_ = state.value("connected", std::set<std::string>{});
}

}  // namespace lumenook::testing
