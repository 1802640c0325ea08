// The host's run status as the pages read it, the state groups the run views decide by, bulk
// progress, and the two events that carry them to the run overlay.
import { invoke, isDesktopHost, listen, type Unlisten } from "./host";

export interface BlockingDialog {
  ruleId: string | null;
  label: string | null;
  title: string | null;
  messagePreview: string | null;
  className: string | null;
  userAction: string | null;
}

export interface ProgressEvent {
  formCode: string | null;
  formLabel: string | null;
  fieldsWritten?: number;
  fieldsSkipped?: number;
  fieldsFailed?: number;
}

export interface DetailProgress {
  label: string;
  done: number;
  total: number;
}

/** The client a run is for: the main window names it when it relays a status to the run overlay. */
export interface RunClientRef {
  clientId: string;
  taxYear: number;
  clientName: string | null;
}

export interface RunStatus {
  runId: string | null;
  state: string;
  platform?: string | null;
  currentForm: string | null;
  currentFormLabel: string | null;
  progressEvents: ProgressEvent[];
  totalForms: number | null;
  currentTimestepId?: string | null;
  detailProgress: DetailProgress | null;
  drakeWindow?: unknown;
  blockingDialog: BlockingDialog | null;
  cancelRequested?: boolean;
  supportsSkip: boolean;
  errors: string[];
  failureReason: string | null;
  failureKind?: string | null;
  failedForm: string | null;
  safeToAdvance: boolean | null;
  client?: RunClientRef | null;
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function clientRef(value: unknown): RunClientRef | null {
  const c = record(value);
  if (c === null || typeof c.clientId !== "string" || typeof c.taxYear !== "number") return null;
  return { clientId: c.clientId, taxYear: c.taxYear, clientName: text(c.clientName) };
}

/** A status from a host answer or event; absent or mistyped members read as null, false or empty. */
export function normalizeRunStatus(value: unknown): RunStatus {
  const v = record(value) ?? {};
  const dialog = record(v.blockingDialog);
  const detail = record(v.detailProgress);
  const events = Array.isArray(v.progressEvents) ? v.progressEvents : [];
  return {
    ...v,
    runId: text(v.runId),
    state: text(v.state) ?? "idle",
    currentForm: text(v.currentForm),
    currentFormLabel: text(v.currentFormLabel),
    progressEvents: events.map((e) => {
      const r = record(e) ?? {};
      return { ...r, formCode: text(r.formCode), formLabel: text(r.formLabel) };
    }),
    totalForms: typeof v.totalForms === "number" ? v.totalForms : null,
    detailProgress:
      detail && typeof detail.done === "number" && typeof detail.total === "number"
        ? { label: text(detail.label) ?? "", done: detail.done, total: detail.total }
        : null,
    blockingDialog: dialog
      ? {
          ruleId: text(dialog.ruleId),
          label: text(dialog.label),
          title: text(dialog.title),
          messagePreview: text(dialog.messagePreview),
          className: text(dialog.className),
          userAction: text(dialog.userAction),
        }
      : null,
    supportsSkip: v.supportsSkip === true,
    errors: Array.isArray(v.errors) ? v.errors.filter((e): e is string => typeof e === "string") : [],
    failureReason: text(v.failureReason),
    failureKind: text(v.failureKind),
    failedForm: text(v.failedForm),
    safeToAdvance: typeof v.safeToAdvance === "boolean" ? v.safeToAdvance : null,
    client: clientRef(v.client),
  };
}

export const TERMINAL_STATES = new Set(["completed", "completed_with_errors", "cancelled", "failed", "sidecar_unreachable"]);
export const SUCCESS_STATES = new Set(["completed", "completed_with_errors"]);
export const LIVE_STATES = new Set(["accepted", "starting_sidecar", "running", "paused", "cancel_requested", "navigating", "capturing"]);
export const TAKEOVER_STATES = new Set(["accepted", "starting_sidecar", "running", "cancel_requested"]);
export const OPERATION_STATES = new Set(["navigating", "capturing"]);

export const isTerminalState = (state: string | null | undefined) => state != null && TERMINAL_STATES.has(state);
export const isSuccessState = (state: string | null | undefined) => state != null && SUCCESS_STATES.has(state);
export const isLiveState = (state: string | null | undefined) => state != null && LIVE_STATES.has(state);

export interface BulkRunProgressItem {
  clientId: string;
  clientName: string;
  taxYear: number;
  status: string;
  detail: string | null;
}

export interface BulkRunProgressPayload {
  items: BulkRunProgressItem[];
  currentClientName: string | null;
  nextClientName: string | null;
  completedCount: number;
  failedCount: number;
  skippedCount: number;
  totalCount: number;
  isComplete: boolean;
}

export const RUN_STATUS_UPDATED_EVENT = "run-status-updated";
export const BULK_PROGRESS_UPDATED_EVENT = "bulk-progress-updated";
export const RUN_OVERLAY_LABEL = "run-overlay";

/** Sends a status to the run overlay window only; nothing outside the host. */
export async function emitRunStatusToOverlay(status: unknown): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke("plugin:event|emit_to", { target: RUN_OVERLAY_LABEL, event: RUN_STATUS_UPDATED_EVENT, payload: status });
}

/** Pushed statuses; a missing payload is ignored. A no-op outside the host. */
export function onRunStatusUpdated(handler: (status: RunStatus) => void): Promise<Unlisten> {
  return listen(RUN_STATUS_UPDATED_EVENT, (payload) => {
    if (payload === null || payload === undefined) return;
    handler(normalizeRunStatus(payload));
  });
}

export function onBulkProgressUpdated(handler: (payload: BulkRunProgressPayload | null) => void): Promise<Unlisten> {
  return listen(BULK_PROGRESS_UPDATED_EVENT, (payload) => handler((record(payload) as BulkRunProgressPayload | null) ?? null));
}
