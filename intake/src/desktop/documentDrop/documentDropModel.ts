// The Document Drop pages' derived values as plain functions: the scope key, the notification rule,
// batch numbers and merge candidates of the manager snapshot, what a batch review allows, and the
// texts computed from values (sizes, dates, tax years). No React, no host calls.
import { isCommandError } from "../commands";
import type { DocumentDropActiveTenantContext, TraySnapshot } from "./documentDropWindowSchemas";
import type { BatchReview, BatchSnapshot, ManagerSnapshot } from "./documentDropWorkflowSchemas";

export type BatchSummary = ManagerSnapshot["needsReview"][number];
export type FileRow = BatchReview["files"][number];
export type ListName = keyof ManagerSnapshot;
export const LIST_NAMES: readonly ListName[] = ["needsReview", "savedForLater", "queued", "needsAttention"];

export const INITIAL_TRAY_SNAPSHOT: TraySnapshot = {
  pendingReviewCount: 0, needsAttention: false, monitoring: "disabled", enabled: false,
};

/** The tenant the cache holds: "signed-out", "unknown" or "accountId:businessId". */
export function scopeKeyOf(tenant: DocumentDropActiveTenantContext | undefined): string {
  if (tenant === undefined || tenant.signedOut) return "signed-out";
  if (tenant.accountId === "" || tenant.businessId === "") return "unknown";
  return `${tenant.accountId}:${tenant.businessId}`;
}

export const isSignedIn = (tenant: DocumentDropActiveTenantContext | undefined): tenant is DocumentDropActiveTenantContext =>
  tenant !== undefined && !tenant.signedOut;

/** Whether the step from `previous` to `next` raises a notification; the first snapshot never does. */
export function snapshotNotifies(previous: TraySnapshot | undefined, next: TraySnapshot): boolean {
  if (previous === undefined) return false;
  if (next.pendingReviewCount <= 0 && !next.needsAttention) return false;
  return (!previous.needsAttention && next.needsAttention) || next.pendingReviewCount > previous.pendingReviewCount;
}

/** A review belongs to the screens only when its tenant is the active, signed-in one with both ids. */
export function reviewBelongsToTenant(review: BatchReview, tenant: DocumentDropActiveTenantContext | undefined): boolean {
  if (!isSignedIn(tenant) || tenant.accountId === "" || tenant.businessId === "") return false;
  return review.snapshot.tenant.accountId === tenant.accountId && review.snapshot.tenant.businessId === tenant.businessId;
}

export type HeaderStatus = "disabled" | "needsAttention" | "review" | "paused" | "watching";

export function headerStatusOf(snapshot: TraySnapshot): HeaderStatus {
  if (!snapshot.enabled) return "disabled";
  if (snapshot.needsAttention) return "needsAttention";
  if (snapshot.pendingReviewCount > 0) return "review";
  if (snapshot.monitoring === "paused") return "paused";
  return "watching";
}

// ---- failures --------------------------------------------------------------------------------------

function messageOf(error: unknown): string {
  if (isCommandError(error)) return error.message;
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

/** A host refusal for a missing or expired sign-in, as a command error object or a thrown text. */
export function isAuthFailure(error: unknown): boolean {
  if (isCommandError(error) && error.kind === "Auth") return true;
  const message = messageOf(error);
  if (message.includes("Authentication failed") || message.includes("Not authenticated")) return true;
  try {
    const parsed: unknown = JSON.parse(message);
    return typeof parsed === "object" && parsed !== null && (parsed as { kind?: unknown }).kind === "Auth";
  } catch {
    return false;
  }
}

/** The host refused a change because the batch moved on since it was read. */
export const isRevisionFailure = (error: unknown): boolean => messageOf(error).toLowerCase().includes("revision");

// ---- the manager snapshot ---------------------------------------------------------------------------

/** One entry per batch over the four lists; a later list's entry replaces an earlier one in place. */
export function allBatches(manager: ManagerSnapshot | undefined): BatchSummary[] {
  const byId = new Map<string, BatchSummary>();
  for (const list of LIST_NAMES) for (const batch of manager?.[list] ?? []) byId.set(batch.localBatchId, batch);
  return [...byId.values()];
}

export const findBatch = (manager: ManagerSnapshot | undefined, id: string | undefined) =>
  id === undefined ? undefined : allBatches(manager).find((batch) => batch.localBatchId === id);

export const collectingGroups = (manager: ManagerSnapshot | undefined) =>
  allBatches(manager).filter((batch) => batch.lifecycleState === "collecting" && batch.fileCount > 0);

export const mergeCandidates = (manager: ManagerSnapshot | undefined, id: string) =>
  collectingGroups(manager).filter((batch) => batch.localBatchId !== id);

export function isMergeSource(manager: ManagerSnapshot | undefined, id: string): boolean {
  return collectingGroups(manager).some((batch) => batch.localBatchId === id) && mergeCandidates(manager, id).length > 0;
}

export type RowMeta =
  | { kind: "sendingAttention" }
  | { kind: "filesAttention"; count: number }
  | { kind: "sending"; count: number }
  | { kind: "waiting"; count: number }
  | { kind: "selected"; selected: number; total: number };

export function rowMetaOf(list: ListName, batch: BatchSummary): RowMeta {
  if (list === "needsAttention" || batch.needsAttentionCount > 0) {
    if (batch.lifecycleState === "needs_attention" && batch.needsAttentionCount === 0) return { kind: "sendingAttention" };
    return { kind: "filesAttention", count: Math.max(batch.needsAttentionCount, 1) };
  }
  if (list === "queued") {
    return batch.lifecycleState === "syncing" ? { kind: "sending", count: batch.fileCount } : { kind: "waiting", count: batch.fileCount };
  }
  return { kind: "selected", selected: batch.selectedCount, total: batch.fileCount };
}

/** The selection after toggling `id`: removed when chosen, else added, keeping at most the last two. */
export function toggledSelection(selected: readonly string[], id: string): string[] {
  if (selected.includes(id)) return selected.filter((chosen) => chosen !== id);
  return selected.length >= 2 ? [selected[selected.length - 1], id] : [...selected, id];
}

// ---- a batch review ---------------------------------------------------------------------------------

export const isPreparing = (review: BatchReview) =>
  review.snapshot.lifecycleState === "collecting" && review.files.some((f) => f.fileState === "detected" || f.fileState === "stabilizing");
export const isEditable = (review: BatchReview) =>
  review.snapshot.lifecycleState === "collecting" || review.snapshot.lifecycleState === "saved_for_later";
export const selectableFiles = (review: BatchReview) => review.files.filter((f) => f.fileState !== "needs_attention");
export const selectedFiles = (review: BatchReview) => review.files.filter((f) => f.isSelectedForSend);
export function allSelectableSelected(review: BatchReview): boolean {
  const selectable = selectableFiles(review);
  return selectable.length > 0 && selectable.every((f) => f.isSelectedForSend);
}
export function canMove(review: BatchReview): boolean {
  const selected = selectedFiles(review).length;
  return selected > 0 && selected < review.files.length;
}
export const isPreviewable = (file: FileRow) => file.fileState === "staged" || file.fileState === "duplicate_warning";

/** While this holds the review is read again every 2500 ms. */
export function reviewNeedsPolling(review: BatchReview): boolean {
  const state = review.snapshot.lifecycleState;
  if (isPreparing(review) || state === "queued" || state === "syncing" || state === "cancelling") return true;
  return state === "handed_off" && review.files.some((f) => f.fileState === "local_cleanup_pending" || f.fileState === "local_content_removed");
}

export type CleanupPhase = "removing" | "removed" | "handedOff";

export function cleanupPhaseOf(review: BatchReview): CleanupPhase {
  if (review.files.some((f) => f.fileState === "local_cleanup_pending" || f.fileState === "local_content_removed")) return "removing";
  if (review.snapshot.effectiveRetentionPolicy === "remove_after_handoff" && review.files.length > 0
    && review.files.every((f) => f.fileState === "receipt_written" || f.fileState === "staging_cleaned")) return "removed";
  return "handedOff";
}

export const isExistingClientBatch = (snapshot: BatchSnapshot) =>
  snapshot.destination.mode === "existing_client" || snapshot.secureHandoff?.destinationMode === "existing_client";

export function clientOfBatch(snapshot: BatchSnapshot): string | undefined {
  const handoff = snapshot.secureHandoff;
  return handoff?.newClientDestination?.clientId
    ?? handoff?.existingClientDestination?.clientId
    ?? (snapshot.destination.mode === "existing_client" ? snapshot.destination.clientId : undefined);
}

export type PanelKey =
  | "file_too_large" | "unsupported_type" | "encrypted_pdf" | "source_locked" | "source_missing" | "source_moved"
  | "source_overwritten" | "password_incorrect" | "empty_file" | "corrupt_file" | "checksum_mismatch" | "unknown_validation_error";
export type PanelAction = "enterPassword" | "retry" | "remove";

const PANEL_ACTIONS: Record<PanelKey, PanelAction[]> = {
  file_too_large: ["remove"], unsupported_type: ["remove"], encrypted_pdf: ["enterPassword"], source_locked: ["retry"],
  source_missing: ["retry", "remove"], source_moved: ["retry", "remove"], source_overwritten: ["retry", "remove"],
  password_incorrect: ["enterPassword"], empty_file: ["remove"], corrupt_file: ["remove"],
  checksum_mismatch: ["retry", "remove"], unknown_validation_error: ["remove"],
};

const PANEL_OF_CODE: Partial<Record<string, PanelKey>> = {
  password_required: "encrypted_pdf", password_incorrect: "password_incorrect", file_too_large: "file_too_large",
  unsupported_file_type: "unsupported_type", file_type_unrecognized: "unsupported_type", empty_file: "empty_file",
  corrupt_file: "corrupt_file", checksum_mismatch: "checksum_mismatch", unknown_validation_error: "unknown_validation_error",
};

/** The attention panel of a file: the sync issue's code first when it has one, else the attention reason. */
export function attentionPanelOf(attentionReason: string | undefined, syncCode?: string): { key: PanelKey; actions: PanelAction[] } | undefined {
  const key = (syncCode !== undefined ? PANEL_OF_CODE[syncCode] : undefined) ?? (attentionReason as PanelKey | undefined);
  return key !== undefined && Object.hasOwn(PANEL_ACTIONS, key) ? { key, actions: PANEL_ACTIONS[key] } : undefined;
}

// ---- texts from values ------------------------------------------------------------------------------

export function sizeText(bytes: number | undefined): string {
  if (bytes === undefined) return "—";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

// Dates of batches and of the last upload check, in the interface language.
export { dateText, dateTimeText } from "../../i18n/dates";

/** Tax years offered: the current tax year (this year in December, else last year) down to 2020. */
export function taxYearsOffered(now: Date): number[] {
  const current = now.getMonth() === 11 ? now.getFullYear() : now.getFullYear() - 1;
  const years: number[] = [];
  for (let year = current; year >= 2020; year -= 1) years.push(year);
  return years;
}

export type FileKind = "pdf" | "image" | "other";
const IMAGE_EXTENSIONS = ["jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif"];

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function fileKindOf(name: string): FileKind {
  const extension = extensionOf(name);
  if (extension === "pdf") return "pdf";
  return IMAGE_EXTENSIONS.includes(extension) ? "image" : "other";
}

export type PreviewKind = "native" | "unsupported" | "pdf" | "image" | "text";

export function previewKindOf(name: string): PreviewKind {
  const extension = extensionOf(name);
  if (["heic", "heif", "tif", "tiff", "svg", "bmp"].includes(extension)) return "native";
  if (extension === "pdf") return "pdf";
  if (["jpg", "jpeg", "png", "gif", "webp"].includes(extension)) return "image";
  if (["json", "txt", "csv", "md", "xml", "log", "tsv", "yaml", "yml"].includes(extension)) return "text";
  return "unsupported";
}

export interface ClientRecord {
  clientId: string | number;
  firstName?: string | null;
  lastName?: string | null;
  displayName?: string | null;
  email?: string | null;
  assignee?: { firstName?: string | null; lastName?: string | null } | null;
  status?: string | null;
}

export function clientDisplayName(client: ClientRecord): string {
  // The back end's own display name tells apart clients who share a name (and often an e-mail).
  const name = client.displayName?.trim() || `${client.firstName ?? ""} ${client.lastName ?? ""}`.trim();
  return name !== "" ? name : client.email ?? "";
}

/** The second line of a search result: the e-mail when it is not the name, then the assignee or status. */
export function clientDetailLine(client: ClientRecord): string {
  const parts: string[] = [];
  const email = client.email ?? "";
  if (email !== "" && email !== clientDisplayName(client)) parts.push(email);
  if (client.assignee) {
    const assignee = `${client.assignee.firstName ?? ""} ${client.assignee.lastName ?? ""}`.trim();
    if (assignee !== "") parts.push(assignee);
  } else if (client.status) parts.push(client.status);
  return parts.join(" · ");
}
