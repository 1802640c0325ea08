// The client-creation page's upload road as far as Drake rows take it: every task's files read,
// staged four at a time, one creation batch naming every client, and the batch followed every 2 s
// until it ends or the page stops waiting.
import { create } from "zustand";
import { toast } from "sonner";
import { ApiError, backendRequest } from "../../desktop/backendRequest";
import { commandErrorText } from "../../desktop/commands";
import { useDrakeDocumentsStore, useCarriedForwardStore, carriedForwardActive, useDrakePortalsStore } from "../../desktop/drakeDocuments/stores";
import { captureCarriedForward1040, clientCreationLogger, readDrakeClientDocuments } from "../../desktop/drakeDocuments/importRun";
import { currentTaxYear } from "../../desktop/drakeDocuments/taxYear";
import i18n from "../../i18n";

const tc = (key: string, options?: Record<string, unknown>) => i18n.t(key, { ns: "clientCreation", ...options });

export const STAGING_GROUP = 4;
export const MAX_FILES_PER_CLIENT = 100;
export const MAX_CLIENTS = 10;
export const POLL_MS = 2_000;
export const POLL_WINDOW_MS = 20_000;
export const INVITE_POLL_WINDOW_MS = 120_000;

export interface CreationTask {
  key: string;
  label: string;
  /** The selected row: its id (a match key for Drake rows), source key and form id. */
  submission: { rowId: string; sourceKey: string; formId: string } | null;
  fileGroup?: File[];
  client: { kind: "new" } | { kind: "existing"; client: { clientId: string }; replaceFiles: boolean };
  isDesktopLocal: boolean;
  note?: string;
}

export interface RunRow {
  status: "queued" | "uploading" | "processing" | "done" | "failed";
  error?: string;
  warning?: string;
  detail?: string;
  progress?: number;
  clientId?: string;
  failedFiles?: number;
  totalFiles?: number;
}

export interface RunState {
  running: boolean;
  batchId: string | null;
  runError: string | null;
  rows: Record<string, RunRow>;
  stillWorking: string | null;
}

export const useUploadRun = create<RunState>(() => ({ running: false, batchId: null, runError: null, rows: {}, stillWorking: null }));

const setRow = (key: string, row: Partial<RunRow>) =>
  useUploadRun.setState((s) => ({ rows: { ...s.rows, [key]: { ...(s.rows[key] ?? { status: "queued" }), ...row } } }));

type Staging = { status: "uploading"; uploadIds: [] } | { status: "stored"; uploadIds: string[]; errorReason?: string; memberCount?: number } | { status: "failed"; uploadIds: []; errorReason: string };

interface UploadEntry {
  uploadId: string | null;
  status: string;
  errorReason: string | null;
}

export async function stageFile(file: File): Promise<Staging> {
  const form = new FormData();
  form.append("file", file, file.name);
  try {
    const answer = await backendRequest<{ uploads: UploadEntry[] }>("api/client-creation/uploads/", { method: "POST", form });
    const entries = answer.uploads ?? [];
    const stored = entries.filter((e) => e.status !== "failed" && e.uploadId);
    const failed = entries.find((e) => e.status === "failed");
    if (stored.length === 0) return { status: "failed", uploadIds: [], errorReason: failed?.errorReason ?? entries[0]?.errorReason ?? "" };
    return {
      status: "stored", uploadIds: stored.map((e) => e.uploadId as string),
      ...(failed?.errorReason ? { errorReason: failed.errorReason } : {}),
      ...(entries.length > 1 ? { memberCount: stored.length } : {}),
    };
  } catch (error) {
    clientCreationLogger.error("Staging a document failed", error);
    return { status: "failed", uploadIds: [], errorReason: tc("staging.failed") };
  }
}

/** Stages every file once, four at a time: the next group starts when all four have ended. */
export async function stageAll(files: File[], staging: Map<File, Staging>): Promise<void> {
  const waiting = files.filter((f) => !staging.has(f));
  for (let i = 0; i < waiting.length; i += STAGING_GROUP) {
    const group = waiting.slice(i, i + STAGING_GROUP);
    for (const f of group) staging.set(f, { status: "uploading", uploadIds: [] });
    const results = await Promise.all(group.map(stageFile));
    group.forEach((f, n) => staging.set(f, results[n]));
  }
}

interface BatchItem {
  itemId: string;
  status: "pending" | "running" | "failed" | "succeeded";
  clientId?: string | null;
  agentProgress?: string | null;
  reason?: string | null;
  sources?: { status?: string; reason?: string | null }[];
}

function applyItems(items: BatchItem[]): void {
  for (const item of items ?? []) {
    const previous = useUploadRun.getState().rows[item.itemId];
    if (item.status === "pending") setRow(item.itemId, { status: "queued" });
    else if (item.status === "running") setRow(item.itemId, { status: "processing", detail: item.agentProgress ?? undefined });
    else if (item.status === "failed") setRow(item.itemId, { status: "failed", error: item.reason ?? undefined });
    else if (item.status === "succeeded") {
      const warning = item.reason ?? item.sources?.find((s) => s.status === "failed")?.reason ?? undefined;
      setRow(item.itemId, { status: "done", progress: 100, clientId: item.clientId ?? undefined, detail: undefined, warning: warning ?? previous?.warning });
    }
  }
}

export interface RunHooks {
  /** Portal mode: provisions pending rows before reading; answers the re-bound tasks and failures. */
  provision?: (tasks: CreationTask[]) => Promise<{ tasks: CreationTask[]; failures: Record<string, string> }>;
  /** Portal mode: syncs then reads one Drake row; answers its files or throws its row text. */
  readPortalRow?: (task: CreationTask, index: number, total: number) => Promise<File[]>;
  /** Portal mode: after the last Drake row. */
  afterDrakeRows?: () => void;
  onFinished?: () => void;
}

let pollTimer: ReturnType<typeof setTimeout> | undefined;
let windowTimer: ReturnType<typeof setTimeout> | undefined;

function endRun(): void {
  clearTimeout(pollTimer);
  clearTimeout(windowTimer);
  useUploadRun.setState({ running: false, batchId: null });
  useDrakeDocumentsStore.setState({ indexRefreshSuspended: false });
}

function stopRun(message: string, toasted: boolean): void {
  clientCreationLogger.warn("Client creation stopped", { message });
  useUploadRun.setState((s) => ({
    runError: message,
    rows: Object.fromEntries(Object.entries(s.rows).map(([k, r]) => [k, r.status === "done" || r.status === "failed" ? r : { ...r, status: "failed", error: message }])),
  }));
  endRun();
  if (!toasted) toast.error(message);
}

const CAPTURE_REASONS = ["no_ssn", "ssn_mismatch", "drake_not_running", "drake_busy", "create_failed", "no_1040", "capture_failed", "not_on_windows"];

async function readDrakeTask(task: CreationTask, portal: boolean, index: number, total: number, hooks: RunHooks): Promise<File[]> {
  const rowId = task.submission?.rowId ?? "";
  let files: File[] | null;
  if (portal && hooks.readPortalRow) files = await hooks.readPortalRow(task, index, total);
  else {
    try {
      files = await readDrakeClientDocuments(rowId, "drakeDocuments", useCarriedForwardStore.getState().enteredSsns[rowId]);
    } catch (error) {
      clientCreationLogger.error("Reading a desktop-local source failed", error);
      const detail = commandErrorText(error, "");
      throw new Error(`${tc("drake.readFailed", { client: task.label })}${detail ? ` ${detail}` : ""}`);
    }
    if (!files) throw new Error(tc("drake.noDocuments"));
  }
  if (carriedForwardActive()) {
    setRow(task.key, { detail: i18n.t("capture.running", { ns: "drakeDocuments" }) });
    const outcome = await captureCarriedForward1040(rowId, useCarriedForwardStore.getState().enteredSsns[rowId]);
    setRow(task.key, { detail: undefined });
    if (outcome && "image" in outcome) files = [...files, outcome.image];
    else if (outcome && "skipped" in outcome) {
      const reason = CAPTURE_REASONS.includes(outcome.skipped) ? outcome.skipped : "capture_failed";
      setRow(task.key, { warning: i18n.t(`capture.skip.${reason}`, { ns: "drakeDocuments" }) });
    }
  }
  return files;
}

export interface RunPlan {
  tasks: CreationTask[];
  organizer: "none" | "open" | string;
  invites: { clientIds: string[]; emails: string[] };
  pipeline: "efile_agent" | "standard";
}

/** One upload run; nothing happens while a run is going or with neither a client nor an invite. */
export async function runUpload(plan: RunPlan, hooks: RunHooks = {}): Promise<void> {
  const inviteCount = plan.invites.clientIds.length + plan.invites.emails.length;
  if (useUploadRun.getState().running || (plan.tasks.length === 0 && inviteCount === 0)) return;
  useUploadRun.setState({ running: true, runError: null, stillWorking: null, rows: Object.fromEntries(plan.tasks.map((t) => [t.key, { status: "queued" as const }])) });
  useDrakeDocumentsStore.setState({ indexRefreshSuspended: true });
  const taxYear = currentTaxYear();
  const portal = useDrakePortalsStore.getState().downloadFromPortals;
  const failures: Record<string, string> = {};
  let tasks = plan.tasks;
  if (portal && hooks.provision) {
    const provisioned = await hooks.provision(tasks);
    tasks = provisioned.tasks;
    Object.assign(failures, provisioned.failures);
  }
  const filesOf = new Map<string, File[]>();
  const drakeTasks = tasks.filter((t) => t.isDesktopLocal && !failures[t.key]);
  for (const [index, task] of drakeTasks.entries()) {
    try {
      filesOf.set(task.key, await readDrakeTask(task, portal, index, drakeTasks.length, hooks));
    } catch (error) {
      failures[task.key] = error instanceof Error ? error.message : String(error);
    }
  }
  if (portal && drakeTasks.length > 0) hooks.afterDrakeRows?.();
  for (const task of tasks) {
    if (failures[task.key]) setRow(task.key, { status: "failed", error: failures[task.key] });
    else setRow(task.key, { status: "uploading" });
  }
  // Each read file gets a staging entry of its own, so equal names never share one.
  const staging = new Map<File, Staging>();
  const all = tasks.filter((t) => !failures[t.key]).map((t) => {
    const own = [...(filesOf.get(t.key) ?? []), ...(t.fileGroup ?? [])];
    if (t.note?.trim()) own.push(new File([t.note.trim()], `${t.label}-notes.txt`, { type: "text/plain" }));
    return { task: t, files: own };
  });
  await stageAll(all.flatMap((a) => a.files), staging);
  const items: unknown[] = [];
  let firstSourceless: string | null = null;
  for (const { task, files } of all) {
    const uploadIds = files.flatMap((f) => staging.get(f)?.uploadIds ?? []);
    const failed = files.filter((f) => staging.get(f)?.status === "failed").length;
    if (failed > 0) setRow(task.key, { failedFiles: failed, totalFiles: files.length });
    if (uploadIds.length > MAX_FILES_PER_CLIENT) {
      return stopRun(tc("limits.perClient", { client: task.label, files: uploadIds.length, max: MAX_FILES_PER_CLIENT }), false);
    }
    const sources: unknown[] = [];
    if (task.isDesktopLocal && task.submission) sources.push({ kind: "submission", source: "drakeDocuments", submissionId: task.submission.rowId });
    if (uploadIds.length > 0) sources.push({ kind: "files", uploadIds });
    if (sources.length === 0) {
      const message = tc("limits.noSource", { client: task.label });
      failures[task.key] = message;
      firstSourceless ??= message;
      setRow(task.key, { status: "failed", error: message });
      continue;
    }
    items.push({
      itemId: task.key,
      destination: task.client.kind === "existing" ? { kind: "existing", clientId: task.client.client.clientId } : { kind: "new" },
      sources,
      replace: task.client.kind === "existing" && task.client.replaceFiles,
      organizer: plan.organizer,
      ...(task.note?.trim() ? { notes: task.note.trim() } : {}),
    });
  }
  if (items.length === 0 && inviteCount === 0) {
    const firstFailure = Object.values(failures)[0];
    if (firstFailure && firstFailure !== firstSourceless) return stopRun(firstFailure, true);
    return stopRun(firstSourceless ?? firstFailure ?? tc("limits.noSource", { client: tasks[0]?.label ?? "" }), false);
  }
  let batchId: string;
  try {
    const answer = await backendRequest<{ batchId: string; items: BatchItem[] }>("api/client-creation/batches/", {
      method: "POST", json: { taxYear, pipeline: plan.pipeline, items, invites: plan.invites },
    });
    applyItems(answer.items);
    batchId = answer.batchId;
  } catch (error) {
    clientCreationLogger.error("Submitting the creation batch failed", error);
    const status = error instanceof ApiError ? error.status : 0;
    return stopRun(status >= 400 && status < 500 && error instanceof Error && error.message ? error.message : tc("batch.startFailed"), false);
  }
  useUploadRun.setState({ batchId });
  await followBatch(batchId, items.length === 0 ? INVITE_POLL_WINDOW_MS : POLL_WINDOW_MS, plan.organizer, hooks);
}

function followBatch(batchId: string, windowMs: number, organizer: string, hooks: RunHooks): Promise<void> {
  return new Promise((resolve) => {
    windowTimer = setTimeout(() => {
      clientCreationLogger.warn("Creation batch outlasted the poll window", { batchId });
      endRun();
      const text = tc(organizer === "open" ? "batch.stillWorkingOrganizer" : "batch.stillWorking");
      useUploadRun.setState({ rows: {}, stillWorking: text });
      toast.info(text);
      resolve();
    }, windowMs);
    const poll = () => {
      pollTimer = setTimeout(async () => {
        if (useUploadRun.getState().batchId !== batchId) return resolve();
        try {
          const answer = await backendRequest<{ status: string; items: BatchItem[] }>(`api/client-creation/batches/${batchId}/`);
          if (useUploadRun.getState().batchId !== batchId) return resolve();
          applyItems(answer.items);
          if (["completed", "completed_with_errors", "failed"].includes(answer.status)) {
            clientCreationLogger.info("Creation batch finished", { batchId, status: answer.status });
            endRun();
            hooks.onFinished?.();
            return resolve();
          }
        } catch {
          // A failed follow-up is asked again on the next beat.
        }
        poll();
      }, POLL_MS);
    };
    poll();
  });
}

/** The upload button's progress: the share of the run's rows that are done or failed, 0 to 100. */
export function runProgress(rows: Record<string, RunRow>): number {
  const all = Object.values(rows);
  if (all.length === 0) return 0;
  return Math.round((100 * all.filter((r) => r.status === "done" || r.status === "failed").length) / all.length);
}

/** "Reset": the run's rows and error go. */
export function resetRun(): void {
  endRun();
  useUploadRun.setState({ runError: null, rows: {}, stillWorking: null });
}
