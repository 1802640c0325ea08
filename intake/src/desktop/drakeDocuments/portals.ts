// Drake Portals mode: the portal client list turned into pending clients, their temporary SSNs, and
// the saved portal folders.
import { Logger } from "../logger";
import i18n from "../../i18n";
import { drakeClientsForList, normalisePortalName } from "./drakeIndex";
import {
  recordRunEvidence, setDocumentsCabinet, setPendingClients, useDrakePortalsStore, type FolderSegment, type PendingClient,
  type PortalAccount, type SavedFolder,
} from "./stores";
import { currentTaxYear } from "./taxYear";
import { readDrakePortalsAccounts } from "./wrappers";

export const portalsLogger = new Logger("drakePortals");
const t = (key: string, options?: Record<string, unknown>) => i18n.t(key, { ns: "drakePortals", ...options });

/** The last four of a portal client's temporary SSN: its portal digits only when they are four ASCII digits. */
export const portalLastFour = (portalFour: string | undefined) => (portalFour !== undefined && /^[0-9]{4}$/.test(portalFour) ? portalFour : "0000");

/** 999, 998, … 900 followed by 00 and the last four: the first not in use (900 when all are). */
export function temporarySsn(portalFour: string | undefined, inUse: Set<string>): string {
  const tail = `00${portalLastFour(portalFour)}`;
  for (let area = 999; area >= 900; area -= 1) {
    const ssn = `${area}${tail}`;
    if (!inUse.has(ssn)) return ssn;
  }
  return `900${tail}`;
}

/** The name without its final parenthesised word, and that word. */
export function splitPortalName(name: string): { lastName: string; firstName?: string; portalFour?: string } {
  const match = /\s*\(([^()]*)\)\s*$/.exec(name);
  const base = (match ? name.slice(0, match.index) : name).trim();
  const comma = base.indexOf(",");
  const lastName = (comma < 0 ? base : base.slice(0, comma)).trim();
  const firstName = comma < 0 ? "" : base.slice(comma + 1).trim();
  return { lastName, ...(firstName ? { firstName } : {}), ...(match ? { portalFour: match[1].trim() } : {}) };
}

/** Pending clients for the accounts that have no Drake client yet, and how many were already local. */
export function pendingFromAccounts(accounts: PortalAccount[], drakeNames: (string | null)[], inUse: Set<string>): { pending: PendingClient[]; alreadyLocal: number } {
  const taken = new Set(drakeNames.filter((n): n is string => !!n).map(normalisePortalName));
  const used = new Set(inUse);
  const pending: PendingClient[] = [];
  let alreadyLocal = 0;
  for (const account of accounts) {
    const key = normalisePortalName(account.name ?? "");
    if (key.length === 0) continue;
    if (taken.has(key)) {
      alreadyLocal += 1;
      continue;
    }
    taken.add(key);
    const parts = splitPortalName(account.name);
    const ssn = temporarySsn(parts.portalFour, used);
    used.add(ssn);
    pending.push({ id: crypto.randomUUID(), ...parts, ssn, source: "portals" });
  }
  return { pending, alreadyLocal };
}

export interface PortalListOutcome {
  error: string | null;
  summary: string | null;
}

/** Reads the portal client list (from the business's cached roster when allowed) into pending clients. */
export async function readPortalList(businessId: string | null, allowCache: boolean): Promise<PortalListOutcome> {
  try {
    const roster = useDrakePortalsStore.getState().cachedRoster;
    let accounts: PortalAccount[];
    if (allowCache && roster && businessId !== null && roster.businessId === businessId) {
      accounts = roster.accounts;
    } else {
      const answer = await readDrakePortalsAccounts();
      setDocumentsCabinet(answer.cabinet, answer.archiveRoot);
      if (!answer.success) {
        recordRunEvidence({ signedOut: answer.portalsSignedOut, reachedPortal: false });
        return { error: answer.portalsSignedOut ? null : answer.message, summary: null };
      }
      recordRunEvidence({ signedOut: false, reachedPortal: true });
      accounts = answer.accounts;
      if (businessId !== null) useDrakePortalsStore.setState({ cachedRoster: { accounts, takenAt: new Date().toISOString(), businessId } });
    }
    const clients = await drakeClientsForList(businessId, true);
    const state = useDrakePortalsStore.getState();
    const inUse = new Set([...clients.map((c) => (c.identifier ?? "").replace(/\D/g, "")), ...Object.values(state.pendingClients).map((p) => p.ssn)]);
    const { pending, alreadyLocal } = pendingFromAccounts(accounts, clients.map((c) => c.name), inUse);
    const next = { ...state.pendingClients };
    for (const p of pending) next[p.id] = p;
    setPendingClients(next);
    useDrakePortalsStore.setState({ includePortalsClients: true });
    const summary = pending.length > 0
      ? t("list.added", { count: pending.length, alreadyLocal })
      : t("list.nothingNew", { count: alreadyLocal });
    return { error: null, summary };
  } catch (error) {
    portalsLogger.error("Reading the portal client list failed", error);
    return { error: t("list.readFailed"), summary: null };
  }
}

/** Turning the mode off drops the portal pending clients, keeps hand-added ones. */
export function dropPortalPendingClients(): void {
  const kept = Object.fromEntries(Object.entries(useDrakePortalsStore.getState().pendingClients).filter(([, p]) => p.source !== "portals"));
  setPendingClients(kept);
  useDrakePortalsStore.setState({ includePortalsClients: false });
}

export const displayNameOf = (p: PendingClient) => (p.firstName ? `${p.lastName}, ${p.firstName}` : p.lastName);
export const pendingRowTitle = (p: PendingClient) => `${displayNameOf(p)}${p.source === "portals" && p.portalFour ? ` (${p.portalFour})` : ""}`;

// ---- saved portal folders ---------------------------------------------------------------------

export function parseSavedFolder(text: string, now = new Date()): SavedFolder | { error: string } {
  const year = currentTaxYear(now);
  const segments: FolderSegment[] = text.split(/[/\\]+/).map((s) => s.trim()).filter((s) => s.length > 0).map((s): FolderSegment => {
    if (s === "{year}") return { kind: "year", text: s, year, dynamic: true };
    if (/^\d{2}$/.test(s)) return { kind: "year", text: s, year: 2000 + Number(s), dynamic: 2000 + Number(s) === year };
    if (/^\d{4}$/.test(s) && Number(s) >= 1900 && Number(s) <= 2999) return { kind: "year", text: s, year: Number(s), dynamic: Number(s) === year };
    return { kind: "name", text: s };
  });
  if (segments.length === 0) return { error: t("folders.empty") };
  return { label: text.trim(), segments };
}

export const folderKey = (folder: SavedFolder) =>
  folder.segments.map((s) => (s.kind === "name" ? s.text : s.dynamic ? "{year}" : String(s.year))).join("/").toLowerCase();

export function addSavedFolder(text: string): string | null {
  const parsed = parseSavedFolder(text);
  if ("error" in parsed) return parsed.error;
  const folders = useDrakePortalsStore.getState().savedFolders;
  if (folders.some((f) => folderKey(f) === folderKey(parsed))) return t("folders.duplicate");
  useDrakePortalsStore.setState({ savedFolders: [...folders, parsed] });
  return null;
}

export const folderPathsForSync = (folders: SavedFolder[]) =>
  folders.map((f) => f.segments.map((s) => (s.kind === "name" ? s.text : s.dynamic ? "{year}" : String(s.year))));
