// Contracts of the Document Drop batches: the batch snapshot (contract version 5), the answers of the
// batch commands, the settings and the batch events. The host writes the same shapes; both sides must
// agree exactly.
import { z } from "zod";
import { activeTenantContextSchema } from "./documentDropWindowSchemas";
import { count, flag, nonEmptyText, taxYear, text, uuid } from "./contractRules";

export const batchLifecycleSchema = z.enum([
  "collecting", "saved_for_later", "awaiting_destination", "ready_to_send", "queued", "syncing", "cancelling",
  "needs_attention", "handed_off", "cancelled",
]);
export const fileStateSchema = z.enum([
  "detected", "stabilizing", "staged", "duplicate_warning", "needs_attention", "queued", "uploading", "acknowledged",
  "failed", "local_cleanup_pending", "local_content_removed", "receipt_written", "staging_cleaned",
]);
export const fileAttentionReasonSchema = z.enum([
  "file_too_large", "unsupported_type", "encrypted_pdf", "source_locked", "source_missing", "source_moved",
  "source_overwritten",
]);
export const syncIssueCodeSchema = z.enum([
  "file_type_unrecognized", "network_unavailable", "server_unavailable", "authentication_required",
  "permission_denied", "outbox_incomplete", "ambiguous_response", "password_required", "password_incorrect",
  "file_too_large", "unsupported_file_type", "empty_file", "corrupt_file", "checksum_mismatch",
  "unknown_validation_error", "unknown",
]);
export const allowedActionSchema = z.enum(["retry", "stop_and_remove", "view_details"]);
export const folderStateSchema = z.enum([
  "pending_client_identity", "organized", "rename_pending", "rename_needs_retry", "user_renamed", "originals_present",
  "receipts_only",
]);
export const destinationModeSchema = z.enum(["unassigned", "new_client", "existing_client"]);
export const retentionPolicySchema = z.enum(["keep_local", "remove_after_handoff"]);
export const batchChangeReasonSchema = z.enum([
  "lifecycle_changed", "file_state_changed", "destination_changed", "handoff_updated", "attention_required",
  "file_removed", "local_maintenance_changed",
]);

const shortBatchId = z.string().regex(/^[A-Z0-9]{6}$/, "shortBatchId must be six uppercase alphanumeric characters");
const checksumSha256 = z.string().regex(/^[0-9a-f]{64}$/, "checksumSha256 must be lowercase hex");

export const destinationSchema = z.discriminatedUnion("mode", [
  z.strictObject({ mode: z.literal("unassigned") }),
  z.strictObject({ mode: z.literal("new_client") }),
  z.strictObject({
    mode: z.literal("existing_client"),
    clientId: nonEmptyText,
    taxYear,
    clientDisplayName: nonEmptyText.optional(),
    clientEmail: text.optional(),
  }),
]);
export type DocumentDropDestination = z.infer<typeof destinationSchema>;

const documentEntrySchema = z.strictObject({
  logicalDocumentId: uuid,
  fileState: fileStateSchema,
  logicalDocument: z
    .strictObject({
      logicalDocumentId: uuid,
      checksumSha256,
      sizeBytes: z.number().int().min(1),
      mimeType: text.optional(),
    })
    .optional(),
});

const acknowledgementSchema = z.strictObject({
  logicalDocumentId: uuid,
  acknowledgedAt: nonEmptyText,
  storedDocuments: z
    .array(z.strictObject({ sessionDocumentId: uuid, s3formsId: z.number().int().optional(), s3Key: text.optional() }))
    .min(1),
});

const secureHandoffSchema = z.strictObject({
  secureHandoffComplete: flag,
  destinationMode: destinationModeSchema,
  correlationId: uuid,
  documentAcknowledgements: z.array(acknowledgementSchema),
  newClientDestination: z.strictObject({ sessionId: uuid, clientId: nonEmptyText, finalizedAt: nonEmptyText }).optional(),
  existingClientDestination: z.strictObject({ clientId: nonEmptyText, taxYear }).optional(),
  reconciledAt: nonEmptyText.optional(),
  failureReason: text.optional(),
});

const syncIssueSchema = z.strictObject({
  code: syncIssueCodeSchema,
  httpStatus: z.number().int().optional(),
  acknowledgedCount: count,
  totalCount: count,
  allowedActions: z.array(allowedActionSchema),
  logicalDocumentId: uuid.optional(),
});

export const batchSnapshotSchema = z.strictObject({
  contractVersion: z.literal(5),
  localBatchId: uuid,
  candidateGroupId: uuid,
  correlationId: uuid,
  shortBatchId: shortBatchId.optional(),
  tenant: z.strictObject({ accountId: nonEmptyText, businessId: nonEmptyText, deviceId: uuid }),
  lifecycleState: batchLifecycleSchema,
  folderState: folderStateSchema.optional(),
  destination: destinationSchema,
  effectiveRetentionPolicy: retentionPolicySchema,
  sourceChannel: z.literal("desktop_document_drop").optional(),
  logicalDocuments: z.array(documentEntrySchema),
  secureHandoff: secureHandoffSchema.optional(),
  serverSessionStatus: nonEmptyText.optional(),
  serverProcessingStatus: nonEmptyText.optional(),
  lastReconciledAt: nonEmptyText.optional(),
  syncIssue: syncIssueSchema.optional(),
  revision: count,
});
export type BatchSnapshot = z.infer<typeof batchSnapshotSchema>;

export const batchMutationAnswerSchema = z.strictObject({ snapshot: batchSnapshotSchema });
export const moveAnswerSchema = z.strictObject({
  sourceBatchId: uuid,
  sourceRevision: count,
  targetBatchId: uuid,
  targetRevision: count,
  sourceSnapshot: batchSnapshotSchema,
  targetSnapshot: batchSnapshotSchema,
});
export type MoveAnswer = z.infer<typeof moveAnswerSchema>;

export const fileRowSchema = z.strictObject({
  logicalDocumentId: uuid,
  displayName: nonEmptyText,
  sizeBytes: count.optional(),
  fileState: fileStateSchema,
  attentionReason: fileAttentionReasonSchema.optional(),
  duplicateOfLogicalDocumentId: uuid.optional(),
  isSelectedForSend: flag,
});
export const batchReviewSchema = z.strictObject({ snapshot: batchSnapshotSchema, files: z.array(fileRowSchema) });
export type BatchReview = z.infer<typeof batchReviewSchema>;

export const batchSummarySchema = z.strictObject({
  localBatchId: uuid,
  lifecycleState: batchLifecycleSchema,
  revision: count,
  fileCount: count,
  selectedCount: count,
  needsAttentionCount: count,
  displayGroupNumber: z.number().int().min(1),
  shortBatchId: text.optional(),
  createdAt: nonEmptyText,
});
export const managerSnapshotSchema = z.strictObject({
  needsReview: z.array(batchSummarySchema),
  savedForLater: z.array(batchSummarySchema),
  queued: z.array(batchSummarySchema),
  needsAttention: z.array(batchSummarySchema),
});
export type ManagerSnapshot = z.infer<typeof managerSnapshotSchema>;

export const settingsSchema = z.strictObject({
  monitoringEnabled: flag,
  monitoringPaused: flag,
  retentionPreference: retentionPolicySchema,
  managedFolderPath: nonEmptyText,
  autostartEnabled: flag,
  featureAvailable: flag,
  activeTenant: activeTenantContextSchema.optional(),
});
export type DocumentDropSettings = z.infer<typeof settingsSchema>;

const byteValue = z.number().int().min(0).max(255);
export const previewFileSchema = z.strictObject({
  displayName: nonEmptyText,
  mimeType: text.optional(),
  bytes: z.union([z.instanceof(Uint8Array), z.array(byteValue)]),
});
export type PreviewFile = z.infer<typeof previewFileSchema>;

export const batchUpdatedEventSchema = z.strictObject({ localBatchId: uuid, revision: count, reason: batchChangeReasonSchema });
export const attentionRequiredEventSchema = z.strictObject({ localBatchId: uuid, revision: count });
