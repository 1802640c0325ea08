#pragma once
// The only way Document Drop talks to the back end: create an upload session for a new client, upload
// each file into it, finalize it, read it back; upload a file straight into an existing client's
// return and read that upload's status. Every call gives the status and the JSON body of the answer,
// or an error when no usable answer came; judging the answer is the caller's work (`classify_reply`).
//
//     HttpDocumentDropBackend backend(app, commands::http::document_drop_backend_transport(app));
//     auto created = backend.create_upload_session(metadata);
//     if (classify_reply(created) == ReplyClass::Success) { /* content.sessionId ... */ }
//
// Request bodies are compact JSON with keys in ascending byte order; optional fields are left out,
// never null. An upload's file data (tens of megabytes of base64) is moved into the body, not copied.
//
// Ownership: an HttpDocumentDropBackend holds the application handle (which outlives it), its transport
// and its transfer options; it keeps no connection and no token between calls.
// Threading: calls may run on several threads at once; they share only the credential store, whose
// refresh is single-flight.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app.hpp"
#include "document_drop/ids.hpp"
#include "document_drop/json_record.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/sync/transfer.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

inline constexpr std::string_view kSourceChannel = "desktop_document_drop";

struct UploadMetadata {
    std::string account_id;
    std::string business_id;
    Uuid correlation_id;
    Uuid device_id;
    Uuid local_batch_id;
    Uuid operation_id;
    std::string idempotency_key;
    std::optional<Uuid> logical_document_id;
    std::optional<std::string> checksum_sha256;
};

// The metadata object of every POST body, sourceChannel included.
Json build_upload_metadata(const UploadMetadata& metadata);

struct SessionDocumentUpload {
    Uuid session_id;
    std::string file_name;
    std::optional<std::string> file_type;  // "application/pdf" when none
    std::uint64_t file_size = 0;
    std::string file_data;  // standard base64 with padding
    UploadMetadata metadata;
    std::optional<std::string> password;  // an encrypted PDF's document password
};

struct ExistingClientDocumentUpload {
    UploadMetadata metadata;
    std::string client_id;
    std::uint16_t tax_year = 0;
    std::string file_name;
    std::string user_type = "taxClient";
    std::string file_data;
    std::optional<std::string> mime_type;  // "application/pdf" when none
    std::optional<std::string> password;
};

class DocumentDropBackend {
public:
    virtual ~DocumentDropBackend() = default;
    virtual BackendResult create_upload_session(const UploadMetadata& metadata) = 0;
    virtual BackendResult upload_session_document(SessionDocumentUpload upload) = 0;
    virtual BackendResult finalize_upload_session(const Uuid& session_id, const UploadMetadata& metadata) = 0;
    virtual BackendResult get_upload_session(const Uuid& session_id) = 0;
    virtual BackendResult upload_existing_client_document(ExistingClientDocumentUpload upload) = 0;
    // Uses only the metadata's device id and correlation id.
    virtual BackendResult get_existing_client_upload_status(const Uuid& local_batch_id,
                                                            const UploadMetadata& metadata) = 0;
};

// The request bodies, as they go on the wire.
std::string create_session_body(const UploadMetadata& metadata);
std::string session_document_body(SessionDocumentUpload upload);
std::string finalize_session_body(const UploadMetadata& metadata);
std::string existing_client_document_body(ExistingClientDocumentUpload upload);

class HttpDocumentDropBackend final : public DocumentDropBackend {
public:
    HttpDocumentDropBackend(AppHandle& app, BackendTransport transport, TransferOptions options = {})
        : app_(app), transport_(std::move(transport)), options_(std::move(options)) {}

    BackendResult create_upload_session(const UploadMetadata& metadata) override;
    BackendResult upload_session_document(SessionDocumentUpload upload) override;
    BackendResult finalize_upload_session(const Uuid& session_id, const UploadMetadata& metadata) override;
    BackendResult get_upload_session(const Uuid& session_id) override;
    BackendResult upload_existing_client_document(ExistingClientDocumentUpload upload) override;
    BackendResult get_existing_client_upload_status(const Uuid& local_batch_id,
                                                    const UploadMetadata& metadata) override;

private:
    AppHandle& app_;
    BackendTransport transport_;
    TransferOptions options_;
};

// The reply classes, tested in this order.
enum class ReplyClass { TransportFailure, Rejected, Retryable, Success, OtherFailure };
// No answer: a transport failure (whatever the error); 400, 401, 403, 409, 422: rejected; 408, 429 and
// 500 and above: retryable; 2xx: success; anything else: another failure.
ReplyClass classify_reply(const BackendResult& outcome);

// The active tenant, resolved anew at each call, or why there is none.
using TenantContextSource = std::function<AppResult<persistence::TenantScope>()>;
TenantContextSource make_tenant_context_source(AppHandle& app);

}  // namespace lumenook_desktop_lib::document_drop::sync
