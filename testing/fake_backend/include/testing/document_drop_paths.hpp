#pragma once
// The stand-in back end's Document Drop paths: upload sessions for new clients (create, upload,
// finalize, read) and uploads straight into an existing client's return (upload, status):
//
//   POST /api/ext/sessions/                      → 201 {content: {sessionId, status "uploading"}}
//   POST /api/ext/sessions/{id}/upload/          → 201 {content: {uploadAcknowledgement}}
//   POST /api/ext/sessions/{id}/finalize/        → 200 {content: {clientId, finalizeAcknowledgement, status}}
//   GET  /api/ext/sessions/{id}/                 → 200 {content: {status, finalClientId, clientDisplayName,
//                                                                  finalizedAt, logicalUploads}}
//   POST /api/forms/document-drop/               → 201 {content: {uploadAcknowledgement}}
//   GET  /api/forms/document-drop/{batch}/?deviceId=&correlationId=
//                                                → 200 {content: {localBatchId, clientId, taxYear,
//                                                                  processingStatus, logicalUploads}}
//
// Every request must carry a live access token of the sign-in paths (AuthPaths) that has not been
// revoked (FakeBackend::revoke_token), and every POST "Content-Type: application/json"; answers come in
// the `content` envelope. Uploads are inline base64: the bytes go into the back end's object store under
// the acknowledgement's s3Key, so a test reads back what arrived. Uploads are checked like the real
// service: 422 with errorType password_required, password_incorrect (a PDF holding "/Encrypt" needs the
// expected password), empty_file, file_too_large (over 31,457,280 bytes), checksum_mismatch.
//
// Idempotency: a POST whose metadata.idempotencyKey was seen before with the same body bytes gets the
// first answer again and stores nothing; with another body it gets 409 (errorType idempotency_conflict).
// Only answers of requests carried out (2xx) are remembered: a refused upload may come again, corrected.
// The sessions are a state machine: uploads and finalize need a session of the caller's account in
// "uploading" (404 unknown, 409 session_finalized), a finalized session reads "completed".
//
// Faults: before the request is carried out (401, a seeded or injected 5xx, a scripted answer: nothing
// stored) or after it (connection closed without an answer, the answer held for hold_for, a non-JSON or
// a JSON-string body: stored, but the caller cannot tell). Every request is recorded byte for byte on
// arrival, before any check.
//
// Threading: handlers run on the server's threads; every member guards its state. Destroying the paths
// lets held answers go and waits for the handlers still running.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/auth_paths.hpp"
#include "testing/fake_backend.hpp"

namespace lumenook::testing {

enum class DocumentDropEndpoint { CreateSession, UploadDocument, Finalize, GetSession, UploadExisting, ExistingStatus };

enum class DocumentDropFault {
    Unauthorized,     // 401 before anything is done (twice in a row: a 401 after a good refresh)
    ServerError,      // `status` (5xx) before anything is done
    CloseConnection,  // carried out, then the connection is closed mid-answer
    HoldReply,        // carried out, then the answer waits hold_for (past the caller's time-out)
    NonJsonBody,      // carried out, answered with an HTML page
    StringBody,       // carried out, answered with a JSON string
};

struct DocumentDropRequest {
    DocumentDropEndpoint endpoint = DocumentDropEndpoint::CreateSession;
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string content_type;
    std::string authorization;
    std::string body;  // as received, byte for byte
};

// One document the back end stored (its bytes are in the object store under s3_key).
struct DocumentDropStoredUpload {
    std::string account_id;
    std::string logical_document_id;
    std::string session_document_id;
    std::int64_t s3forms_id = 0;
    std::string s3_key;
    std::string file_name;
    std::string idempotency_key;
    std::optional<std::string> session_id;  // none for an existing-client upload
    std::optional<std::string> client_id;   // the existing client
};

class DocumentDropPaths {
public:
    // Registers the routes on `backend` (before start()); `backend` and `auth` must outlive this.
    DocumentDropPaths(FakeBackend& backend, std::shared_ptr<AuthPaths> auth);
    ~DocumentDropPaths();
    DocumentDropPaths(const DocumentDropPaths&) = delete;
    DocumentDropPaths& operator=(const DocumentDropPaths&) = delete;

    // The next `count` requests to `endpoint` meet `fault` (`status` for ServerError).
    void inject(DocumentDropEndpoint endpoint, DocumentDropFault fault, int count = 1, int status = 503);
    // From now on each request fails with `status` before it is carried out with this probability,
    // drawn from a generator seeded with `seed` (a run is repeatable).
    void seed_server_errors(std::uint32_t seed, double probability, int status = 503);
    // From now on each request carried out has its answer held for hold_for with this probability,
    // drawn from a generator seeded with `seed` (stored, but the caller may give up or die waiting).
    void seed_held_replies(std::uint32_t seed, double probability);
    // The next `count` requests to `endpoint` that pass the checks get `answer` as it is; nothing stored.
    void script(DocumentDropEndpoint endpoint, ScriptedAnswer answer, int count = 1);
    // The next upload (either kind) that passes the checks is refused 422 with this errorType.
    void reject_next_upload(std::string error_type);
    // How long a HoldReply answer waits (real time; default 3 s).
    void set_hold_for(std::chrono::milliseconds how_long);
    // The password an encrypted PDF opens with (default "open-sesame").
    void set_pdf_password(std::string password);
    // The display name a finalized session reports for its new client (default none).
    void set_client_display_name(std::optional<std::string> name);
    // The processing status existing-client status replies report (default "processing").
    void set_existing_processing_status(std::string status);

    std::vector<DocumentDropRequest> received() const;
    std::vector<DocumentDropRequest> received(DocumentDropEndpoint endpoint) const;
    std::vector<DocumentDropStoredUpload> stored_uploads() const;
    // A session's content as GET answers it; none for an unknown one.
    std::optional<nlohmann::json> session(const std::string& session_id) const;
    // Bytes of a stored upload, read back from the object store.
    std::optional<std::string> stored_bytes(const DocumentDropStoredUpload& upload) const;

    // Sessions, existing-client batches, stored uploads and the answers kept for idempotency keys, as
    // JSON, and back: restore() replaces them (the bytes are in the core's object store).
    nlohmann::json snapshot() const;
    void restore(const nlohmann::json& state);

private:
    struct Session {
        std::string account_id;
        std::string status = "uploading";
        std::optional<std::string> final_client_id;
        std::optional<std::string> finalized_at;
        std::vector<nlohmann::json> acknowledgements;
    };
    struct ExistingBatch {
        std::string account_id;
        std::string client_id;
        std::int64_t tax_year = 0;
        std::vector<nlohmann::json> acknowledgements;
    };
    struct Answer {
        int status = 200;
        std::string body;  // JSON text
    };
    struct Remembered {
        std::string body;
        Answer answer;
    };
    struct Injected {
        DocumentDropFault fault;
        int remaining;
        int status;
    };

    void handle(DocumentDropEndpoint endpoint, const httplib::Request& req, httplib::Response& res);
    // The request carried out, under mu_.
    Answer carry_out(DocumentDropEndpoint endpoint, const httplib::Request& req, const nlohmann::json& body);
    Answer create_session(const nlohmann::json& body);
    Answer upload_document(const std::string& session_id, const nlohmann::json& body);
    Answer finalize(const std::string& session_id, const nlohmann::json& body);
    Answer get_session(const std::string& session_id) const;
    Answer upload_existing(const nlohmann::json& body);
    Answer existing_status(const std::string& batch_id, const httplib::Request& req) const;
    // The stored acknowledgement of a checked upload, or the refusal.
    std::optional<Answer> check_upload(const nlohmann::json& body, const std::string& data_key,
                                       const std::string& type_key, std::string& bytes) const;
    nlohmann::json store_upload(const nlohmann::json& body, const std::string& bytes, const std::string& content_type,
                                std::optional<std::string> session_id, std::optional<std::string> client_id);
    nlohmann::json session_content(const Session& session) const;
    std::optional<DocumentDropFault> take_fault(DocumentDropEndpoint endpoint, bool before, int& status);

    FakeBackend& backend_;
    std::shared_ptr<AuthPaths> auth_;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<DocumentDropRequest> received_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, ExistingBatch> existing_;  // by "batch|device|correlation"
    std::map<std::string, Remembered> idempotent_;   // by "account|key"
    std::vector<DocumentDropStoredUpload> uploads_;
    std::map<DocumentDropEndpoint, std::vector<Injected>> injected_;
    std::map<DocumentDropEndpoint, std::vector<std::pair<ScriptedAnswer, int>>> scripted_;
    std::optional<std::string> reject_upload_;
    std::optional<std::mt19937> server_error_rng_;
    double server_error_probability_ = 0;
    int server_error_status_ = 503;
    std::optional<std::mt19937> held_reply_rng_;
    double held_reply_probability_ = 0;
    std::chrono::milliseconds hold_for_{3000};
    std::string pdf_password_ = "open-sesame";
    std::optional<std::string> display_name_;
    std::string existing_processing_status_ = "processing";
    std::uint64_t counter_ = 0;
    int active_handlers_ = 0;
    bool closing_ = false;
};

}  // namespace lumenook::testing
