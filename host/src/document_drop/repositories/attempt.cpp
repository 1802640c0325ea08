#include "document_drop/repositories/attempt.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <common/assign_or_return.hpp>
#include <common/base64.hpp>
#include <common/utf8.hpp>

#include "document_drop/repositories/batches.hpp"
#include "document_drop/repositories/outbox.hpp"
#include "document_drop/repositories/snapshots.hpp"
#include "document_drop/storage/staging_paths.hpp"
#include "document_drop/workflow/batch_lifecycle.hpp"
#include "document_drop/workflow/cancellation.hpp"
#include "document_drop/workflow/staged_copy.hpp"

namespace lumenook_desktop_lib::document_drop::repositories {

using namespace persistence;

namespace {

// Binds ?4 to the operation id and runs a one-row UPDATE of the tenant's operation.
StoreResult<void> update_operation(db::Connection& connection, const TenantScope& tenant, const Uuid& operation_id,
                                   std::string_view assignments, const std::function<void(db::Statement&)>& bind) {
    auto statement = connection.prepare(fmt::format("UPDATE operations SET {} WHERE {} AND operation_id = ?4",
                                                    assignments, tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, tenant, 1);
        statement->bind(4, operation_id.to_string());
        bind(*statement);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    (void)changed;
    return {};
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The extension a MIME type (compared in lower case) gives a name that has none.
std::optional<std::string_view> extension_for_mime_type(std::string_view mime_type) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"},
        {"image/png", "png"},
        {"image/heic", "heic"},
        {"image/heif", "heif"},
        {"application/pdf", "pdf"},
        {"application/zip", "zip"},
        {"application/x-zip-compressed", "zip"},
        {"application/msword", "doc"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    };
    const std::string lower = ascii_lower(mime_type);
    for (const auto& [type, extension] : kTable)
        if (type == lower) return extension;
    return std::nullopt;
}

}  // namespace

std::string_view attempt_outcome_as_str(AttemptOutcome outcome) {
    return kAttemptOutcomeWords[static_cast<std::size_t>(outcome)];
}

std::int64_t now_millis(const lumenook::common::Clock& clock) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    return std::max<std::int64_t>(ms, 0);
}

std::int64_t retry_delay_millis(std::int64_t attempt_count) {
    const std::int64_t n = std::clamp<std::int64_t>(attempt_count, 1, 4);
    return 2000 * (std::int64_t{1} << (n - 1));
}

std::int64_t ambiguous_delay_millis(std::int64_t attempt_count) {
    return attempt_count > 4 ? 60'000 : retry_delay_millis(attempt_count);
}

StoreResult<void> release_expired_claims(db::Connection& connection, const TenantScope& tenant, std::int64_t now_ms) {
    auto statement = connection.prepare(fmt::format(
        "UPDATE operations SET operation_state = 'planned', claim_token = NULL, claim_expires_at = NULL, "
        "claimed_at = NULL, updated_at = ?4 WHERE {} AND operation_state = 'in_flight' AND claim_expires_at IS NOT "
        "NULL AND claim_expires_at < ?4",
        tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, tenant, 1);
        statement->bind(4, std::to_string(now_ms));
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    (void)changed;
    return {};
}

StoreResult<void> release_claims_made_before(db::Connection& connection, const TenantScope& tenant,
                                             std::int64_t started_ms) {
    // Compared as numbers: a claim written by a clock before 2001 has fewer digits.
    auto statement = connection.prepare(fmt::format(
        "UPDATE operations SET operation_state = 'planned', claim_token = NULL, claim_expires_at = NULL, "
        "claimed_at = NULL, updated_at = ?5 WHERE {} AND operation_state = 'in_flight' AND (claimed_at IS NULL OR "
        "CAST(claimed_at AS INTEGER) < ?4)",
        tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, tenant, 1);
        statement->bind(4, started_ms).bind(5, now_millis_text());
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    (void)changed;
    return {};
}

StoreResult<std::optional<ClaimedOperation>> claim_next_operation(db::Connection& connection,
                                                                  const TenantScope& tenant, std::int64_t now_ms) {
    const Uuid token = random_uuid();
    const std::string now = std::to_string(now_ms);
    const std::string expires = std::to_string(now_ms + kClaimLeaseMillis);
    LUMENOOK_ASSIGN_OR_RETURN(auto transaction, db::Transaction::begin(connection), sql_error);

    LUMENOOK_ASSIGN_OR_RETURN(
        auto select,
        connection.prepare(fmt::format(
            "SELECT o.operation_id, o.local_batch_id FROM operations o WHERE {0} AND o.operation_state IN ('planned', "
            "'ambiguous') AND (o.next_attempt_at IS NULL OR o.next_attempt_at <= ?4) AND (o.claim_expires_at IS NULL "
            "OR o.claim_expires_at < ?4) AND NOT EXISTS (SELECT 1 FROM operations earlier WHERE "
            "earlier.local_batch_id = o.local_batch_id AND {1} AND earlier.sequence_number < o.sequence_number AND "
            "earlier.operation_state NOT IN ('succeeded', 'cancelled')) AND EXISTS (SELECT 1 FROM local_batches b "
            "WHERE b.local_batch_id = o.local_batch_id AND {2} AND b.lifecycle_state IN ('queued', 'syncing') AND "
            "b.cancel_requested = 0) ORDER BY o.sequence_number ASC LIMIT 1",
            tenant_predicate("o.", 1), tenant_predicate("earlier.", 1), tenant_predicate("b.", 1))),
        sql_error);
    bind_tenant(select, tenant, 1);
    select.bind(4, now);
    LUMENOOK_ASSIGN_OR_RETURN(const bool found, select.step(), sql_error);
    if (!found) {
        if (auto done = transaction.commit(); !done) return tl::unexpected(sql_error(done.error()));
        return std::nullopt;
    }
    LUMENOOK_ASSIGN_OR_RETURN(const std::string operation_text, select.text(0), sql_error);
    LUMENOOK_ASSIGN_OR_RETURN(const std::string batch_text, select.text(1), sql_error);
    // Read before anything is written: a row whose batch id does not read is never left claimed.
    const auto batch_id = parse_uuid(batch_text);
    if (!batch_id) return tl::unexpected(LifecycleError::invalid_enum(batch_id.error()));

    auto update = connection.prepare(fmt::format(
        "UPDATE operations SET operation_state = 'in_flight', claim_token = ?5, claimed_at = ?4, claim_expires_at = "
        "?6, updated_at = ?4 WHERE {} AND operation_id = ?7 AND operation_state IN ('planned', 'ambiguous') AND "
        "(claim_expires_at IS NULL OR claim_expires_at < ?4)",
        tenant_predicate("", 1)));
    if (update) {
        bind_tenant(*update, tenant, 1);
        update->bind(4, now).bind(5, token.to_string()).bind(6, expires).bind(7, operation_text);
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(update));
    if (changed == 0) {
        if (auto done = transaction.commit(); !done) return tl::unexpected(sql_error(done.error()));
        return std::nullopt;
    }

    LUMENOOK_ASSIGN_OR_RETURN(auto reread,
                              connection.prepare(fmt::format("SELECT {} FROM operations WHERE {} AND operation_id = ?4",
                                                             kOperationColumns, tenant_predicate("", 1))),
                              sql_error);
    bind_tenant(reread, tenant, 1);
    reread.bind(4, operation_text);
    LUMENOOK_ASSIGN_OR_RETURN(const OperationRow row, query_operation_rows(reread), sql_error);
    if (auto done = transaction.commit(); !done) return tl::unexpected(sql_error(done.error()));
    return ClaimedOperation{row.operation_id,       row.kind, row.operation_state, row.idempotency_key,
                            row.logical_document_id, *batch_id, token};
}

StoreResult<void> mark_attempt_started(db::Connection& connection, const TenantScope& tenant,
                                       const Uuid& operation_id, std::int64_t now_ms) {
    auto statement = connection.prepare(fmt::format(
        "UPDATE operations SET attempt_count = attempt_count + 1, last_attempt_at = ?5, updated_at = ?5 WHERE {} AND "
        "operation_id = ?4 AND operation_state = 'in_flight'",
        tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, tenant, 1);
        statement->bind(4, operation_id.to_string()).bind(5, std::to_string(now_ms));
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    (void)changed;
    return {};
}

StoreResult<std::int64_t> operation_attempt_count(db::Connection& connection, const TenantScope& tenant,
                                                  const Uuid& operation_id) {
    auto statement = connection.prepare(fmt::format("SELECT attempt_count FROM operations WHERE {} AND operation_id = ?4",
                                                    tenant_predicate("", 1)));
    if (statement) {
        bind_tenant(*statement, tenant, 1);
        statement->bind(4, operation_id.to_string());
    }
    return query_single_integer(statement);
}

StoreResult<void> reschedule_operation(db::Connection& connection, const TenantScope& tenant,
                                       const Uuid& operation_id, std::int64_t next_attempt_ms) {
    return update_operation(connection, tenant, operation_id,
                            "operation_state = 'planned', next_attempt_at = ?5, claim_token = NULL, "
                            "claim_expires_at = NULL, claimed_at = NULL, updated_at = ?6",
                            [&](db::Statement& s) { s.bind(5, std::to_string(next_attempt_ms)).bind(6, now_millis_text()); });
}

StoreResult<void> finish_operation(db::Connection& connection, const TenantScope& tenant, const Uuid& operation_id,
                                   OperationState state, const std::optional<std::string>& last_error) {
    return update_operation(connection, tenant, operation_id,
                            "operation_state = ?5, last_error = ?6, updated_at = ?7, claim_token = NULL, "
                            "claim_expires_at = NULL",
                            [&](db::Statement& s) {
                                s.bind(5, operation_state_as_str(state)).bind(6, last_error).bind(7, now_millis_text());
                            });
}

StoreResult<void> finish_ambiguous_operation(db::Connection& connection, const TenantScope& tenant,
                                             const Uuid& operation_id, std::int64_t next_attempt_ms) {
    return update_operation(connection, tenant, operation_id,
                            "operation_state = 'ambiguous', last_error = 'ambiguous_response', next_attempt_at = ?5, "
                            "updated_at = ?6, claim_token = NULL, claim_expires_at = NULL",
                            [&](db::Statement& s) { s.bind(5, std::to_string(next_attempt_ms)).bind(6, now_millis_text()); });
}

std::optional<std::string> sanitize_attempt_error_code(const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    std::string text = lumenook::common::to_utf8_lossy(*code);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.size() > 120) {
        std::size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    if (text.find('/') != std::string::npos) return std::string("request_error");
    const std::string lower = ascii_lower(text);
    for (const std::string_view secret : {"password", "token", "bearer"})
        if (lower.find(secret) != std::string::npos) return std::string("auth_or_secret_error");
    if (text.empty()) return std::nullopt;
    return text;
}

StoreResult<void> record_request_attempt(db::Connection& connection, const RequestAttempt& attempt) {
    auto statement = connection.prepare(
        "INSERT INTO operation_request_attempts (attempt_id, operation_id, local_batch_id, account_id, business_id, "
        "device_id, outcome, http_status, error_code, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (statement) {
        std::optional<std::int64_t> status;
        if (attempt.http_status) status = *attempt.http_status;
        statement->bind_all(random_uuid().to_string(), attempt.operation_id.to_string(),
                            attempt.local_batch_id.to_string(), attempt.account_id, attempt.business_id,
                            attempt.device_id.to_string(), attempt_outcome_as_str(attempt.outcome), status,
                            sanitize_attempt_error_code(attempt.error_code), now_millis_text());
    }
    LUMENOOK_ASSIGN_OR_RETURN(const auto changed, run_changes(statement));
    (void)changed;
    return {};
}

std::string staged_upload_file_name(std::string_view source_path, const std::optional<std::string>& mime_type) {
    // Stored source paths use either separator (Windows paths are stored with backslashes).
    const auto slash = source_path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? source_path : source_path.substr(slash + 1));
    if (name.empty() || !lumenook::common::is_valid_utf8(name)) name = "document";
    const auto dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0 && dot + 1 < name.size();
    if (has_extension) return name;
    if (mime_type)
        if (const auto extension = extension_for_mime_type(*mime_type)) return fmt::format("{}.{}", name, *extension);
    if (dot == std::string::npos) return name + ".pdf";
    return name;
}

namespace {

// Whole groups of three bytes encode without padding, so the pieces' texts join into the whole one.
constexpr std::size_t kEncodePiece = 3 * 16'384;

std::size_t base64_size(std::uint64_t bytes) { return static_cast<std::size_t>(4 * ((bytes + 2) / 3)); }

StagedUpload staged_upload_of(const LocalFileRecord& file, std::uint64_t size) {
    StagedUpload upload;
    upload.file_name = staged_upload_file_name(file.source_path, file.mime_type);
    upload.mime_type = file.mime_type;
    upload.checksum = file.checksum_sha256;
    upload.file_size = file.size_bytes ? static_cast<std::uint64_t>(*file.size_bytes) : size;
    upload.file_data.reserve(base64_size(size) + kUploadBodyRoom);
    return upload;
}

}  // namespace

StagedUpload build_staged_upload(const LocalFileRecord& file, std::string_view bytes) {
    StagedUpload upload = staged_upload_of(file, bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += kEncodePiece)
        upload.file_data += lumenook::common::base64_encode(bytes.substr(at, kEncodePiece));
    return upload;
}

tl::expected<StagedUpload, std::string> read_staged_upload(platform::FileSystem& files,
                                                           const std::filesystem::path& staging_folder,
                                                           const std::filesystem::path& canonical,
                                                           const LocalFileRecord& file) {
    const auto limit = workflow::kPreviewSizeLimit;
    auto opened = workflow::open_contained_staged_copy(files, staging_folder, canonical, limit);
    if (!opened) return tl::unexpected(opened.error().display());
    StagedUpload upload = staged_upload_of(file, opened->size);
    std::vector<char> piece(kEncodePiece);
    std::uint64_t total = 0;
    for (bool more = true; more;) {
        // A piece is encoded only when full (or at the end): reads may answer fewer bytes.
        std::size_t filled = 0;
        while (filled < piece.size()) {
            auto n = opened->file->read(std::as_writable_bytes(std::span(piece.data() + filled, piece.size() - filled)));
            if (!n) return tl::unexpected(workflow::PreviewFileError::io(n.error().description).display());
            if (*n == 0) {
                more = false;
                break;
            }
            filled += *n;
        }
        total += filled;
        // A copy that grew since its size was read is still held to the limit.
        if (total > limit) return tl::unexpected(workflow::PreviewFileError::of(workflow::PreviewFileError::Kind::TooLarge).display());
        upload.file_data += lumenook::common::base64_encode(std::string_view(piece.data(), filled));
    }
    if (!file.size_bytes) upload.file_size = total;
    return upload;
}

tl::expected<StagedUpload, std::string> load_staged_upload(const db::DocumentDropConnection& database,
                                                           platform::FileSystem& files,
                                                           const std::filesystem::path& staging_folder,
                                                           const TenantScope& tenant, const Uuid& logical_document_id) {
    std::optional<LocalFileRecord> row;
    {
        auto guard = database->lock();
        if (!guard) return tl::unexpected(guard.error().display());
        auto loaded = load_local_file(**guard, tenant, logical_document_id);
        if (!loaded) return tl::unexpected(loaded.error().display());
        row = std::move(*loaded);
    }
    if (!row) return tl::unexpected(std::string("ingest row missing"));
    if (!row->staging_path) return tl::unexpected(std::string("staging path missing"));
    auto canonical = workflow::resolve_previewable_copy(files, staging_folder, *row->staging_path);
    if (!canonical) return tl::unexpected(canonical.error().display());
    return read_staged_upload(files, staging_folder, *canonical, *row);
}

StoreResult<void> begin_batch_sync(db::Connection& connection, const TenantScope& tenant, const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(const auto snapshot, load_batch_snapshot(connection, tenant, batch_id));
    if (snapshot.lifecycle_state != BatchLifecycleState::Queued) return {};
    LUMENOOK_ASSIGN_OR_RETURN(const auto revision,
                              workflow::transition_batch_lifecycle(connection, tenant, batch_id, snapshot.revision,
                                                                   BatchLifecycleState::Syncing));
    (void)revision;
    return {};
}

StoreResult<void> finish_cancellation_if_requested(db::Connection& connection, const TenantScope& tenant,
                                                   const Uuid& batch_id) {
    LUMENOOK_ASSIGN_OR_RETURN(const bool requested, is_cancel_requested(connection, tenant, batch_id));
    if (!requested) return {};
    return workflow::finish_batch_cancellation(connection, tenant, batch_id);
}

db::DbResult<void> begin_file_upload(const db::DocumentDropConnection& database, const TenantScope& tenant,
                                     const Uuid& batch_id, const Uuid& logical_document_id) {
    auto guard = database->lock();
    if (!guard) return tl::unexpected(guard.error());
    (void)update_file_state(**guard, tenant, logical_document_id, batch_id, FileState::Queued, FileState::Uploading,
                            std::nullopt);
    return {};
}

std::optional<std::string> lookup_encrypted_pdf_password(PasswordMap& passwords, const Uuid& logical_document_id) {
    auto map = passwords.lock();
    if (!map) return std::nullopt;
    const auto found = (*map)->find(logical_document_id);
    if (found == (*map)->end()) return std::nullopt;
    return found->second;
}

void erase_encrypted_pdf_password(PasswordMap& passwords, const Uuid& logical_document_id) {
    if (auto map = passwords.lock()) (*map)->erase(logical_document_id);
}

std::optional<std::string> reply_error_type(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto content = body.find("content");
    const Json& holder = content != body.end() && content->is_object() ? *content : body;
    const auto type = holder.find("errorType");
    if (type == holder.end() || !type->is_string()) return std::nullopt;
    return type->get<std::string>();
}

std::optional<DocumentAcknowledgement> reply_upload_acknowledgement(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto content = body.find("content");
    if (content == body.end() || !content->is_object()) return std::nullopt;
    const auto ack = content->find("uploadAcknowledgement");
    if (ack == content->end()) return std::nullopt;
    auto read = document_acknowledgement_from_value(*ack);
    if (!read) return std::nullopt;
    return std::move(*read);
}

}  // namespace lumenook_desktop_lib::document_drop::repositories
