// The Document Drop batch and file changes. Each carries the batch's expected revision; an answer that
// fails its contract counts as a failed command although the host performed it.
import type { z } from "zod";
import { commandFamily, transportLogger } from "../commands";
import {
  batchMutationAnswerSchema,
  moveAnswerSchema,
  type BatchSnapshot,
  type DocumentDropDestination,
  type MoveAnswer,
} from "./documentDropWorkflowSchemas";

const family = commandFamily(
  [
    "move_document_drop_files_to_new_batch", "undo_document_drop_move_files", "merge_document_drop_groups_command",
    "set_document_drop_file_selection", "continue_document_drop_batch", "back_document_drop_batch",
    "resume_document_drop_batch", "save_document_drop_batch_for_later", "set_document_drop_batch_destination",
    "confirm_document_drop_batch_and_send", "cancel_document_drop_queued_batch", "retry_document_drop_sync",
    "retry_document_drop_local_cleanup", "set_document_drop_encrypted_pdf_password", "retry_document_drop_file_staging",
    "remove_document_drop_file_from_batch",
  ],
  (name) => `Document Drop workflow command "${name}" failed`,
);
export const documentDropWorkflowCommandNames = family.names;
type WorkflowCommand = (typeof documentDropWorkflowCommandNames)[number];

export interface BatchRevision {
  localBatchId: string;
  expectedRevision: number;
}

// An answer that fails its contract fails the command (the host applied it; its event reloads the
// screens) and is logged like any failed command.
function checked<S extends z.ZodType>(schema: S, name: WorkflowCommand, answer: unknown): z.infer<S> {
  const parsed = schema.safeParse(answer);
  if (parsed.success) return parsed.data;
  transportLogger.error(`Document Drop workflow command "${name}" failed`, parsed.error);
  throw parsed.error;
}
async function mutate(name: WorkflowCommand, request: object): Promise<{ snapshot: BatchSnapshot }> {
  return checked(batchMutationAnswerSchema, name, await family.call(name, { request }));
}
async function move(name: WorkflowCommand, request: object): Promise<MoveAnswer> {
  return checked(moveAnswerSchema, name, await family.call(name, { request }));
}

export const moveFilesToNewBatch = (request: { sourceBatchId: string; logicalDocumentIds: string[]; expectedRevision: number }) =>
  move("move_document_drop_files_to_new_batch", request);
export const undoMoveFiles = (request: {
  sourceBatchId: string;
  sourceExpectedRevision: number;
  targetBatchId: string;
  targetExpectedRevision: number;
  logicalDocumentIds: string[];
}) => move("undo_document_drop_move_files", request);
export const mergeGroups = (request: {
  sourceBatchId: string;
  sourceExpectedRevision: number;
  targetBatchId: string;
  targetExpectedRevision: number;
}) => move("merge_document_drop_groups_command", request);
export const setFileSelection = (
  batch: BatchRevision,
  selections: { logicalDocumentId: string; isSelectedForSend: boolean }[],
) => mutate("set_document_drop_file_selection", { ...batch, selections });
export const continueBatch = (batch: BatchRevision) => mutate("continue_document_drop_batch", batch);
export const backBatch = (batch: BatchRevision) => mutate("back_document_drop_batch", batch);
export const resumeBatch = (batch: BatchRevision) => mutate("resume_document_drop_batch", batch);
export const saveBatchForLater = (batch: BatchRevision) => mutate("save_document_drop_batch_for_later", batch);
export const setBatchDestination = (batch: BatchRevision, destination: DocumentDropDestination) =>
  mutate("set_document_drop_batch_destination", { ...batch, destination });
export const confirmBatchAndSend = (batch: BatchRevision, destination: DocumentDropDestination) =>
  mutate("confirm_document_drop_batch_and_send", { ...batch, destination });
export const cancelQueuedBatch = (batch: BatchRevision) => mutate("cancel_document_drop_queued_batch", batch);
export const retrySync = (batch: BatchRevision) => mutate("retry_document_drop_sync", batch);
export const retryLocalCleanup = (batch: BatchRevision) => mutate("retry_document_drop_local_cleanup", batch);
export const setEncryptedPdfPassword = (batch: BatchRevision, logicalDocumentId: string, password: string) =>
  mutate("set_document_drop_encrypted_pdf_password", { ...batch, logicalDocumentId, password });
export const retryFileStaging = (batch: BatchRevision, logicalDocumentId: string) =>
  mutate("retry_document_drop_file_staging", { ...batch, logicalDocumentId });
export const removeFileFromBatch = (batch: BatchRevision, logicalDocumentId: string) =>
  mutate("remove_document_drop_file_from_batch", { ...batch, logicalDocumentId });
