// The page stores of the Drake Documents source, one per window: cabinet folders and the cached
// client index, the carried-forward option, and Drake Portals mode. Persisted fields live in local
// storage until sign-out clears it.
import { persistedStore } from "./persisted";
import type { CachedDrakeIndex, DrakeScan } from "./types";

export interface DrakeDocumentsState {
  manualRoots: string[];
  cachedIndex: CachedDrakeIndex | null;
  lastScan: DrakeScan | null;
  scanning: boolean;
  locationsOpen: boolean;
  indexRefreshSuspended: boolean;
  importPriorYear: boolean;
}

export const useDrakeDocumentsStore = persistedStore<DrakeDocumentsState>(
  "lk-drake-documents-roots",
  { manualRoots: [], cachedIndex: null, lastScan: null, scanning: false, locationsOpen: false, indexRefreshSuspended: false, importPriorYear: false },
  ["manualRoots", "cachedIndex"],
);

/** Adds folders to the manual roots; an exact repeat is ignored. */
export function addManualRoots(paths: string[]): void {
  useDrakeDocumentsStore.setState((s) => {
    const next = [...s.manualRoots];
    for (const p of paths) if (!next.includes(p)) next.push(p);
    return next.length === s.manualRoots.length ? s : { manualRoots: next };
  });
}

export function removeManualRoot(path: string): void {
  useDrakeDocumentsStore.setState((s) => ({ manualRoots: s.manualRoots.filter((p) => p !== path) }));
}

export interface CarriedForwardState {
  flagEnabled: boolean;
  importCarriedForward: boolean;
  enteredSsns: Record<string, string>;
}

export const useCarriedForwardStore = persistedStore<CarriedForwardState>(
  "lk-drake-carried-forward",
  { flagEnabled: false, importCarriedForward: false, enteredSsns: {} },
  ["importCarriedForward"],
);

export const carriedForwardActive = (s: CarriedForwardState = useCarriedForwardStore.getState()) => s.flagEnabled && s.importCarriedForward;

export interface PortalAccount {
  name: string;
  username?: string;
  folderSizeKb?: number;
  email?: string | null;
  accessed?: string | null;
}

export interface PendingClient {
  id: string;
  lastName: string;
  firstName?: string;
  ssn: string;
  source: "portals" | "form";
  portalFour?: string;
}

export type FolderSegment = { kind: "name"; text: string } | { kind: "year"; text: string; year: number; dynamic: boolean };
export interface SavedFolder {
  label: string;
  segments: FolderSegment[];
}

export interface DocumentsCabinet {
  cabinet: "working" | "archive";
  archiveRoot: string | null;
  takenAt: number;
}

export interface DrakePortalsState {
  downloadFromPortals: boolean;
  portalsSignedOut: boolean;
  portalsSignedInHere: boolean;
  watchPath: string | null;
  cloudIdentities: Record<string, { name?: string; lastFour?: string }>;
  pendingClients: Record<string, PendingClient>;
  includePortalsClients: boolean;
  cachedRoster: { accounts: PortalAccount[]; takenAt: string; businessId: string } | null;
  savedFolders: SavedFolder[];
  documentsCabinet: DocumentsCabinet | null;
}

export const useDrakePortalsStore = persistedStore<DrakePortalsState>(
  "lk-drake-portals",
  {
    downloadFromPortals: false, portalsSignedOut: false, portalsSignedInHere: false, watchPath: null, cloudIdentities: {},
    pendingClients: {}, includePortalsClients: false, cachedRoster: null, savedFolders: [], documentsCabinet: null,
  },
  ["downloadFromPortals", "portalsSignedInHere", "watchPath", "cachedRoster", "savedFolders", "documentsCabinet"],
);

export function setDownloadFromPortals(on: boolean): void {
  useDrakePortalsStore.setState({ downloadFromPortals: on, portalsSignedOut: false });
}

export function recordRunEvidence(evidence: { signedOut: boolean; reachedPortal: boolean }): void {
  if (evidence.signedOut) useDrakePortalsStore.setState({ portalsSignedOut: true });
  else if (evidence.reachedPortal) useDrakePortalsStore.setState({ portalsSignedOut: false, portalsSignedInHere: true });
}

export function setDocumentsCabinet(cabinet: string, archiveRoot: string | null, takenAt = Date.now()): void {
  if (cabinet !== "working" && cabinet !== "archive") return;
  useDrakePortalsStore.setState({ documentsCabinet: { cabinet, archiveRoot, takenAt } });
}

export function setCloudIdentity(key: string, identity: { name?: string; lastFour?: string } | null): void {
  useDrakePortalsStore.setState((s) => {
    const next = { ...s.cloudIdentities };
    const name = identity?.name?.trim();
    const lastFour = identity?.lastFour?.trim();
    if (!name && !lastFour) delete next[key];
    else next[key] = { ...(name ? { name } : {}), ...(lastFour ? { lastFour } : {}) };
    return { cloudIdentities: next };
  });
}

/** Replaces the pending clients; losing the last portal one clears `includePortalsClients`. */
export function setPendingClients(pending: Record<string, PendingClient>): void {
  const anyPortal = Object.values(pending).some((p) => p.source === "portals");
  useDrakePortalsStore.setState((s) => ({ pendingClients: pending, includePortalsClients: anyPortal && s.includePortalsClients }));
}

/** Entering the client-creation page: per-visit state starts empty. */
export function resetClientCreationVisit(flags: Record<string, boolean>): void {
  useCarriedForwardStore.setState({ enteredSsns: {}, flagEnabled: flags.DRAKE_DOCUMENTS_CARRIED_FORWARD_1040 === true });
  useDrakeDocumentsStore.setState({ importPriorYear: flags.DRAKE_DOCUMENTS_IMPORT_PRIOR_YEAR === true });
  useDrakePortalsStore.setState({ cloudIdentities: {}, pendingClients: {}, includePortalsClients: false });
}
