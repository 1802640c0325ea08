// The QuikPass banner's queue of clients: intake of routed run requests, merging by client and tax
// year, the current item, and the bulk progress the overlay shows.
import type { BulkRunProgressPayload } from "../runStatus";

export const DESKTOP_PLATFORMS: ReadonlySet<string> = new Set(["drake_desktop"]);
export const isDesktopPlatform = (platform: unknown) => typeof platform === "string" && DESKTOP_PLATFORMS.has(platform);

export type ItemStatus = "pending" | "running" | "done" | "skipped" | "error" | "halted";
const FINISHED: ReadonlySet<ItemStatus> = new Set(["done", "skipped", "error", "halted"]);

export interface QueueItem {
  id: string;
  clientId: string;
  clientName: string;
  taxYear: number;
  platform: string;
  formCodes?: string[];
  actionLabel: string;
  status: ItemStatus;
  detail?: string | null;
  /** For a halted item whose run ended: what it becomes once Drake is confirmed back on its main screen. */
  endedAs?: "done" | "error";
}

export interface BulkAction {
  id: string;
  label: string;
  clientId: string;
  clientName?: string | null;
  actionType: string;
  payload: { clientId?: string; taxYear?: number | null; platform?: string | null; formCodes?: string[] | null; externalReturnId?: string | null };
}

export interface RunBulkActionsMessage {
  type: "RUN_BULK_ACTIONS";
  startImmediately: boolean;
  actions: BulkAction[];
}

export const itemKey = (item: { clientId: string; taxYear: number }) => `${item.clientId}:${item.taxYear}`;
export const isFinished = (item: QueueItem) => FINISHED.has(item.status);
/** Done, skipped and error end an item; a halted item still waits for the preparer. */
export const isSettled = (item: QueueItem) => item.status === "done" || item.status === "skipped" || item.status === "error";

/** The "start_return" actions for a desktop platform as pending items, and how many others were ignored. */
export function itemsFromActions(actions: BulkAction[]): { items: QueueItem[]; ignored: number } {
  const items: QueueItem[] = [];
  let ignored = 0;
  for (const action of actions) {
    if (action?.actionType !== "start_return" || !isDesktopPlatform(action.payload?.platform)) {
      ignored += 1;
      continue;
    }
    const clientId = action.payload.clientId || action.clientId;
    const formCodes = action.payload.formCodes ?? undefined;
    items.push({
      id: action.id, clientId, clientName: action.clientName || action.label || clientId,
      taxYear: typeof action.payload.taxYear === "number" ? action.payload.taxYear : 0, platform: action.payload.platform as string,
      ...(formCodes && formCodes.length > 0 ? { formCodes: [...formCodes] } : {}), actionLabel: action.label, status: "pending", detail: null,
    });
  }
  return { items, ignored };
}

/** Adds items; an item whose key is already queued replaces that entry in place. */
export function mergeItems(queue: QueueItem[], incoming: QueueItem[]): QueueItem[] {
  const next = [...queue];
  for (const item of incoming) {
    const at = next.findIndex((q) => itemKey(q) === itemKey(item));
    if (at >= 0) next[at] = item;
    else next.push(item);
  }
  return next;
}

/** The halted item when there is one, else the first item not done, skipped or error. */
export function currentItem(queue: QueueItem[]): QueueItem | null {
  return queue.find((i) => i.status === "halted") ?? queue.find((i) => !isSettled(i)) ?? null;
}

export const haltedItem = (queue: QueueItem[]) => queue.find((i) => i.status === "halted") ?? null;
export const unfinishedItems = (queue: QueueItem[]) => queue.filter((i) => !isSettled(i));

export function bulkProgressPayload(queue: QueueItem[]): BulkRunProgressPayload {
  const currentIndex = queue.findIndex((i) => !isFinished(i));
  const next = currentIndex < 0 ? undefined : queue.slice(currentIndex + 1).find((i) => i.status === "pending");
  return {
    items: queue.map((i) => ({ clientId: i.clientId, clientName: i.clientName, taxYear: i.taxYear, status: i.status, detail: i.detail ?? null })),
    currentClientName: currentIndex < 0 ? null : queue[currentIndex].clientName,
    nextClientName: next?.clientName ?? null,
    completedCount: queue.filter((i) => i.status === "done").length,
    failedCount: queue.filter((i) => i.status === "error").length,
    skippedCount: queue.filter((i) => i.status === "skipped").length,
    totalCount: queue.length,
    isComplete: queue.length > 0 && haltedItem(queue) === null && queue.every(isFinished),
  };
}

export type DisplayState = "idle" | "starting" | "running" | "paused" | "cancelling" | "cancelled" | "error" | "complete";

const DISPLAY_OF_STATE: Record<string, DisplayState> = {
  idle: "idle", queued: "starting", assigned: "starting", accepted: "starting", starting_sidecar: "starting",
  running: "running", navigating: "running", capturing: "running", paused: "paused", cancel_requested: "cancelling",
  cancelled: "cancelled", failed: "error", sidecar_unreachable: "error", completed: "complete", completed_with_errors: "complete",
};

export function displayState(startError: string | null, starting: boolean, lastState: string | null): DisplayState {
  if (startError !== null) return "error";
  if (starting) return "starting";
  if (lastState === null) return "idle";
  return DISPLAY_OF_STATE[lastState] ?? "error";
}

export const ACTIVE_DISPLAY_STATES: ReadonlySet<DisplayState> = new Set(["starting", "running", "paused", "cancelling"]);
