#include "document_drop/sync/backend_client.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "document_drop/runtime/tenant.hpp"

namespace lumenook_desktop_lib::document_drop::sync {

namespace {

// `others` as a compact object with one more text member placed at its key's place in byte order,
// without copying the text into a JSON value first (an upload's file data is tens of megabytes). Text
// that needs no escapes (Base64 never does) becomes the body itself: the members before it are put in
// front of it and the rest after it, inside the room its buffer keeps, so the body is written once.
std::string compact_object_with(const Json& others, std::string_view key, std::string&& text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80; });
    std::string before = "{";
    std::string after;
    for (const auto& [name, member] : others.items()) {
        std::string& side = key < std::string_view(name) ? after : before;
        if (side.size() > 1 || &side == &after) side += ',';
        side += Json(name).dump();
        side += ':';
        side += member.dump();
    }
    if (before.size() > 1) before += ',';
    before += Json(std::string(key)).dump();
    before += ':';
    after += '}';
    if (!plain) return before + Json(text).dump() + after;
    before += '"';
    text.reserve(before.size() + text.size() + 1 + after.size());  // kept by the upload's reader
    text.insert(0, before);
    text += '"';
    text += after;
    return std::move(text);
}

std::string uuid_text(const Uuid& id) { return id.to_string(); }

}  // namespace

Json build_upload_metadata(const UploadMetadata& m) {
    Json out = Json::object();
    out["accountId"] = m.account_id;
    out["businessId"] = m.business_id;
    if (m.checksum_sha256) out["checksumSha256"] = *m.checksum_sha256;
    out["correlationId"] = uuid_text(m.correlation_id);
    out["deviceId"] = uuid_text(m.device_id);
    out["idempotencyKey"] = m.idempotency_key;
    out["localBatchId"] = uuid_text(m.local_batch_id);
    if (m.logical_document_id) out["logicalDocumentId"] = uuid_text(*m.logical_document_id);
    out["operationId"] = uuid_text(m.operation_id);
    out["sourceChannel"] = kSourceChannel;
    return out;
}

std::string create_session_body(const UploadMetadata& metadata) {
    return Json{{"clientInfo", Json::object()}, {"metadata", build_upload_metadata(metadata)}}.dump();
}

std::string session_document_body(SessionDocumentUpload upload) {
    Json others = Json::object();
    others["fileName"] = upload.file_name;
    others["fileSize"] = upload.file_size;
    others["fileType"] = upload.file_type.value_or("application/pdf");
    others["metadata"] = build_upload_metadata(upload.metadata);
    if (upload.password) others["password"] = *upload.password;
    return compact_object_with(others, "fileData", std::move(upload.file_data));
}

std::string finalize_session_body(const UploadMetadata& metadata) {
    return Json{{"metadata", build_upload_metadata(metadata)}}.dump();
}

std::string existing_client_document_body(ExistingClientDocumentUpload upload) {
    Json others = Json::object();
    others["destination"] = {{"clientId", upload.client_id}, {"mode", "existing_client"}, {"taxYear", upload.tax_year}};
    others["fileName"] = upload.file_name;
    others["metadata"] = build_upload_metadata(upload.metadata);
    others["mimeType"] = upload.mime_type.value_or("application/pdf");
    if (upload.password) others["password"] = *upload.password;
    others["userType"] = upload.user_type;
    return compact_object_with(others, "fileData", std::move(upload.file_data));
}

BackendResult HttpDocumentDropBackend::create_upload_session(const UploadMetadata& metadata) {
    return post_backend_json(transport_, app_.clock(), "/api/ext/sessions/", create_session_body(metadata), options_);
}

BackendResult HttpDocumentDropBackend::upload_session_document(SessionDocumentUpload upload) {
    const std::string path = fmt::format("/api/ext/sessions/{}/upload/", uuid_text(upload.session_id));
    return post_backend_json(transport_, app_.clock(), path, session_document_body(std::move(upload)), options_);
}

BackendResult HttpDocumentDropBackend::finalize_upload_session(const Uuid& session_id, const UploadMetadata& metadata) {
    return post_backend_json(transport_, app_.clock(), fmt::format("/api/ext/sessions/{}/finalize/", uuid_text(session_id)),
                             finalize_session_body(metadata), options_);
}

BackendResult HttpDocumentDropBackend::get_upload_session(const Uuid& session_id) {
    return get_backend_json(transport_, app_.clock(), fmt::format("/api/ext/sessions/{}/", uuid_text(session_id)), options_);
}

BackendResult HttpDocumentDropBackend::upload_existing_client_document(ExistingClientDocumentUpload upload) {
    return post_backend_json(transport_, app_.clock(), "/api/forms/document-drop/", existing_client_document_body(std::move(upload)),
                             options_);
}

BackendResult HttpDocumentDropBackend::get_existing_client_upload_status(const Uuid& local_batch_id,
                                                                         const UploadMetadata& metadata) {
    return get_backend_json(transport_, app_.clock(), fmt::format("/api/forms/document-drop/{}/?deviceId={}&correlationId={}",
                                        uuid_text(local_batch_id), uuid_text(metadata.device_id),
                                        uuid_text(metadata.correlation_id)),
                            options_);
}

ReplyClass classify_reply(const BackendResult& outcome) {
    if (!outcome) return ReplyClass::TransportFailure;
    const int status = outcome->status;
    if (status == 400 || status == 401 || status == 403 || status == 409 || status == 422) return ReplyClass::Rejected;
    if (status == 408 || status == 429 || status >= 500) return ReplyClass::Retryable;
    if (status >= 200 && status <= 299) return ReplyClass::Success;
    return ReplyClass::OtherFailure;
}

TenantContextSource make_tenant_context_source(AppHandle& app) {
    return [&app] { return runtime::resolve_tenant_scope(app); };
}

}  // namespace lumenook_desktop_lib::document_drop::sync
