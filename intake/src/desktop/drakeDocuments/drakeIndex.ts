// The page's Drake client index: one scan at a time through the host, the cached index of the last
// error-free scan for instant display, and the rows of the import list built from either.
import { toast } from "sonner";
import { commandErrorText } from "../commands";
import { scanDrakeDocumentsClients } from "../drakeDocumentsCommands";
import { Logger } from "../logger";
import i18n from "../../i18n";
import { useDrakeDocumentsStore } from "./stores";
import { currentTaxYear, yearsInScope } from "./taxYear";
import { inScopeFileCount, inScopeLocations, type CachedDrakeIndex, type CachedDrakeClient, type DrakeClient, type DrakeScan } from "./types";

export const drakeLogger = new Logger("drakeDocuments");
const t = (key: string, options?: Record<string, unknown>) => i18n.t(key, { ns: "drakeDocuments", ...options });

/** The signed-in user's business, as the cached index and roster record it. */
export const businessIdOf = (user: { business?: { slug: string } | null } | null) => user?.business?.slug ?? null;

const sortedRoots = (roots: string[]) => [...roots].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

export function cachedIndexValid(cached: CachedDrakeIndex | null, businessId: string | null, manualRoots: string[], now = new Date()): cached is CachedDrakeIndex {
  if (cached === null || businessId === null) return false;
  if (cached.taxYear !== currentTaxYear(now) || cached.businessId !== businessId) return false;
  const roots = sortedRoots(manualRoots);
  return cached.roots.length === roots.length && cached.roots.every((r, i) => r === roots[i]);
}

function cacheOf(scan: DrakeScan, businessId: string, manualRoots: string[]): CachedDrakeIndex {
  return {
    clients: scan.clients.map((c) => ({ ...c, locations: c.locations.map((l) => ({ cabinet: l.cabinet, taxYear: l.taxYear, fileCount: l.fileCount })) })),
    takenAt: new Date().toISOString(),
    taxYear: currentTaxYear(),
    roots: sortedRoots(manualRoots),
    businessId,
  };
}

let inFlight: Promise<DrakeClient[]> | null = null;

/** Runs one scan and stores it; a caller arriving while a scan runs shares it. */
export function refreshDrakeIndex(businessId: string | null): Promise<DrakeClient[]> {
  inFlight ??= scanOnce(businessId).finally(() => {
    inFlight = null;
  });
  return inFlight;
}

async function scanOnce(businessId: string | null): Promise<DrakeClient[]> {
  const store = useDrakeDocumentsStore;
  store.setState({ scanning: true });
  const started = performance.now();
  try {
    const manualRoots = store.getState().manualRoots;
    let scan: DrakeScan;
    try {
      scan = await scanDrakeDocumentsClients<DrakeScan>({ taxYear: currentTaxYear(), manualRoots });
    } catch (error) {
      scan = { clients: [], scannedRoots: [], truncated: false, errors: [{ path: "", reason: commandErrorText(error, t("scan.failed")) }] };
    }
    store.setState({ lastScan: scan });
    drakeLogger.info("Drake index refreshed", {
      elapsedMs: Math.round(performance.now() - started), clientCount: scan.clients.length, rootCount: scan.scannedRoots.length,
      errorCount: scan.errors.length, truncated: scan.truncated,
    });
    if (scan.errors.length === 0 && businessId !== null) store.setState({ cachedIndex: cacheOf(scan, businessId, manualRoots) });
    if (scan.errors.length > 0) toast.error(t("scan.failedTitle"), { description: scan.errors[0].reason });
    return scan.clients;
  } finally {
    store.setState({ scanning: false });
  }
}

export type IndexClient = DrakeClient | CachedDrakeClient;

/** The clients for the list: reused (last scan, else a valid cached index) or freshly scanned. */
export async function drakeClientsForList(businessId: string | null, reuse: boolean): Promise<IndexClient[]> {
  const { lastScan, cachedIndex, manualRoots } = useDrakeDocumentsStore.getState();
  if (reuse) {
    if (lastScan) return lastScan.clients;
    if (cachedIndexValid(cachedIndex, businessId, manualRoots)) return cachedIndex.clients;
  }
  return refreshDrakeIndex(businessId);
}

export function drakeClientByMatchKey(matchKey: string): DrakeClient | undefined {
  return useDrakeDocumentsStore.getState().lastScan?.clients.find((c) => c.matchKey === matchKey);
}

export const DRAKE_FORM_ID = "drake-documents";
export const DRAKE_SOURCE_KEY = "drakeDocuments";
export const DRAKE_FORM_KEY = `${DRAKE_SOURCE_KEY}::${DRAKE_FORM_ID}`;
export const selectionKeyOf = (rowId: string) => `${DRAKE_FORM_KEY}::${rowId}`;

export interface ImportRow {
  id: string;
  formId: string;
  title: string;
  source: string;
  fileCount: number;
  fileNames: string[];
  client: IndexClient | null;
  pending: boolean;
}

export function rowOfClient(client: IndexClient, years: number[], language = i18n.language): ImportRow {
  const names = inScopeLocations(client.locations, years).flatMap((l) => ("fileNames" in l ? (l as { fileNames: string[] }).fileNames : []));
  const collator = new Intl.Collator(language);
  return {
    id: client.matchKey,
    formId: DRAKE_FORM_ID,
    title: client.name ?? t("client.unnamed"),
    source: "Drake Documents",
    fileCount: inScopeFileCount(client, years),
    fileNames: names.sort(collator.compare),
    client,
    pending: false,
  };
}

/** Rows of clients with documents in the years in scope (every client in portal mode), in scan order. */
export function rowsOfClients(clients: IndexClient[], options: { importPriorYear: boolean; portalMode: boolean; now?: Date }): ImportRow[] {
  const years = yearsInScope(options.importPriorYear, options.now);
  const rows = clients.filter((c) => options.portalMode || inScopeFileCount(c, years) > 0).map((c) => rowOfClient(c, years));
  if (rows.length === 0 && !options.portalMode) {
    if (clients.length > 0) drakeLogger.info("Drake Documents: every indexed client is empty for the years in scope", { clientCount: clients.length });
    else drakeLogger.info("Drake Documents: empty client index");
  }
  return rows;
}

/** The archive view and the search text applied to the unfiltered rows. */
export function filterRows(rows: ImportRow[], archive: Set<string>, previousImports: boolean, search: string): ImportRow[] {
  const needle = search.trim().toLowerCase();
  return rows
    .filter((row) => row.pending || archive.has(row.id) === previousImports)
    .filter((row) => needle.length === 0 || row.title.toLowerCase().includes(needle));
}

const SOURCE_ORDER = ["documents", "archive", "custom", "portals"] as const;
const SOURCE_OF_CABINET: Record<string, (typeof SOURCE_ORDER)[number]> = { working: "documents", archive: "archive", custom: "custom" };

/** The row's info line: years and sources, or the years without documents, then its remarks. */
export function rowInfoLine(row: ImportRow, options: { importPriorYear: boolean; portalMode: boolean; rosterNames: Set<string>; now?: Date }): string {
  const years = yearsInScope(options.importPriorYear, options.now);
  const client = row.client;
  const sources = new Set<string>();
  const withFiles = client ? inScopeLocations(client.locations, years).filter((l) => l.fileCount > 0) : [];
  for (const l of withFiles) if (SOURCE_OF_CABINET[l.cabinet]) sources.add(SOURCE_OF_CABINET[l.cabinet]);
  if (client?.name && options.rosterNames.has(normalisePortalName(client.name))) sources.add("portals");
  if (sources.size === 0 && (client?.portalOnly || options.portalMode)) sources.add("portals");
  const labels = SOURCE_ORDER.filter((s) => sources.has(s)).map((s) => t(`sources.${s}`));
  const hasDocuments = row.fileCount > 0;
  let line: string;
  if (hasDocuments || options.portalMode) {
    const fileYears = [...new Set(withFiles.map((l) => l.taxYear as number))].sort((a, b) => b - a);
    const shown = fileYears.length > 0 ? fileYears : [currentTaxYear(options.now)];
    line = t("row.info", { years: shown.join(", "), sources: labels.join(", ") });
  } else {
    line = t("row.noDocuments", { years: years.join(", ") });
  }
  if (client?.portalOnly) line += ` · ${t("row.portalOnly")}`;
  if (client?.collision) line += ` · ${t("row.collision")}`;
  return line;
}

/** Roster matching: a final parenthesised word dropped, white space collapsed, upper-cased. */
export function normalisePortalName(name: string): string {
  return name.replace(/\s*\([^()]*\)\s*$/, "").trim().replace(/\s+/g, " ").toUpperCase();
}
