#include "document_drop/persistence/schema.hpp"

#include <array>

namespace lumenook_desktop_lib::document_drop::persistence {

namespace {

constexpr const char* kVersion1 = R"sql(
CREATE TABLE IF NOT EXISTS schema_meta (
    key TEXT PRIMARY KEY NOT NULL,
    value INTEGER NOT NULL,
    applied_at TEXT NOT NULL,
    checksum TEXT
);
CREATE TABLE IF NOT EXISTS local_batches (
    local_batch_id TEXT PRIMARY KEY NOT NULL,
    candidate_group_id TEXT NOT NULL,
    correlation_id TEXT NOT NULL,
    short_batch_id TEXT,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    lifecycle_state TEXT NOT NULL,
    folder_state TEXT,
    destination_mode TEXT NOT NULL,
    destination_client_id TEXT,
    destination_tax_year INTEGER,
    effective_retention_policy TEXT,
    source_channel TEXT NOT NULL DEFAULT 'desktop_document_drop',
    revision INTEGER NOT NULL DEFAULT 0,
    server_session_id TEXT,
    confirmed_at TEXT,
    secure_handoff_complete INTEGER NOT NULL DEFAULT 0,
    secure_handoff_reconciled_at TEXT,
    secure_handoff_failure_reason TEXT,
    new_client_session_id TEXT,
    new_client_client_id TEXT,
    new_client_finalized_at TEXT,
    existing_client_id TEXT,
    existing_client_tax_year INTEGER,
    tenant_visibility TEXT NOT NULL DEFAULT 'active',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_batches_tenant ON local_batches (account_id, business_id, device_id);
CREATE INDEX IF NOT EXISTS idx_batches_tenant_lifecycle
    ON local_batches (account_id, business_id, device_id, lifecycle_state);
CREATE UNIQUE INDEX IF NOT EXISTS uq_batches_short_id_tenant
    ON local_batches (account_id, business_id, device_id, short_batch_id) WHERE short_batch_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS local_files (
    logical_document_id TEXT PRIMARY KEY NOT NULL,
    local_batch_id TEXT NOT NULL REFERENCES local_batches (local_batch_id) ON DELETE RESTRICT,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    file_state TEXT NOT NULL,
    checksum_sha256 TEXT,
    size_bytes INTEGER,
    mime_type TEXT,
    is_selected_for_send INTEGER NOT NULL DEFAULT 1,
    duplicate_of_logical_document_id TEXT,
    attention_reason TEXT,
    last_error TEXT,
    source_path TEXT,
    staging_path TEXT,
    visible_path TEXT,
    desired_visible_path TEXT,
    receipt_path TEXT,
    receipt_version INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_files_batch ON local_files (local_batch_id);
CREATE INDEX IF NOT EXISTS idx_files_tenant ON local_files (account_id, business_id, device_id);
CREATE INDEX IF NOT EXISTS idx_files_tenant_checksum
    ON local_files (account_id, business_id, device_id, checksum_sha256);
CREATE TABLE IF NOT EXISTS document_acknowledgements (
    logical_document_id TEXT PRIMARY KEY NOT NULL
        REFERENCES local_files (logical_document_id) ON DELETE RESTRICT,
    local_batch_id TEXT NOT NULL REFERENCES local_batches (local_batch_id) ON DELETE RESTRICT,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    session_document_id TEXT,
    s3forms_id INTEGER,
    s3_key TEXT,
    acknowledged_at TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ack_batch ON document_acknowledgements (local_batch_id);
CREATE TABLE IF NOT EXISTS operations (
    operation_id TEXT PRIMARY KEY NOT NULL,
    local_batch_id TEXT NOT NULL REFERENCES local_batches (local_batch_id) ON DELETE RESTRICT,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    operation_state TEXT NOT NULL,
    idempotency_key TEXT NOT NULL,
    logical_document_id TEXT REFERENCES local_files (logical_document_id) ON DELETE RESTRICT,
    sequence_number INTEGER NOT NULL,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    last_attempt_at TEXT,
    last_error TEXT,
    claimed_at TEXT,
    claim_token TEXT,
    claim_expires_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS uq_ops_idempotency_tenant
    ON operations (account_id, business_id, device_id, idempotency_key);
CREATE INDEX IF NOT EXISTS idx_ops_runnable
    ON operations (account_id, business_id, device_id, operation_state, sequence_number);
CREATE TABLE IF NOT EXISTS account_device_preferences (
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    retention_preference TEXT,
    monitoring_enabled INTEGER,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (account_id, business_id, device_id)
);
CREATE TABLE IF NOT EXISTS batch_manifests (
    local_batch_id TEXT PRIMARY KEY NOT NULL REFERENCES local_batches (local_batch_id) ON DELETE RESTRICT,
    manifest_version INTEGER NOT NULL,
    manifest_path TEXT NOT NULL,
    last_written_at TEXT,
    last_write_error TEXT,
    content_hash TEXT
);
CREATE TABLE IF NOT EXISTS file_receipts (
    logical_document_id TEXT PRIMARY KEY NOT NULL
        REFERENCES local_files (logical_document_id) ON DELETE RESTRICT,
    receipt_version INTEGER NOT NULL,
    temp_receipt_path TEXT,
    final_receipt_path TEXT,
    published_at TEXT,
    last_error TEXT,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cleanup_attempts (
    attempt_id TEXT PRIMARY KEY NOT NULL,
    logical_document_id TEXT NOT NULL REFERENCES local_files (logical_document_id) ON DELETE RESTRICT,
    attempt_number INTEGER NOT NULL,
    step TEXT NOT NULL,
    succeeded INTEGER NOT NULL,
    error_message TEXT,
    attempted_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_cleanup_doc ON cleanup_attempts (logical_document_id, attempt_number);
)sql";

// Files that could be sent had been stored deselected by an older build; select them again.
constexpr const char* kVersion2 = R"sql(
UPDATE local_files SET is_selected_for_send = 1
 WHERE file_state IN ('staged', 'duplicate_warning') AND is_selected_for_send = 0;
)sql";

// Durable per-tenant display numbers, in creation order with the id breaking ties.
constexpr const char* kVersion3 = R"sql(
ALTER TABLE local_batches ADD COLUMN display_sequence INTEGER;
UPDATE local_batches SET display_sequence = (
    SELECT COUNT(*) FROM local_batches AS other
     WHERE other.account_id = local_batches.account_id
       AND other.business_id = local_batches.business_id
       AND other.device_id = local_batches.device_id
       AND (other.created_at < local_batches.created_at
            OR (other.created_at = local_batches.created_at
                AND other.local_batch_id <= local_batches.local_batch_id)));
UPDATE local_batches SET display_sequence = 1 WHERE display_sequence IS NULL;
CREATE UNIQUE INDEX IF NOT EXISTS uq_batches_display_sequence_tenant
    ON local_batches (account_id, business_id, device_id, display_sequence);
)sql";

constexpr const char* kVersion4 = R"sql(
CREATE TABLE IF NOT EXISTS document_acknowledgement_stored_documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    logical_document_id TEXT NOT NULL
        REFERENCES document_acknowledgements (logical_document_id) ON DELETE CASCADE,
    session_document_id TEXT NOT NULL,
    s3forms_id INTEGER,
    s3_key TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ack_stored_logical
    ON document_acknowledgement_stored_documents (logical_document_id);
INSERT INTO document_acknowledgement_stored_documents
    (logical_document_id, session_document_id, s3forms_id, s3_key, created_at)
SELECT logical_document_id, session_document_id, s3forms_id, s3_key, created_at
  FROM document_acknowledgements WHERE session_document_id IS NOT NULL;
)sql";

constexpr const char* kVersion5 = R"sql(
CREATE TABLE IF NOT EXISTS operation_request_attempts (
    attempt_id TEXT PRIMARY KEY NOT NULL,
    operation_id TEXT NOT NULL REFERENCES operations (operation_id) ON DELETE RESTRICT,
    local_batch_id TEXT NOT NULL REFERENCES local_batches (local_batch_id) ON DELETE RESTRICT,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    outcome TEXT NOT NULL,
    http_status INTEGER,
    error_code TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_attempts_operation ON operation_request_attempts (operation_id);
CREATE INDEX IF NOT EXISTS idx_attempts_batch ON operation_request_attempts (local_batch_id);
ALTER TABLE local_batches ADD COLUMN server_session_status TEXT;
ALTER TABLE local_batches ADD COLUMN server_processing_status TEXT;
ALTER TABLE local_batches ADD COLUMN last_reconciled_at TEXT;
)sql";

constexpr const char* kVersion6 = R"sql(
ALTER TABLE local_batches ADD COLUMN sync_issue_code TEXT;
ALTER TABLE local_batches ADD COLUMN sync_issue_http_status INTEGER;
ALTER TABLE local_batches ADD COLUMN sync_issue_actions TEXT;
ALTER TABLE local_batches ADD COLUMN sync_acknowledged_count INTEGER;
ALTER TABLE local_batches ADD COLUMN sync_total_count INTEGER;
ALTER TABLE local_batches ADD COLUMN cancel_requested INTEGER NOT NULL DEFAULT 0;
ALTER TABLE operations ADD COLUMN next_attempt_at TEXT;
)sql";

constexpr const char* kVersion7 = R"sql(
ALTER TABLE local_batches ADD COLUMN sync_issue_logical_document_id TEXT;
)sql";

constexpr const char* kVersion8 = R"sql(
ALTER TABLE local_batches ADD COLUMN visible_folder_path TEXT;
ALTER TABLE local_batches ADD COLUMN desired_folder_path TEXT;
ALTER TABLE local_batches ADD COLUMN destination_client_display_name TEXT;
ALTER TABLE local_batches ADD COLUMN folder_date TEXT;
ALTER TABLE local_batches ADD COLUMN folder_sequence INTEGER;
ALTER TABLE local_batches ADD COLUMN processing_completed_at TEXT;
ALTER TABLE local_batches ADD COLUMN cleanup_not_before TEXT;
ALTER TABLE local_batches ADD COLUMN cleanup_last_error TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS uq_batches_folder_sequence
    ON local_batches (account_id, business_id, device_id, folder_date, folder_sequence)
    WHERE folder_date IS NOT NULL AND folder_sequence IS NOT NULL;
CREATE TABLE IF NOT EXISTS client_manifests (
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    client_id TEXT NOT NULL,
    manifest_version INTEGER NOT NULL,
    manifest_path TEXT NOT NULL,
    display_folder_path TEXT NOT NULL,
    user_renamed INTEGER NOT NULL DEFAULT 0,
    last_written_at TEXT,
    last_write_error TEXT,
    content_hash TEXT,
    PRIMARY KEY (account_id, business_id, device_id, client_id)
);
CREATE INDEX IF NOT EXISTS idx_batches_cleanup_due
    ON local_batches (account_id, business_id, device_id, lifecycle_state, effective_retention_policy,
                      cleanup_not_before);
)sql";

constexpr const char* kVersion9 = R"sql(
ALTER TABLE account_device_preferences ADD COLUMN monitoring_paused INTEGER NOT NULL DEFAULT 0;
ALTER TABLE account_device_preferences ADD COLUMN business_display_name TEXT;
CREATE TABLE IF NOT EXISTS legacy_tenant_scope_aliases (
    legacy_account_id TEXT NOT NULL,
    legacy_business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    canonical_account_id TEXT NOT NULL,
    canonical_business_id TEXT NOT NULL,
    rekeyed_at TEXT NOT NULL,
    PRIMARY KEY (legacy_account_id, legacy_business_id, device_id)
);
CREATE TABLE IF NOT EXISTS inbox_source_claims (
    normalized_source_path TEXT NOT NULL PRIMARY KEY,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    logical_document_id TEXT,
    claim_state TEXT NOT NULL,
    claimed_at TEXT NOT NULL,
    released_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_inbox_claims_tenant
    ON inbox_source_claims (account_id, business_id, device_id, claim_state);
)sql";

// A partial upsert could leave monitoring_enabled NULL; rebuild the table with the flag NOT NULL.
constexpr const char* kVersion10 = R"sql(
CREATE TABLE account_device_preferences_new (
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    retention_preference TEXT,
    monitoring_enabled INTEGER NOT NULL DEFAULT 0,
    monitoring_paused INTEGER NOT NULL DEFAULT 0,
    business_display_name TEXT,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (account_id, business_id, device_id)
);
INSERT INTO account_device_preferences_new
    (account_id, business_id, device_id, retention_preference, monitoring_enabled, monitoring_paused,
     business_display_name, updated_at)
SELECT account_id, business_id, device_id, retention_preference, COALESCE(monitoring_enabled, 0),
       monitoring_paused, business_display_name, updated_at
  FROM account_device_preferences;
DROP TABLE account_device_preferences;
ALTER TABLE account_device_preferences_new RENAME TO account_device_preferences;
)sql";

constexpr const char* kVersion11 = R"sql(
ALTER TABLE local_files ADD COLUMN source_file_identity TEXT;
)sql";

// The intake looks a file up by its source path (the tenant's row, and whose row it is) and asks
// whether a batch holds a sendable file, once per file: without these each lookup read every file row.
constexpr const char* kVersion12 = R"sql(
CREATE INDEX IF NOT EXISTS idx_files_source_path_tenant
    ON local_files (source_path, account_id, business_id, device_id);
CREATE INDEX IF NOT EXISTS idx_files_batch_state ON local_files (local_batch_id, file_state);
)sql";

constexpr std::array<Migration, 12> kMigrations{{
    {1, kVersion1}, {2, kVersion2}, {3, kVersion3}, {4, kVersion4}, {5, kVersion5}, {6, kVersion6},
    {7, kVersion7}, {8, kVersion8}, {9, kVersion9}, {10, kVersion10}, {11, kVersion11}, {12, kVersion12},
}};

}  // namespace

std::span<const Migration> document_drop_migrations() { return kMigrations; }

}  // namespace lumenook_desktop_lib::document_drop::persistence
