-- index idx_ack_batch on document_acknowledgements
CREATE INDEX idx_ack_batch ON document_acknowledgements (local_batch_id);
-- index idx_ack_stored_logical on document_acknowledgement_stored_documents
CREATE INDEX idx_ack_stored_logical
    ON document_acknowledgement_stored_documents (logical_document_id);
-- index idx_attempts_batch on operation_request_attempts
CREATE INDEX idx_attempts_batch ON operation_request_attempts (local_batch_id);
-- index idx_attempts_operation on operation_request_attempts
CREATE INDEX idx_attempts_operation ON operation_request_attempts (operation_id);
-- index idx_batches_cleanup_due on local_batches
CREATE INDEX idx_batches_cleanup_due
    ON local_batches (account_id, business_id, device_id, lifecycle_state, effective_retention_policy,
                      cleanup_not_before);
-- index idx_batches_tenant on local_batches
CREATE INDEX idx_batches_tenant ON local_batches (account_id, business_id, device_id);
-- index idx_batches_tenant_lifecycle on local_batches
CREATE INDEX idx_batches_tenant_lifecycle
    ON local_batches (account_id, business_id, device_id, lifecycle_state);
-- index idx_cleanup_doc on cleanup_attempts
CREATE INDEX idx_cleanup_doc ON cleanup_attempts (logical_document_id, attempt_number);
-- index idx_files_batch on local_files
CREATE INDEX idx_files_batch ON local_files (local_batch_id);
-- index idx_files_batch_state on local_files
CREATE INDEX idx_files_batch_state ON local_files (local_batch_id, file_state);
-- index idx_files_source_path_tenant on local_files
CREATE INDEX idx_files_source_path_tenant
    ON local_files (source_path, account_id, business_id, device_id);
-- index idx_files_tenant on local_files
CREATE INDEX idx_files_tenant ON local_files (account_id, business_id, device_id);
-- index idx_files_tenant_checksum on local_files
CREATE INDEX idx_files_tenant_checksum
    ON local_files (account_id, business_id, device_id, checksum_sha256);
-- index idx_inbox_claims_tenant on inbox_source_claims
CREATE INDEX idx_inbox_claims_tenant
    ON inbox_source_claims (account_id, business_id, device_id, claim_state);
-- index idx_ops_runnable on operations
CREATE INDEX idx_ops_runnable
    ON operations (account_id, business_id, device_id, operation_state, sequence_number);
-- index sqlite_autoindex_account_device_preferences_1 on account_device_preferences
;
-- index sqlite_autoindex_batch_manifests_1 on batch_manifests
;
-- index sqlite_autoindex_cleanup_attempts_1 on cleanup_attempts
;
-- index sqlite_autoindex_client_manifests_1 on client_manifests
;
-- index sqlite_autoindex_document_acknowledgements_1 on document_acknowledgements
;
-- index sqlite_autoindex_file_receipts_1 on file_receipts
;
-- index sqlite_autoindex_inbox_source_claims_1 on inbox_source_claims
;
-- index sqlite_autoindex_legacy_tenant_scope_aliases_1 on legacy_tenant_scope_aliases
;
-- index sqlite_autoindex_local_batches_1 on local_batches
;
-- index sqlite_autoindex_local_files_1 on local_files
;
-- index sqlite_autoindex_operation_request_attempts_1 on operation_request_attempts
;
-- index sqlite_autoindex_operations_1 on operations
;
-- index sqlite_autoindex_schema_meta_1 on schema_meta
;
-- index uq_batches_display_sequence_tenant on local_batches
CREATE UNIQUE INDEX uq_batches_display_sequence_tenant
    ON local_batches (account_id, business_id, device_id, display_sequence);
-- index uq_batches_folder_sequence on local_batches
CREATE UNIQUE INDEX uq_batches_folder_sequence
    ON local_batches (account_id, business_id, device_id, folder_date, folder_sequence)
    WHERE folder_date IS NOT NULL AND folder_sequence IS NOT NULL;
-- index uq_batches_short_id_tenant on local_batches
CREATE UNIQUE INDEX uq_batches_short_id_tenant
    ON local_batches (account_id, business_id, device_id, short_batch_id) WHERE short_batch_id IS NOT NULL;
-- index uq_ops_idempotency_tenant on operations
CREATE UNIQUE INDEX uq_ops_idempotency_tenant
    ON operations (account_id, business_id, device_id, idempotency_key);
-- table account_device_preferences on account_device_preferences
CREATE TABLE "account_device_preferences" (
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
-- table batch_manifests on batch_manifests
CREATE TABLE batch_manifests (
    local_batch_id TEXT PRIMARY KEY NOT NULL REFERENCES local_batches (local_batch_id) ON DELETE RESTRICT,
    manifest_version INTEGER NOT NULL,
    manifest_path TEXT NOT NULL,
    last_written_at TEXT,
    last_write_error TEXT,
    content_hash TEXT
);
-- table cleanup_attempts on cleanup_attempts
CREATE TABLE cleanup_attempts (
    attempt_id TEXT PRIMARY KEY NOT NULL,
    logical_document_id TEXT NOT NULL REFERENCES local_files (logical_document_id) ON DELETE RESTRICT,
    attempt_number INTEGER NOT NULL,
    step TEXT NOT NULL,
    succeeded INTEGER NOT NULL,
    error_message TEXT,
    attempted_at TEXT NOT NULL
);
-- table client_manifests on client_manifests
CREATE TABLE client_manifests (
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
-- table document_acknowledgement_stored_documents on document_acknowledgement_stored_documents
CREATE TABLE document_acknowledgement_stored_documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    logical_document_id TEXT NOT NULL
        REFERENCES document_acknowledgements (logical_document_id) ON DELETE CASCADE,
    session_document_id TEXT NOT NULL,
    s3forms_id INTEGER,
    s3_key TEXT,
    created_at TEXT NOT NULL
);
-- table document_acknowledgements on document_acknowledgements
CREATE TABLE document_acknowledgements (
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
-- table file_receipts on file_receipts
CREATE TABLE file_receipts (
    logical_document_id TEXT PRIMARY KEY NOT NULL
        REFERENCES local_files (logical_document_id) ON DELETE RESTRICT,
    receipt_version INTEGER NOT NULL,
    temp_receipt_path TEXT,
    final_receipt_path TEXT,
    published_at TEXT,
    last_error TEXT,
    updated_at TEXT NOT NULL
);
-- table inbox_source_claims on inbox_source_claims
CREATE TABLE inbox_source_claims (
    normalized_source_path TEXT NOT NULL PRIMARY KEY,
    account_id TEXT NOT NULL,
    business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    logical_document_id TEXT,
    claim_state TEXT NOT NULL,
    claimed_at TEXT NOT NULL,
    released_at TEXT
);
-- table legacy_tenant_scope_aliases on legacy_tenant_scope_aliases
CREATE TABLE legacy_tenant_scope_aliases (
    legacy_account_id TEXT NOT NULL,
    legacy_business_id TEXT NOT NULL,
    device_id TEXT NOT NULL,
    canonical_account_id TEXT NOT NULL,
    canonical_business_id TEXT NOT NULL,
    rekeyed_at TEXT NOT NULL,
    PRIMARY KEY (legacy_account_id, legacy_business_id, device_id)
);
-- table local_batches on local_batches
CREATE TABLE local_batches (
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
, display_sequence INTEGER, server_session_status TEXT, server_processing_status TEXT, last_reconciled_at TEXT, sync_issue_code TEXT, sync_issue_http_status INTEGER, sync_issue_actions TEXT, sync_acknowledged_count INTEGER, sync_total_count INTEGER, cancel_requested INTEGER NOT NULL DEFAULT 0, sync_issue_logical_document_id TEXT, visible_folder_path TEXT, desired_folder_path TEXT, destination_client_display_name TEXT, folder_date TEXT, folder_sequence INTEGER, processing_completed_at TEXT, cleanup_not_before TEXT, cleanup_last_error TEXT);
-- table local_files on local_files
CREATE TABLE local_files (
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
, source_file_identity TEXT);
-- table operation_request_attempts on operation_request_attempts
CREATE TABLE operation_request_attempts (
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
-- table operations on operations
CREATE TABLE operations (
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
, next_attempt_at TEXT);
-- table schema_meta on schema_meta
CREATE TABLE schema_meta (
    key TEXT PRIMARY KEY NOT NULL,
    value INTEGER NOT NULL,
    applied_at TEXT NOT NULL,
    checksum TEXT
);
-- table sqlite_sequence on sqlite_sequence
CREATE TABLE sqlite_sequence(name,seq);
