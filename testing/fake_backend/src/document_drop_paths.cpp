#include "testing/document_drop_paths.hpp"

#include <chrono>
#include <ctime>

#include <common/base64.hpp>
#include <common/digest.hpp>
#include <common/random.hpp>

namespace lumenook::testing {

using nlohmann::json;

namespace {

constexpr std::uint64_t kFileSizeLimit = 31'457'280;

// The lower-case hexadecimal SHA-256 of `bytes`, as an upload's checksum is written.
std::string checksum_of(const std::string& bytes) {
    const auto digest = common::digest_of(common::DigestAlgorithm::Sha256, bytes);
    return digest ? common::lower_hex(*digest) : std::string();
}

std::string now_iso() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

json error_body(const std::string& detail, const std::optional<std::string>& error_type = std::nullopt) {
    json content = {{"detail", detail}};
    if (error_type) content["errorType"] = *error_type;
    return {{"content", content}};
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

std::optional<std::string> text_or_none(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

DocumentDropPaths::DocumentDropPaths(FakeBackend& backend, std::shared_ptr<AuthPaths> auth)
    : backend_(backend), auth_(std::move(auth)) {
    auto& server = backend_.server();
    // A file at the ingest limit arrives as about 42 MB of base64 inside its JSON body.
    server.set_payload_max_length(std::size_t{64} << 20);
    const auto route = [this](DocumentDropEndpoint endpoint) {
        return [this, endpoint](const httplib::Request& req, httplib::Response& res) { handle(endpoint, req, res); };
    };
    server.Post("/api/ext/sessions/", route(DocumentDropEndpoint::CreateSession));
    server.Post(R"(/api/ext/sessions/([^/]+)/upload/)", route(DocumentDropEndpoint::UploadDocument));
    server.Post(R"(/api/ext/sessions/([^/]+)/finalize/)", route(DocumentDropEndpoint::Finalize));
    server.Get(R"(/api/ext/sessions/([^/]+)/)", route(DocumentDropEndpoint::GetSession));
    server.Post("/api/forms/document-drop/", route(DocumentDropEndpoint::UploadExisting));
    server.Get(R"(/api/forms/document-drop/([^/]+)/)", route(DocumentDropEndpoint::ExistingStatus));
}

DocumentDropPaths::~DocumentDropPaths() {
    std::unique_lock lock(mu_);
    closing_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return active_handlers_ == 0; });
}

void DocumentDropPaths::inject(DocumentDropEndpoint endpoint, DocumentDropFault fault, int count, int status) {
    std::lock_guard lock(mu_);
    injected_[endpoint].push_back({fault, count, status});
}

void DocumentDropPaths::seed_server_errors(std::uint32_t seed, double probability, int status) {
    std::lock_guard lock(mu_);
    server_error_rng_.emplace(seed);
    server_error_probability_ = probability;
    server_error_status_ = status;
}

void DocumentDropPaths::seed_held_replies(std::uint32_t seed, double probability) {
    std::lock_guard lock(mu_);
    held_reply_rng_.emplace(seed);
    held_reply_probability_ = probability;
}

void DocumentDropPaths::script(DocumentDropEndpoint endpoint, ScriptedAnswer answer, int count) {
    std::lock_guard lock(mu_);
    scripted_[endpoint].emplace_back(std::move(answer), count);
}

void DocumentDropPaths::reject_next_upload(std::string error_type) {
    std::lock_guard lock(mu_);
    reject_upload_ = std::move(error_type);
}

void DocumentDropPaths::set_hold_for(std::chrono::milliseconds how_long) {
    std::lock_guard lock(mu_);
    hold_for_ = how_long;
}

void DocumentDropPaths::set_pdf_password(std::string password) {
    std::lock_guard lock(mu_);
    pdf_password_ = std::move(password);
}

void DocumentDropPaths::set_client_display_name(std::optional<std::string> name) {
    std::lock_guard lock(mu_);
    display_name_ = std::move(name);
}

void DocumentDropPaths::set_existing_processing_status(std::string status) {
    std::lock_guard lock(mu_);
    existing_processing_status_ = std::move(status);
}

std::vector<DocumentDropRequest> DocumentDropPaths::received() const {
    std::lock_guard lock(mu_);
    return received_;
}

std::vector<DocumentDropRequest> DocumentDropPaths::received(DocumentDropEndpoint endpoint) const {
    std::lock_guard lock(mu_);
    std::vector<DocumentDropRequest> out;
    for (const auto& r : received_)
        if (r.endpoint == endpoint) out.push_back(r);
    return out;
}

std::vector<DocumentDropStoredUpload> DocumentDropPaths::stored_uploads() const {
    std::lock_guard lock(mu_);
    return uploads_;
}

std::optional<json> DocumentDropPaths::session(const std::string& session_id) const {
    std::lock_guard lock(mu_);
    const auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return std::nullopt;
    return session_content(it->second);
}

std::optional<std::string> DocumentDropPaths::stored_bytes(const DocumentDropStoredUpload& upload) const {
    auto object = backend_.stored_object(upload.s3_key);
    if (!object) return std::nullopt;
    return object->data;
}

std::optional<DocumentDropFault> DocumentDropPaths::take_fault(DocumentDropEndpoint endpoint, bool before,
                                                               int& status) {
    auto& list = injected_[endpoint];
    for (auto it = list.begin(); it != list.end(); ++it) {
        const bool early = it->fault == DocumentDropFault::Unauthorized || it->fault == DocumentDropFault::ServerError;
        if (early != before) continue;
        const auto fault = it->fault;
        status = it->status;
        if (--it->remaining <= 0) list.erase(it);
        return fault;
    }
    return std::nullopt;
}

void DocumentDropPaths::handle(DocumentDropEndpoint endpoint, const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++active_handlers_;
    struct Leave {
        DocumentDropPaths* self;
        ~Leave() {
            --self->active_handlers_;
            self->cv_.notify_all();
        }
    } leave{this};

    DocumentDropRequest record{endpoint, req.method, req.path, {}, req.get_header_value("Content-Type"),
                               req.get_header_value("Authorization"), req.body};
    for (const auto& [k, v] : req.params) record.query.emplace(k, v);
    received_.push_back(std::move(record));

    const auto reply = [&](int status, const json& body) { reply_json(res, status, body); };
    {
        // Checked without mu_: the sign-in paths and the core have locks of their own.
        lock.unlock();
        const std::string authorization = req.get_header_value("Authorization");
        const std::string token = authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : std::string();
        const bool live = auth_->check_access(req, res);
        lock.lock();
        if (!live) return;
        if (backend_.is_revoked(token)) return reply(401, {{"detail", "Invalid or expired token"}});
    }
    if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return reply(415, error_body("Content-Type must be application/json"));

    int status = 0;
    if (const auto early = take_fault(endpoint, true, status)) {
        if (*early == DocumentDropFault::Unauthorized) return reply(401, {{"detail", "Invalid or expired token"}});
        return reply(status, error_body("injected server error"));
    }
    if (server_error_rng_ && std::uniform_real_distribution<double>(0, 1)(*server_error_rng_) < server_error_probability_)
        return reply(server_error_status_, error_body("seeded server error"));

    json body = json::object();
    if (req.method == "POST") {
        body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
        if (!body.is_object() || !body.contains("metadata") || !body["metadata"].is_object() ||
            text_of(body["metadata"], "idempotencyKey").empty() || text_of(body["metadata"], "accountId").empty())
            return reply(400, error_body("a JSON object with metadata, its idempotencyKey and accountId is required"));
    }
    if (auto& scripts = scripted_[endpoint]; !scripts.empty()) {
        const ScriptedAnswer answer = scripts.front().first;
        if (--scripts.front().second <= 0) scripts.erase(scripts.begin());
        res.status = answer.status;
        res.set_content(answer.body, answer.content_type.c_str());
        return;
    }

    Answer answer;
    if (req.method == "POST") {
        const std::string key = text_of(body["metadata"], "accountId") + "|" + text_of(body["metadata"], "idempotencyKey");
        if (const auto seen = idempotent_.find(key); seen != idempotent_.end()) {
            answer = seen->second.body == req.body
                         ? seen->second.answer
                         : Answer{409, error_body("idempotency key reused with another body", "idempotency_conflict").dump()};
        } else {
            answer = carry_out(endpoint, req, body);
            // Only what was done is remembered: a refused upload may come again, corrected, under its key.
            if (answer.status >= 200 && answer.status < 300) idempotent_.emplace(key, Remembered{req.body, answer});
        }
    } else {
        answer = carry_out(endpoint, req, body);
    }

    auto late = take_fault(endpoint, false, status);
    if (!late && held_reply_rng_ &&
        std::uniform_real_distribution<double>(0, 1)(*held_reply_rng_) < held_reply_probability_)
        late = DocumentDropFault::HoldReply;
    switch (late.value_or(DocumentDropFault::ServerError)) {
        case DocumentDropFault::CloseConnection:
            // The head goes out with a length the body never reaches: the caller sees the connection end.
            res.status = answer.status;
            res.set_content_provider(
                answer.body.size() + 64, "application/json",
                [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        case DocumentDropFault::HoldReply:
            cv_.wait_for(lock, hold_for_, [&] { return closing_; });
            break;
        case DocumentDropFault::NonJsonBody:
            res.status = answer.status;
            res.set_content("<html><body>Bad gateway</body></html>", "text/html");
            return;
        case DocumentDropFault::StringBody:
            res.status = answer.status;
            res.set_content(R"("accepted")", "application/json");
            return;
        default: break;
    }
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
}

DocumentDropPaths::Answer DocumentDropPaths::carry_out(DocumentDropEndpoint endpoint, const httplib::Request& req,
                                                       const json& body) {
    const std::string id = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    switch (endpoint) {
        case DocumentDropEndpoint::CreateSession: return create_session(body);
        case DocumentDropEndpoint::UploadDocument: return upload_document(id, body);
        case DocumentDropEndpoint::Finalize: return finalize(id, body);
        case DocumentDropEndpoint::GetSession: return get_session(id);
        case DocumentDropEndpoint::UploadExisting: return upload_existing(body);
        case DocumentDropEndpoint::ExistingStatus: return existing_status(id, req);
    }
    return {500, error_body("unknown endpoint").dump()};
}

DocumentDropPaths::Answer DocumentDropPaths::create_session(const json& body) {
    const std::string session_id = common::uuid_v4();
    sessions_[session_id].account_id = text_of(body["metadata"], "accountId");
    return {201, json{{"content", {{"sessionId", session_id}, {"status", "uploading"}}}}.dump()};
}

std::optional<DocumentDropPaths::Answer> DocumentDropPaths::check_upload(const json& body, const std::string& data_key,
                                                                         const std::string& type_key,
                                                                         std::string& bytes) const {
    const auto refuse = [](const std::string& type) {
        return Answer{422, error_body("the document was refused", type).dump()};
    };
    if (text_of(body, "fileName").empty() || !body.contains(type_key) || !body.contains(data_key) ||
        text_of(body["metadata"], "logicalDocumentId").empty())
        return Answer{400, error_body("fileName, " + type_key + ", " + data_key + " and logicalDocumentId are required").dump()};
    auto decoded = common::base64_decode(text_of(body, data_key.c_str()));
    if (!decoded) return Answer{400, error_body("fileData is not base64", "invalid_file_data").dump()};
    bytes = std::move(*decoded);
    if (reject_upload_) return refuse(*reject_upload_);
    if (bytes.empty()) return refuse("empty_file");
    if (bytes.size() > kFileSizeLimit) return refuse("file_too_large");
    const std::string checksum = text_of(body["metadata"], "checksumSha256");
    if (!checksum.empty() && checksum != checksum_of(bytes)) return refuse("checksum_mismatch");
    if (bytes.find("/Encrypt") != std::string::npos) {
        if (!body.contains("password")) return refuse("password_required");
        if (text_of(body, "password") != pdf_password_) return refuse("password_incorrect");
    }
    return std::nullopt;
}

json DocumentDropPaths::store_upload(const json& body, const std::string& bytes, const std::string& content_type,
                                     std::optional<std::string> session_id, std::optional<std::string> client_id) {
    DocumentDropStoredUpload stored;
    stored.account_id = text_of(body["metadata"], "accountId");
    stored.logical_document_id = text_of(body["metadata"], "logicalDocumentId");
    stored.session_document_id = common::uuid_v4();
    stored.s3forms_id = static_cast<std::int64_t>(++counter_);
    stored.file_name = text_of(body, "fileName");
    stored.s3_key = "document-drop/" + stored.session_document_id + "/" + stored.file_name;
    stored.idempotency_key = text_of(body["metadata"], "idempotencyKey");
    stored.session_id = std::move(session_id);
    stored.client_id = std::move(client_id);
    backend_.put_object(stored.s3_key, StoredObject{content_type, bytes});
    json ack = {{"logicalDocumentId", stored.logical_document_id},
                {"acknowledgedAt", now_iso()},
                {"storedDocuments",
                 json::array({{{"sessionDocumentId", stored.session_document_id},
                               {"s3formsId", stored.s3forms_id},
                               {"s3Key", stored.s3_key}}})}};
    uploads_.push_back(std::move(stored));
    return ack;
}

DocumentDropPaths::Answer DocumentDropPaths::upload_document(const std::string& session_id, const json& body) {
    const auto it = sessions_.find(session_id);
    if (it == sessions_.end() || it->second.account_id != text_of(body["metadata"], "accountId"))
        return {404, error_body("session not found").dump()};
    if (it->second.status != "uploading") return {409, error_body("the session is finalized", "session_finalized").dump()};
    std::string bytes;
    if (auto refused = check_upload(body, "fileData", "fileType", bytes)) {
        if (refused->status == 422) reject_upload_.reset();
        return *refused;
    }
    auto ack = store_upload(body, bytes, text_of(body, "fileType"), session_id, std::nullopt);
    it->second.acknowledgements.push_back(ack);
    return {201, json{{"content", {{"uploadAcknowledgement", ack}}}}.dump()};
}

DocumentDropPaths::Answer DocumentDropPaths::finalize(const std::string& session_id, const json& body) {
    const auto it = sessions_.find(session_id);
    if (it == sessions_.end() || it->second.account_id != text_of(body["metadata"], "accountId"))
        return {404, error_body("session not found").dump()};
    if (it->second.status != "uploading") return {409, error_body("the session is finalized", "session_finalized").dump()};
    auto& s = it->second;
    s.status = "completed";
    s.final_client_id = "client-" + std::to_string(++counter_);
    s.finalized_at = now_iso();
    return {200, json{{"content",
                       {{"clientId", *s.final_client_id},
                        {"finalizeAcknowledgement", {{"clientId", *s.final_client_id}, {"finalizedAt", *s.finalized_at}}},
                        {"status", "processing"}}}}
                     .dump()};
}

json DocumentDropPaths::session_content(const Session& s) const {
    json content = {{"status", s.status}, {"logicalUploads", s.acknowledgements}};
    if (s.final_client_id) content["finalClientId"] = *s.final_client_id;
    if (s.finalized_at) content["finalizedAt"] = *s.finalized_at;
    if (s.final_client_id && display_name_) content["clientDisplayName"] = *display_name_;
    return content;
}

DocumentDropPaths::Answer DocumentDropPaths::get_session(const std::string& session_id) const {
    const auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return {404, error_body("session not found").dump()};
    return {200, json{{"content", session_content(it->second)}}.dump()};
}

DocumentDropPaths::Answer DocumentDropPaths::upload_existing(const json& body) {
    const json& metadata = body["metadata"];
    const auto destination = body.find("destination");
    if (destination == body.end() || !destination->is_object() || text_of(*destination, "clientId").empty() ||
        !destination->contains("taxYear") || !(*destination)["taxYear"].is_number_unsigned())
        return {400, error_body("destination with clientId and taxYear is required").dump()};
    std::string bytes;
    if (auto refused = check_upload(body, "fileData", "mimeType", bytes)) {
        if (refused->status == 422) reject_upload_.reset();
        return *refused;
    }
    const std::string key = text_of(metadata, "localBatchId") + "|" + text_of(metadata, "deviceId") + "|" +
                            text_of(metadata, "correlationId");
    auto& batch = existing_[key];
    batch.account_id = text_of(metadata, "accountId");
    batch.client_id = text_of(*destination, "clientId");
    batch.tax_year = (*destination)["taxYear"].get<std::int64_t>();
    auto ack = store_upload(body, bytes, text_of(body, "mimeType"), std::nullopt, batch.client_id);
    batch.acknowledgements.push_back(ack);
    return {201, json{{"content", {{"uploadAcknowledgement", ack}}}}.dump()};
}

DocumentDropPaths::Answer DocumentDropPaths::existing_status(const std::string& batch_id,
                                                             const httplib::Request& req) const {
    const auto it =
        existing_.find(batch_id + "|" + req.get_param_value("deviceId") + "|" + req.get_param_value("correlationId"));
    if (it == existing_.end()) return {404, error_body("no uploads for this batch").dump()};
    return {200, json{{"content",
                       {{"localBatchId", batch_id},
                        {"clientId", it->second.client_id},
                        {"taxYear", it->second.tax_year},
                        {"processingStatus", existing_processing_status_},
                        {"logicalUploads", it->second.acknowledgements}}}}
                     .dump()};
}

json DocumentDropPaths::snapshot() const {
    std::lock_guard lock(mu_);
    json sessions = json::object();
    for (const auto& [id, session] : sessions_) {
        sessions[id] = {{"accountId", session.account_id},
                        {"status", session.status},
                        {"finalClientId", optional_text(session.final_client_id)},
                        {"finalizedAt", optional_text(session.finalized_at)},
                        {"acknowledgements", session.acknowledgements}};
    }
    json existing = json::object();
    for (const auto& [key, batch] : existing_) {
        existing[key] = {{"accountId", batch.account_id},
                         {"clientId", batch.client_id},
                         {"taxYear", batch.tax_year},
                         {"acknowledgements", batch.acknowledgements}};
    }
    json idempotent = json::object();
    for (const auto& [key, seen] : idempotent_) {
        idempotent[key] = {{"body", seen.body}, {"status", seen.answer.status}, {"answer", seen.answer.body}};
    }
    json uploads = json::array();
    for (const auto& u : uploads_) {
        uploads.push_back({{"accountId", u.account_id},
                           {"logicalDocumentId", u.logical_document_id},
                           {"sessionDocumentId", u.session_document_id},
                           {"s3formsId", u.s3forms_id},
                           {"s3Key", u.s3_key},
                           {"fileName", u.file_name},
                           {"idempotencyKey", u.idempotency_key},
                           {"sessionId", optional_text(u.session_id)},
                           {"clientId", optional_text(u.client_id)}});
    }
    return {{"counter", counter_}, {"sessions", sessions}, {"existing", existing}, {"idempotent", idempotent}, {"uploads", uploads}};
}

void DocumentDropPaths::restore(const json& state) {
    std::lock_guard lock(mu_);
    counter_ = state.value("counter", std::uint64_t{0});
    sessions_.clear();
    const auto saved_sessions = state.value("sessions", json::object());
    for (const auto& [id, s] : saved_sessions.items()) {
        sessions_[id] = Session{s.value("accountId", ""), s.value("status", "uploading"), text_or_none(s, "finalClientId"),
                                text_or_none(s, "finalizedAt"), s.value("acknowledgements", std::vector<json>{})};
    }
    existing_.clear();
    const auto saved_existing = state.value("existing", json::object());
    for (const auto& [key, b] : saved_existing.items()) {
        existing_[key] = ExistingBatch{b.value("accountId", ""), b.value("clientId", ""), b.value("taxYear", std::int64_t{0}),
                                       b.value("acknowledgements", std::vector<json>{})};
    }
    idempotent_.clear();
    const auto saved_idempotent = state.value("idempotent", json::object());
    for (const auto& [key, seen] : saved_idempotent.items()) {
        idempotent_[key] = Remembered{seen.value("body", ""), Answer{seen.value("status", 200), seen.value("answer", "")}};
    }
    uploads_.clear();
    for (const auto& u : state.value("uploads", json::array())) {
        uploads_.push_back(DocumentDropStoredUpload{u.value("accountId", ""), u.value("logicalDocumentId", ""),
                                                    u.value("sessionDocumentId", ""), u.value("s3formsId", std::int64_t{0}),
                                                    u.value("s3Key", ""), u.value("fileName", ""), u.value("idempotencyKey", ""),
                                                    text_or_none(u, "sessionId"), text_or_none(u, "clientId")});
    }
}

}  // namespace lumenook::testing
