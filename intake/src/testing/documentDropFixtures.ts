// Fixture batches for the Document Drop pages, in the shapes the host's store answers: a tenant, tray
// snapshots, batch snapshots, file rows, manager snapshots, and a fake host that serves them.
import { FakeHost } from "./fakeHost";

export const TENANT = {
  accountId: "acct-a", businessId: "biz-a", businessName: "North Office", userEmail: "pat@example.com",
  signedOut: false, parked: false, pendingReviewCount: 1, pendingQueuedCount: 0,
};
export const SIGNED_OUT = { ...TENANT, accountId: "", businessId: "", businessName: "", userEmail: "", signedOut: true };

export function tray(extra: Record<string, unknown> = {}) {
  return { pendingReviewCount: 1, needsAttention: false, monitoring: "watching", enabled: true, activeTenant: TENANT, ...extra };
}

export const batchId = (n: number) => `aaaaaaaa-1111-4111-8111-${String(n).padStart(12, "0")}`;
export const docId = (n: number) => `dddddddd-1111-4111-8111-${String(n).padStart(12, "0")}`;

export function snapshot(n: number, lifecycleState: string, revision: number, extra: Record<string, unknown> = {}) {
  return {
    contractVersion: 5, localBatchId: batchId(n), candidateGroupId: `bbbbbbbb-1111-4111-8111-${String(n).padStart(12, "0")}`,
    correlationId: `cccccccc-1111-4111-8111-${String(n).padStart(12, "0")}`,
    tenant: { accountId: "acct-a", businessId: "biz-a", deviceId: "11111111-2222-4333-8444-555555555555" },
    lifecycleState, destination: { mode: "unassigned" }, effectiveRetentionPolicy: "keep_local",
    logicalDocuments: [], revision, ...extra,
  };
}

export function file(n: number, displayName: string, extra: Record<string, unknown> = {}) {
  return { logicalDocumentId: docId(n), displayName, sizeBytes: 1536, fileState: "staged", isSelectedForSend: true, ...extra };
}

export function summary(n: number, lifecycleState: string, revision: number, extra: Record<string, unknown> = {}) {
  return {
    localBatchId: batchId(n), lifecycleState, revision, fileCount: 2, selectedCount: 2, needsAttentionCount: 0,
    displayGroupNumber: n, createdAt: "1767225600000", ...extra,
  };
}

export function manager(lists: Partial<Record<"needsReview" | "savedForLater" | "queued" | "needsAttention", unknown[]>> = {}) {
  return { needsReview: [], savedForLater: [], queued: [], needsAttention: [], ...lists };
}

export const SETTINGS = {
  monitoringEnabled: true, monitoringPaused: false, retentionPreference: "keep_local",
  managedFolderPath: "C:\\Users\\pat\\Lumenook Drop", autostartEnabled: true, featureAvailable: true,
};

/** A companion-window host on `target` with the given batches; each answer can be replaced later. */
export function companionHost(options: {
  target?: unknown;
  tray?: unknown;
  manager?: unknown;
  reviews?: Record<string, unknown>;
  settings?: unknown;
} = {}) {
  const reviews = options.reviews ?? {};
  return new FakeHost({ label: "document-drop" })
    .answer("get_document_drop_window_navigation", options.target === undefined ? null : { target: options.target, presentation: "explicit" })
    .answer("take_initial_document_drop_receipt_target", null)
    .answer("get_document_drop_tray_state", options.tray ?? tray())
    .answer("get_document_drop_window_collapsed", false)
    .answer("get_document_drop_manager_snapshot", options.manager ?? manager())
    .answer("get_document_drop_settings", options.settings ?? SETTINGS)
    .handle("get_document_drop_batch_review", ({ query }) => {
      const id = (query as { localBatchId: string }).localBatchId;
      if (!(id in reviews)) throw new Error(`no review for ${id}`);
      return structuredClone(reviews[id]);
    })
    .answer("show_document_drop_window", null)
    .answer("focus_document_drop_window", null)
    .answer("set_document_drop_window_collapsed", null)
    .answer("get_access_token", "token-1");
}
