// Drake Portals mode's own steps of the upload run: pending clients created in Drake (or given an
// archive folder when Drake Documents shows its Archive Cabinet) and re-bound to the new scan's
// clients, then every Drake row synced from the portal before it is read.
import { toast } from "sonner";
import { commandErrorText } from "../commands";
import { createDrakeDocumentsClients, ensureDrakeDocumentsArchiveFolders } from "../drakeDocumentsCommands";
import { useSession } from "../../app/session";
import i18n from "../../i18n";
import type { CreationTask } from "../../app/clientCreation/uploadRoad";
import { businessIdOf, drakeClientByMatchKey, refreshDrakeIndex } from "./drakeIndex";
import { clientCreationLogger, readDrakeClientDocuments } from "./importRun";
import { displayNameOf, folderPathsForSync, splitPortalName } from "./portals";
import { recordRunEvidence, setDocumentsCabinet, setPendingClients, useCarriedForwardStore, useDrakeDocumentsStore, useDrakePortalsStore, type PendingClient } from "./stores";
import { currentTaxYear } from "./taxYear";
import type { DrakeClient } from "./types";
import { closeDrakeDocuments, syncDrakePortalsClient } from "./wrappers";

const tc = (key: string, options?: Record<string, unknown>) => i18n.t(key, { ns: "clientCreation", ...options });
const PENDING = "pending:";

const businessId = () => {
  const session = useSession.getState().state;
  return businessIdOf(session.step === "signedIn" ? session.user : null);
};
const cabinetArgs = () => ({ taxYear: currentTaxYear(), manualRoots: useDrakeDocumentsStore.getState().manualRoots });

/** The identity key: the display name reduced to ASCII letters and digits, and the SSN's last four. */
export const identityKey = (p: PendingClient) =>
  `${displayNameOf(p).replace(/[^A-Za-z0-9]+/g, " ").trim().toLowerCase()}|${p.ssn.slice(-4)}`;
const nameKey = (name: string) => name.replace(/[^A-Za-z0-9]+/g, " ").trim().toLowerCase();

interface CreationResult {
  requestId: string;
  created: boolean;
  lastFour?: string | null;
  reason?: string | null;
}

export interface ProvisionAnswer {
  tasks: CreationTask[];
  failures: Record<string, string>;
  created: number;
}

const pendingIdOf = (task: CreationTask) => (task.submission?.rowId.startsWith(PENDING) ? task.submission.rowId.slice(PENDING.length) : null);

/** Refusals decided before Drake is touched, and the pending rows to create. */
export function planPendingRows(tasks: CreationTask[], portalMode: boolean, pending: Record<string, PendingClient>) {
  const failures: Record<string, string> = {};
  const requests: { task: CreationTask; client: PendingClient }[] = [];
  for (const task of tasks) {
    const id = pendingIdOf(task);
    if (id === null) continue;
    if (!portalMode) failures[task.key] = tc("portals.notInDrake", { client: task.label });
    else if (!pending[id]) failures[task.key] = tc("portals.noLongerPending", { client: task.label });
    else requests.push({ task, client: pending[id] });
  }
  const counts = new Map<string, number>();
  for (const r of requests) counts.set(identityKey(r.client), (counts.get(identityKey(r.client)) ?? 0) + 1);
  const kept = requests.filter((r) => {
    if ((counts.get(identityKey(r.client)) ?? 0) < 2) return true;
    failures[r.task.key] = tc("portals.sameIdentity", { client: r.task.label });
    return false;
  });
  return { failures, requests: kept };
}

/** Binds each created row to the new scan's client with its last four and name. */
function rebind(results: CreationResult[], requests: { task: CreationTask; client: PendingClient }[], before: Set<string>, failures: Record<string, string>) {
  const fresh = (useDrakeDocumentsStore.getState().lastScan?.clients ?? []).filter((c) => !before.has(c.matchKey));
  const bound = new Map<string, string>();
  const created: string[] = [];
  for (const result of results) {
    const request = requests.find((r) => r.task.key === result.requestId);
    if (!request) continue;
    const label = request.task.label || request.client.lastName;
    if (!result.created) {
      failures[request.task.key] = result.reason ? tc("portals.createFailed", { client: label, reason: result.reason }) : tc("portals.createFailedBare", { client: label });
      continue;
    }
    const match = fresh.find((c) => c.identifier === result.lastFour && nameKey(c.name ?? "") === nameKey(displayNameOf(request.client)));
    if (!match) failures[request.task.key] = tc("portals.createdMissing", { client: label });
    else {
      bound.set(request.task.key, match.matchKey);
      created.push(request.client.id);
    }
  }
  const byClient = new Map<string, string[]>();
  for (const [key, matchKey] of bound) byClient.set(matchKey, [...(byClient.get(matchKey) ?? []), key]);
  for (const keys of byClient.values()) {
    if (keys.length < 2) continue;
    for (const key of keys) {
      bound.delete(key);
      failures[key] = tc("portals.createdMissing", { client: requests.find((r) => r.task.key === key)?.task.label ?? "" });
    }
  }
  return { bound, created };
}

function applyBindings(tasks: CreationTask[], bound: Map<string, string>, created: string[]): CreationTask[] {
  const state = useDrakePortalsStore.getState();
  const pending = { ...state.pendingClients };
  const ssns = { ...useCarriedForwardStore.getState().enteredSsns };
  for (const task of tasks) {
    const matchKey = bound.get(task.key);
    if (!matchKey || !task.submission) continue;
    const oldId = task.submission.rowId;
    if (ssns[oldId]) {
      ssns[matchKey] = ssns[oldId];
      delete ssns[oldId];
    }
  }
  for (const id of created) delete pending[id];
  setPendingClients(pending);
  useCarriedForwardStore.setState({ enteredSsns: ssns });
  return tasks.map((t) => (bound.has(t.key) && t.submission ? { ...t, submission: { ...t.submission, rowId: bound.get(t.key)! } } : t));
}

/** Rescans; once more when a client was created but the scan shows nothing new. */
async function rescanFor(before: Set<string>, expectNew: boolean) {
  await refreshDrakeIndex(businessId());
  const anyNew = (useDrakeDocumentsStore.getState().lastScan?.clients ?? []).some((c) => !before.has(c.matchKey));
  if (expectNew && !anyNew) await refreshDrakeIndex(businessId());
}

export async function provisionPendingRows(tasks: CreationTask[]): Promise<ProvisionAnswer> {
  const portal = useDrakePortalsStore.getState();
  const { failures, requests } = planPendingRows(tasks, portal.downloadFromPortals, portal.pendingClients);
  if (portal.downloadFromPortals && portal.documentsCabinet?.cabinet === "archive") return provisionInArchive(tasks, requests, failures);
  if (requests.length === 0) return { tasks, failures, created: 0 };
  const toastId = toast.loading(tc("portals.creating", { count: requests.length }));
  try {
    const closed = await closeDrakeDocuments();
    if (!closed.success) {
      toast.error(closed.message ?? tc("portals.provisionFailed"), { id: toastId });
      for (const r of requests) failures[r.task.key] = closed.message ?? tc("portals.provisionFailed");
      return { tasks, failures, created: 0 };
    }
    const before = new Set((useDrakeDocumentsStore.getState().lastScan?.clients ?? []).map((c) => c.matchKey));
    const results = await createDrakeDocumentsClients<CreationResult[]>({
      ...cabinetArgs(),
      clients: requests.map((r) => ({ requestId: r.task.key, lastName: r.client.lastName, ...(r.client.firstName ? { firstName: r.client.firstName } : {}), ssn: r.client.ssn })),
    });
    await rescanFor(before, results.some((r) => r.created));
    const { bound, created } = rebind(results, requests, before, failures);
    const next = applyBindings(tasks, bound, created);
    clientCreationLogger.info("Provisioned pending Drake clients", { requested: requests.length, created: bound.size, refused: Object.keys(failures).length });
    if (bound.size === 0) toast.error(tc("portals.noneCreated", { count: requests.length }), { id: toastId });
    else toast.success(tc("portals.created", { count: bound.size }), { id: toastId });
    return { tasks: next, failures, created: bound.size };
  } catch (error) {
    clientCreationLogger.error("Creating pending Drake clients failed", error);
    const text = commandErrorText(error, tc("portals.provisionFailed"));
    toast.error(text, { id: toastId });
    for (const r of requests) failures[r.task.key] = text;
    return { tasks, failures, created: 0 };
  }
}

const pathParts = (path: string) => path.split(/[/\\]+/).filter((p) => p.length > 0);

/** The archive year path a sync names for the client, or none. */
export function archiveYearPath(client: DrakeClient, taxYear: number, archiveRoot: string | null): string[] | null {
  const rootParts = archiveRoot ? pathParts(archiveRoot).map((p) => p.toLowerCase()) : null;
  for (const location of client.locations) {
    if (location.cabinet !== "archive" || location.taxYear !== taxYear) continue;
    const parts = pathParts(location.path);
    if (parts.length < 2 || parts[parts.length - 2].toLowerCase() !== "tax") continue;
    let start: number;
    if (rootParts) {
      if (!rootParts.every((p, i) => parts[i]?.toLowerCase() === p)) continue;
      start = rootParts.length;
    } else {
      start = parts.findIndex((p) => p.toLowerCase() === "clients");
      if (start < 0) continue;
    }
    if (start >= parts.length - 1) continue;
    return parts.slice(start);
  }
  return null;
}

/** Name and four-digit identifier for an archive folder, from the archive tree or the client. */
export function archiveNameOf(client: DrakeClient): { name: string; identifier: string } | null {
  for (const location of client.locations.filter((l) => l.cabinet === "archive")) {
    const parts = pathParts(location.path);
    const part = parts[parts.length - 3];
    if (!part?.endsWith(")")) continue;
    const open = part.lastIndexOf("(");
    if (open < 0) continue;
    const name = part.slice(0, open).trim();
    const identifier = part.slice(open + 1, -1).trim();
    if (name && /^\d{4}$/.test(identifier)) return { name, identifier };
  }
  if (client.name && /^\d{4}$/.test(client.identifier ?? "")) return { name: client.name, identifier: client.identifier! };
  return null;
}

async function provisionInArchive(tasks: CreationTask[], requests: { task: CreationTask; client: PendingClient }[], failures: Record<string, string>): Promise<ProvisionAnswer> {
  const cabinet = useDrakePortalsStore.getState().documentsCabinet;
  const year = currentTaxYear();
  const folders = requests.map((r) => ({ requestId: r.task.key, name: displayNameOf(r.client), identifier: r.client.ssn.slice(-4) }));
  for (const task of tasks) {
    if (!task.isDesktopLocal || !task.submission || pendingIdOf(task) !== null || failures[task.key]) continue;
    const client = drakeClientByMatchKey(task.submission.rowId);
    if (!client || archiveYearPath(client, year, cabinet?.archiveRoot ?? null)) continue;
    const named = archiveNameOf(client);
    if (named) folders.push({ requestId: task.key, ...named });
  }
  if (folders.length === 0) return { tasks, failures, created: 0 };
  const toastId = toast.loading(tc("portals.preparing", { count: folders.length }));
  try {
    const before = new Set((useDrakeDocumentsStore.getState().lastScan?.clients ?? []).map((c) => c.matchKey));
    const results = await ensureDrakeDocumentsArchiveFolders<CreationResult[]>({ ...cabinetArgs(), archiveRoot: cabinet?.archiveRoot ?? null, clients: folders });
    const pendingKeys = new Set(requests.map((r) => r.task.key));
    await rescanFor(before, results.some((r) => r.created && pendingKeys.has(r.requestId)));
    for (const result of results) {
      if (pendingKeys.has(result.requestId) || result.created) continue;
      const task = tasks.find((t) => t.key === result.requestId);
      failures[result.requestId] = tc("portals.archiveFailed", { client: task?.label ?? "", reason: result.reason ?? "" }).trim();
    }
    const { bound, created } = rebind(results.filter((r) => pendingKeys.has(r.requestId)), requests, before, failures);
    const ready = results.filter((r) => r.created).length;
    clientCreationLogger.info("Prepared Drake archive folders", { requested: folders.length, ready, refused: Object.keys(failures).length });
    toast.success(tc("portals.ready", { count: ready }), { id: toastId });
    return { tasks: applyBindings(tasks, bound, created), failures, created: bound.size };
  } catch (error) {
    clientCreationLogger.error("Preparing Drake archive folders failed", error);
    const text = commandErrorText(error, tc("portals.provisionFailed"));
    toast.error(text, { id: toastId });
    for (const f of folders) failures[f.requestId] = text;
    return { tasks, failures, created: 0 };
  }
}

/** The Working Cabinet's name for the client: "NAME (1234)", or none without a four-digit identifier. */
export const syncKeyOf = (client: DrakeClient) => (client.name && /^\d{4}$/.test(client.identifier ?? "") ? `${client.name} (${client.identifier})` : null);

/** Per run: the sync of each Drake row, the signed-out cascade and the summary toast. */
export function portalRowReader() {
  let signedOut = false;
  let synced = false;
  let succeeded = 0;
  let total = 0;
  let fileCount = 0;
  let firstFailure: string | null = null;
  const retried = new Set<string>();
  const visited: { path: string[]; inScope: boolean }[] = [];
  const collisions = new Set<string>();
  let toastId: string | number | undefined;

  const fail = (message: string): never => {
    firstFailure ??= message;
    throw new Error(message);
  };

  async function readRow(task: CreationTask, index: number, count: number): Promise<File[]> {
    total = count;
    if (index === 0) toastId = toast.loading(tc("portals.syncing", { count }));
    if (signedOut) return fail(tc("portals.signedOut"));
    const client = drakeClientByMatchKey(task.submission?.rowId ?? "");
    if (!client) return fail(tc("portals.gone", { client: task.label }));
    const syncKey = syncKeyOf(client);
    if (!syncKey) return fail(tc("portals.noSyncKey", { client: task.label }));
    const store = useDrakePortalsStore.getState();
    // The override was saved under the row's selection key, which a re-bound pending row keeps.
    const identity = store.cloudIdentities[task.key.slice("submission:".length)];
    const storedCabinet = store.documentsCabinet?.cabinet ?? "working";
    const answer = await syncDrakePortalsClient({
      matchKey: syncKey, portalName: identity?.name ?? null, portalLastFour: identity?.lastFour ?? null, restartDocuments: !synced,
      taxYear: currentTaxYear(), extraFolderPaths: folderPathsForSync(store.savedFolders),
      archivePath: archiveYearPath(client, currentTaxYear(), store.documentsCabinet?.archiveRoot ?? null) ?? [],
    });
    setDocumentsCabinet(answer.cabinet, store.documentsCabinet?.archiveRoot ?? null);
    if (answer.cabinetMismatch) toast.warning(tc("portals.mismatch"), { id: "drake-cabinet-mismatch" });
    if (!answer.success) {
      if (answer.portalsSignedOut) {
        signedOut = true;
        return fail(tc("portals.signedOut"));
      }
      if (!retried.has(task.key) && answer.cabinet !== "unknown" && (await makeMissingFolder(client, answer.cabinet))) {
        retried.add(task.key);
        synced = false;
        return readRow(task, index, count);
      }
      if (answer.cabinet !== "unknown" && answer.cabinet !== storedCabinet) {
        return fail(tc(answer.cabinet === "archive" ? "portals.switchedArchive" : "portals.switchedWorking", { client: task.label }));
      }
      if (answer.requiresManualAttach) return fail(tc("portals.manualAttach", { client: task.label }));
      return fail(answer.message?.trim() || tc("portals.syncFailed", { client: task.label }));
    }
    await refreshDrakeIndex(businessId());
    const files = await readDrakeClientDocuments(client.matchKey, "drakePortals", useCarriedForwardStore.getState().enteredSsns[client.matchKey]);
    if (!files) return fail(tc("portals.noPortalDocuments", { client: task.label }));
    synced = true;
    succeeded += 1;
    fileCount += files.length;
    visited.push(...(answer.foldersVisited ?? []));
    for (const name of answer.collisions ?? []) collisions.add(name);
    return files;
  }

  async function makeMissingFolder(client: DrakeClient, cabinet: string): Promise<boolean> {
    const store = useDrakePortalsStore.getState();
    if (cabinet === "archive") {
      const named = archiveNameOf(client);
      if (archiveYearPath(client, currentTaxYear(), store.documentsCabinet?.archiveRoot ?? null) || !named) return false;
      const [result] = await ensureDrakeDocumentsArchiveFolders<CreationResult[]>({ ...cabinetArgs(), archiveRoot: store.documentsCabinet?.archiveRoot ?? null, clients: [{ requestId: client.matchKey, ...named }] });
      if (!result?.created) return false;
    } else {
      if (!client.name || client.locations.some((l) => l.cabinet === "working")) return false;
      const closed = await closeDrakeDocuments();
      if (!closed.success) return false;
      const { lastName, firstName } = splitPortalName(client.name);
      const four = (client.identifier ?? "").slice(-4).padStart(4, "0");
      const [result] = await createDrakeDocumentsClients<CreationResult[]>({
        ...cabinetArgs(), clients: [{ requestId: client.matchKey, lastName, ...(firstName ? { firstName } : {}), ssn: `99900${four}` }],
      });
      if (!result?.created) return false;
    }
    await refreshDrakeIndex(businessId());
    return true;
  }

  function finish(): void {
    recordRunEvidence({ signedOut, reachedPortal: succeeded > 0 });
    if (signedOut) {
      toast.error(i18n.t("signIn.calloutTitle", { ns: "drakePortals" }), { id: toastId, description: i18n.t("signIn.calloutText", { ns: "drakePortals" }) });
      return;
    }
    const text = tc("portals.summary", {
      count: succeeded, clients: tc("portals.clients", { count: total }), files: tc("portals.files", { count: fileCount }),
    });
    const left = [...new Set(visited.filter((v) => !v.inScope && v.path.length > 0).map((v) => v.path.join(" / ")))];
    const report = [
      left.length > 0 ? tc("portals.leftAlone", { names: left.join(", ") }) : "",
      collisions.size > 0 ? tc("portals.collided", { count: collisions.size }) : "",
    ].filter(Boolean).join(" ");
    if (firstFailure) toast.warning(text, { id: toastId, description: firstFailure });
    else if (report) toast.warning(text, { id: toastId, description: report });
    else toast.success(text, { id: toastId });
  }

  return { readRow, finish };
}
