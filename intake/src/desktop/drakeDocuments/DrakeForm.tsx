// The Drake Documents form of the import card: the Locations control and popover, the scan notice,
// the carried-forward toggle, the client rows with their selection and SSN control.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { commandErrorText } from "../commands";
import { resolveDrakeCabinetRoots } from "../drakeDocumentsCommands";
import { dialog } from "../plugins";
import { useSession } from "../../app/session";
import { backendRequest } from "../backendRequest";
import { Logger } from "../logger";
import {
  DRAKE_FORM_KEY, businessIdOf, cachedIndexValid, drakeClientsForList, drakeLogger, filterRows, normalisePortalName, refreshDrakeIndex, rowInfoLine, rowsOfClients,
  selectionKeyOf, type ImportRow,
} from "./drakeIndex";
import { checkSsn, dashedSsn, ssnDigits } from "./ssn";
import { dropPortalPendingClients, pendingRowTitle, readPortalList } from "./portals";
import { tourStepFinished } from "../../app/tour/productTour";
import { AddClientPill, PORTALS_TOUR_SPOT, PortalNameControl, PortalsTourStep, SavedFoldersSection } from "./PortalsControls";
import { addManualRoots, removeManualRoot, setDownloadFromPortals, useCarriedForwardStore, useDrakeDocumentsStore, useDrakePortalsStore } from "./stores";
import { currentTaxYear } from "./taxYear";
import type { DrakeRoot } from "./types";

const integrationsLogger = new Logger("integrations");
export const MAX_SELECTED = 10;
/** The search runs this long after the last keystroke. */
export const SEARCH_DELAY_MS = 500;
/** How often the "synced" line's relative time is worked out again. */
export const SYNCED_REFRESH_MS = 30_000;
/** File names a row's file list shows before "and N more". */
export const LISTED_FILE_NAMES = 20;


let archiveSet: Set<string> | null = null;
async function loadArchive(): Promise<Set<string>> {
  try {
    const answer = await backendRequest<{ importIds?: string[] }>("api/integrations/drake-documents/submissions/archive/");
    archiveSet = new Set(answer?.importIds ?? []);
  } catch (error) {
    integrationsLogger.error("Failed to load the Drake Documents archive", error);
  }
  return archiveSet ?? new Set();
}

function dotColour(status: string) {
  return status === "found" ? "var(--lk-signal-green)" : status === "empty" ? "var(--lk-signal-amber)" : "var(--lk-signal-red)";
}

function LocationsPopover({ onRescan, resolved }: { onRescan: () => void; resolved: { roots: DrakeRoot[] | null; failed: boolean } }) {
  const { t } = useTranslation("drakeDocuments");
  const { lastScan, manualRoots } = useDrakeDocumentsStore();
  const portalMode = useDrakePortalsStore((s) => s.downloadFromPortals);
  const roots = resolved.roots ?? lastScan?.scannedRoots ?? [];
  const addFolder = async () => {
    let picked: string | string[] | null;
    try {
      picked = await dialog.open({ directory: true, multiple: true });
    } catch (error) {
      drakeLogger.error("Folder picker failed", error);
      toast.error(commandErrorText(error, t("locations.pickerFailed")));
      return;
    }
    if (picked === null) return;
    addManualRoots(Array.isArray(picked) ? picked : [picked]);
    onRescan();
  };
  return (
    <div role="dialog" aria-label={t("locations.label")} data-locations-popover style={{ border: "1px solid var(--lk-border)", borderRadius: 8, padding: 8 }}>
      <strong>{t("locations.heading")}</strong>
      {resolved.failed && <p role="status">{t("roots.probeFailed")}</p>}
      {roots.length === 0 ? <p>{t("locations.none")}</p> : (
        <ul style={{ listStyle: "none", padding: 0 }}>
          {roots.map((root) => (
            <li key={root.path} data-root={root.path} data-status={root.status}>
              <span aria-hidden style={{ display: "inline-block", width: 8, height: 8, borderRadius: 4, background: dotColour(root.status), marginRight: 6 }} />
              <span>{root.path}</span>{" "}
              <small>
                {[t(`roots.kind.${root.kind}`), t(`roots.source.${root.source}`), t(`roots.status.${root.status}`)].join(" · ")}
                {root.reason ? ` — ${root.reason}` : ""}
              </small>
              {manualRoots.includes(root.path) && (
                <button type="button" aria-label={t("locations.remove")} onClick={() => { removeManualRoot(root.path); onRescan(); }}>×</button>
              )}
            </li>
          ))}
        </ul>
      )}
      <button type="button" onClick={() => void addFolder()}>{t("locations.add")}</button>
      <button type="button" onClick={onRescan}>{t("locations.rescanButton")}</button>
      {portalMode && <SavedFoldersSection />}
    </div>
  );
}

function ScanNotice({ onChoose, onRescan }: { onChoose: () => void; onRescan: () => void }) {
  const { t } = useTranslation("drakeDocuments");
  const scan = useDrakeDocumentsStore((s) => s.lastScan);
  if (!scan) return null;
  let kind: "none" | "errors" | "truncated" | null = null;
  if (!scan.scannedRoots.some((r) => r.status === "found" || r.status === "empty")) kind = "none";
  else if (scan.errors.length > 0) kind = "errors";
  else if (scan.truncated) kind = "truncated";
  if (kind === null) return null;
  const reason = scan.errors[0]?.reason;
  return (
    <div role="alert" data-scan-notice={kind}>
      <strong>{t(`notice.${kind}Title`)}</strong>
      <p>{t(`notice.${kind}Text`)}</p>
      {reason && <p><em>{reason}</em></p>}
      <button type="button" onClick={onChoose}>{t("notice.choose")}</button>
      <button type="button" onClick={onRescan}>{t("notice.rescan")}</button>
    </div>
  );
}

function SsnControl({ row }: { row: ImportRow }) {
  const { t } = useTranslation("drakeDocuments");
  const entered = useCarriedForwardStore((s) => s.enteredSsns[row.id]);
  const [open, setOpen] = useState(false);
  const [digits, setDigits] = useState("");
  const client = row.client;
  const state = entered ? "entered" : client && (client.ssnSource === "current_index" || client.ssnSource === "prior_index") ? "read" : "missing";
  const readFour = client && !client.temporaryIdentifier && /^\d{4}$/.test(client.identifier ?? "") ? client.identifier : null;
  const trigger = state === "missing" ? t("ssn.enter") : state === "entered" ? t("ssn.entered", { lastFour: entered.slice(-4) })
    : readFour ? t("ssn.read", { lastFour: readFour }) : t("ssn.found");
  const check = checkSsn(digits);
  const save = (value: string | null) => {
    useCarriedForwardStore.setState((s) => {
      const next = { ...s.enteredSsns };
      if (value === null) delete next[row.id];
      else next[row.id] = value;
      return { enteredSsns: next };
    });
    setOpen(false);
    setDigits("");
  };
  return (
    <span data-ssn-state={state}>
      <button type="button" title={state === "read" ? t(client?.ssnSource === "prior_index" ? "ssn.readPrior" : "ssn.readCurrent") : undefined}
        onClick={() => setOpen(!open)}>{trigger}</button>
      {open && (
        <span role="dialog" aria-label={t("ssn.title")}>
          <strong>{t("ssn.title")}</strong>
          <span>{state === "missing" ? t("ssn.missingText") : t("ssn.replaceText")}</span>
          <input aria-label={t("ssn.field")} type="password" inputMode="numeric" placeholder="123456789" value={digits}
            onChange={(e) => setDigits(ssnDigits(e.target.value))} />
          {check === "short" && <small>{t("ssn.short")}</small>}
          {check === "invalid" && <small>{t("ssn.invalid")}</small>}
          <button type="button" disabled={check !== "ok"} onClick={() => save(dashedSsn(digits))}>{t("ssn.save")}</button>
          {state === "entered" && <button type="button" onClick={() => save(null)}>{t("ssn.remove")}</button>}
        </span>
      )}
    </span>
  );
}

/** The Drake Portals mode pill: flips the mode; turning it on reads the portal client list. */
function PortalsPill({ businessId }: { businessId: string | null }) {
  const { t } = useTranslation("drakePortals");
  const on = useDrakePortalsStore((s) => s.downloadFromPortals);
  const roster = useDrakePortalsStore((s) => s.cachedRoster);
  const hasRoster = roster !== null && businessId !== null && roster.businessId === businessId;
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ error: string | null; summary: string | null }>({ error: null, summary: null });
  const [touring, setTouring] = useState(false);
  const read = async (allowCache: boolean) => {
    setBusy(true);
    setOutcome({ error: null, summary: null });
    try {
      setOutcome(await readPortalList(businessId, allowCache));
    } finally {
      setBusy(false);
    }
  };
  const flip = async () => {
    if (busy) return;
    if (on) {
      setDownloadFromPortals(false);
      dropPortalPendingClients();
      setOutcome({ error: null, summary: null });
      return;
    }
    setDownloadFromPortals(true);
    // The tour's step for the mode shows the first time the preparer turns it on here.
    if (!tourStepFinished(window.localStorage, PORTALS_TOUR_SPOT)) setTouring(true);
    if (useDrakePortalsStore.getState().includePortalsClients) return;
    await read(true);
  };
  const reread = () => {
    if (busy) return;
    dropPortalPendingClients();
    void read(false);
  };
  useEffect(() => {
    // A page that opens with the mode on rebuilds its pending clients from the stored roster.
    const state = useDrakePortalsStore.getState();
    if (state.downloadFromPortals && !state.includePortalsClients && hasRoster) void read(true);
    // Only on the pill's first showing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <>
      <button type="button" data-pill="portals" data-tour="creation-portals-mode" aria-pressed={on}
        title={outcome.error ?? outcome.summary ?? t("pill.tooltip")} onClick={() => void flip()}>
        {busy ? t("pill.busy") : on ? t("pill.on") : t("pill.off")}
      </button>
      {on && hasRoster && (
        <button type="button" aria-label={t("pill.reread")} title={t("pill.reread")} disabled={busy} onClick={reread}>⟳</button>
      )}
      {on && touring && <PortalsTourStep onDone={() => setTouring(false)} />}
    </>
  );
}

export interface DrakeFormProps {
  selected: Set<string>;
  /** Selected rows of every source together. */
  selectedCount: number;
  onToggle: (key: string, row: ImportRow) => void;
  onUnselect: (keys: string[]) => void;
  /** The user flag that lets the preparer add clients Drake doesn't have by hand. */
  addClientByHand?: boolean;
}

/** "Client list synced …" over the rows while a cached index is stored; flashes when it changes. */
function SyncedLine({ takenAt, rosterAt }: { takenAt: string; rosterAt: string | null }) {
  const { t, i18n: { language } } = useTranslation("drakeDocuments");
  // Only makes the line render again; the time itself is read at each render, so a scan newer than
  // the last beat never reads as a time to come.
  const [, setBeat] = useState(0);
  const firstTakenAt = useRef(takenAt);
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    const timer = setInterval(() => setBeat((n) => n + 1), SYNCED_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  const flash = firstTakenAt.current !== takenAt;
  useEffect(() => {
    if (flash && typeof line.current?.animate === "function") {
      line.current.animate([{ backgroundColor: "var(--lk-amber-soft)" }, { backgroundColor: "transparent" }], { duration: 1200, easing: "ease-out" });
    }
  }, [flash, takenAt]);
  const ago = (iso: string) => relativeTime(new Date(iso).getTime() - Date.now(), language);
  return (
    <p ref={line} data-synced data-flash={flash || undefined} title={t("list.lastRead", { timestamp: new Date(takenAt).toLocaleString(language) })}>
      {rosterAt ? t("list.syncedWithRoster", { ago: ago(takenAt), rosterAgo: ago(rosterAt) }) : t("list.synced", { ago: ago(takenAt) })}
    </p>
  );
}

/** A past span in the page's relative-time form ("5 minutes ago"). */
function relativeTime(deltaMs: number, language: string): string {
  const format = new Intl.RelativeTimeFormat(language, { numeric: "auto" });
  const seconds = Math.round(deltaMs / 1000);
  const units: [Intl.RelativeTimeFormatUnit, number][] = [["day", 86_400], ["hour", 3_600], ["minute", 60]];
  // Whole units passed, as people say it: 90 s is "1 minute ago".
  const whole = (size: number) => Math.sign(seconds) * Math.floor(Math.abs(seconds) / size);
  for (const [unit, size] of units) if (Math.abs(seconds) >= size) return format.format(whole(size), unit);
  return format.format(seconds, "second");
}

/** A row's file line; with file names it opens the first few of them. */
function FileLine({ row, portalMode }: { row: ImportRow; portalMode: boolean }) {
  const { t } = useTranslation("drakeDocuments");
  const text = portalMode ? (row.fileCount === 0 ? t("row.portalNoFiles") : t("row.portalFiles", { count: row.fileCount })) : t("row.files", { count: row.fileCount });
  if (row.fileNames.length === 0) return <small>{text}</small>;
  const more = row.fileCount - Math.min(row.fileNames.length, LISTED_FILE_NAMES);
  return (
    <details data-file-names style={{ display: "inline-block" }}>
      <summary><small>{text}</small></summary>
      <ul>{row.fileNames.slice(0, LISTED_FILE_NAMES).map((name, i) => <li key={i}>{name}</li>)}</ul>
      {more > 0 && <small>{t("row.moreFiles", { count: more })}</small>}
    </details>
  );
}

export function DrakeForm({ selected, selectedCount, onToggle, onUnselect, addClientByHand = false }: DrakeFormProps) {
  const { t } = useTranslation("drakeDocuments");
  const user = useSession((s) => (s.state.step === "signedIn" ? s.state.user : null));
  const businessId = businessIdOf(user);
  const { lastScan, scanning, manualRoots, locationsOpen, importPriorYear, indexRefreshSuspended, cachedIndex } = useDrakeDocumentsStore();
  const carried = useCarriedForwardStore();
  const portalMode = useDrakePortalsStore((s) => s.downloadFromPortals);
  const pendingClients = useDrakePortalsStore((s) => s.pendingClients);
  const loadedOnce = useRef(false);
  const [rows, setRows] = useState<ImportRow[] | null>(null);
  const [previousImports, setPreviousImports] = useState(false);
  const [typed, setTyped] = useState("");
  const [search, setSearch] = useState("");
  useEffect(() => {
    const timer = setTimeout(() => setSearch(typed), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const [refreshing, setRefreshing] = useState(false);
  const [unselectedCount, setUnselectedCount] = useState(0);
  const [resolved, setResolved] = useState<{ roots: DrakeRoot[] | null; failed: boolean }>({ roots: null, failed: false });
  const loadNumber = useRef(0);
  const unfiltered = useRef<ImportRow[] | null>(null);
  const [archive, setArchive] = useState<Set<string>>(archiveSet ?? new Set());

  // The newest selection and its callback, for loads and rebuilds that end after later renders.
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const unselectNow = useRef(onUnselect);
  unselectNow.current = onUnselect;
  /** The number of the newest load that has ended; a load is running while it is behind `loadNumber`. */
  const endedLoad = useRef(0);

  /** Shows rows built from the index, unless they would empty the list on a failed scan, and unselects vanished rows. */
  const show = useCallback((built: ImportRow[]) => {
    const scan = useDrakeDocumentsStore.getState().lastScan;
    if (built.length === 0 && unfiltered.current && unfiltered.current.length > 0 && (!scan || scan.errors.length > 0)) return;
    unfiltered.current = built;
    setRows(built);
    const ids = new Set(built.map((r) => r.id));
    const gone = [...selectedNow.current].filter((key) => {
      if (!key.startsWith(`${DRAKE_FORM_KEY}::`)) return false;
      const id = key.slice(DRAKE_FORM_KEY.length + 2);
      return !id.startsWith("pending:") && !ids.has(id);
    });
    if (gone.length > 0) {
      unselectNow.current(gone);
      setUnselectedCount(gone.length);
    }
  }, []);

  const load = useCallback(async (options: { rescan?: boolean; reuse?: boolean } = {}) => {
    const number = ++loadNumber.current;
    const state = useDrakeDocumentsStore.getState();
    const cached = cachedIndexValid(state.cachedIndex, businessId, state.manualRoots) ? state.cachedIndex : null;
    if (!options.rescan && cached && archiveSet && unfiltered.current === null) {
      unfiltered.current = rowsOfClients(cached.clients, { importPriorYear: state.importPriorYear, portalMode: false });
      setRows(unfiltered.current);
      setRefreshing(true);
    }
    try {
      const reuse = !options.rescan && (state.indexRefreshSuspended || options.reuse === true);
      const portal = useDrakePortalsStore.getState().downloadFromPortals;
      const [clients, archived] = await Promise.all([
        options.rescan ? refreshDrakeIndex(businessId) : drakeClientsForList(businessId, reuse), loadArchive(),
      ]);
      if (number !== loadNumber.current) return;
      // A scan that ended while this load waited (another caller's) is newer than the clients it got.
      const latest = useDrakeDocumentsStore.getState().lastScan;
      const newest = latest !== null && latest !== state.lastScan ? latest.clients : clients;
      setArchive(archived);
      show(rowsOfClients(newest, { importPriorYear: useDrakeDocumentsStore.getState().importPriorYear, portalMode: portal }));
    } catch (error) {
      new Logger("integrations").error("Failed to load submissions for import picker", { source: "drakeDocuments", formId: "drake-documents" }, error);
    } finally {
      if (number === loadNumber.current) {
        endedLoad.current = number;
        setRefreshing(false);
      }
    }
  }, [businessId, show]);

  useEffect(() => {
    // A scan taken outside this form's loads (the upload run rescans after creating or syncing clients)
    // rebuilds the rows from it with the archive set at hand; a running load applies it when it ends.
    if (lastScan === null || endedLoad.current !== loadNumber.current || unfiltered.current === null) return;
    show(rowsOfClients(lastScan.clients, { importPriorYear: useDrakeDocumentsStore.getState().importPriorYear, portalMode: useDrakePortalsStore.getState().downloadFromPortals }));
  }, [lastScan, show]);

  useEffect(() => {
    // A mode flip rebuilds the list from the index it has; only the first load scans.
    void load({ reuse: loadedOnce.current });
    loadedOnce.current = true;
  }, [load, importPriorYear, portalMode]);

  const openLocations = async () => {
    useDrakeDocumentsStore.setState({ locationsOpen: true });
    try {
      const roots = await resolveDrakeCabinetRoots<DrakeRoot[] | { roots: DrakeRoot[] }>({ taxYear: currentTaxYear(), manualRoots: useDrakeDocumentsStore.getState().manualRoots });
      setResolved({ roots: Array.isArray(roots) ? roots : roots?.roots ?? null, failed: false });
    } catch (error) {
      drakeLogger.error("Failed to resolve Drake cabinet roots", error);
      setResolved({ roots: null, failed: true });
    }
  };
  const rescan = () => {
    setResolved((r) => ({ ...r, roots: null }));
    void load({ rescan: true }).then(() => {
      if (useDrakeDocumentsStore.getState().locationsOpen) void openLocations();
    });
  };
  void indexRefreshSuspended;

  const foundRoots = lastScan?.scannedRoots.filter((r) => r.status === "found").length ?? 0;
  const pillValue = scanning ? t("locations.scanning") : !lastScan ? t("locations.notScanned")
    : t("locations.scanned", { rootCount: foundRoots, clientCount: lastScan.clients.length });
  const pendingRows: ImportRow[] = portalMode ? Object.values(pendingClients).map((p) => ({
    id: `pending:${p.id}`, formId: "drake-documents", title: pendingRowTitle(p), source: "Drake Documents", fileCount: 0, fileNames: [], client: null, pending: true,
  })) : [];
  const shown = rows === null ? null : filterRows([...pendingRows, ...rows], archive, previousImports, search);
  const full = selectedCount >= MAX_SELECTED;
  const carriedActive = carried.flagEnabled && carried.importCarriedForward;
  const roster = useDrakePortalsStore((s) => s.cachedRoster);
  const rosterNames = new Set(roster && roster.businessId === businessId ? roster.accounts.map((a) => normalisePortalName(a.name ?? "")) : []);

  return (
    <div data-drake-form>
      <div data-filter-row style={{ display: "flex", gap: 8, flexWrap: "wrap", alignItems: "center" }}>
        <button type="button" data-pill="locations" aria-pressed={manualRoots.length > 0}
          onClick={() => (locationsOpen ? useDrakeDocumentsStore.setState({ locationsOpen: false }) : void openLocations())}>
          {t("locations.label")}: <span data-locations-value>{pillValue}</span>
        </button>
        <button type="button" aria-label={t("locations.rescan")} disabled={scanning} onClick={rescan}>↻</button>
        {carried.flagEnabled && (
          <button type="button" aria-pressed={carried.importCarriedForward}
            title={carried.importCarriedForward ? t("carriedForward.onTooltip", { year: currentTaxYear() }) : t("carriedForward.offTooltip")}
            onClick={() => useCarriedForwardStore.setState({ importCarriedForward: !carried.importCarriedForward })}>
            {t("carriedForward.toggle")}
          </button>
        )}
        <PortalsPill businessId={businessId} />
        {addClientByHand && portalMode && <AddClientPill />}
        <label><input type="checkbox" checked={previousImports} onChange={(e) => setPreviousImports(e.target.checked)} /> {t("list.previousImports")}</label>
        <input aria-label={t("list.search")} value={typed} onChange={(e) => setTyped(e.target.value)} />
      </div>
      {locationsOpen && <LocationsPopover onRescan={rescan} resolved={resolved} />}
      <ScanNotice onChoose={() => void openLocations()} onRescan={rescan} />
      {refreshing && <span role="status">{t("list.checking")}</span>}
      {cachedIndex && <SyncedLine takenAt={cachedIndex.takenAt} rosterAt={portalMode && roster && roster.businessId === businessId ? roster.takenAt : null} />}
      {unselectedCount > 0 && <p role="status">{t("row.unselected", { count: unselectedCount })}</p>}
      {shown === null ? <p>{t("list.loading")}</p> : shown.length === 0 ? <p>{t("list.empty")}</p> : (
        <ul data-drake-rows style={{ listStyle: "none", padding: 0 }}>
          {shown.map((row) => {
            const key = selectionKeyOf(row.id);
            const isSelected = selected.has(key);
            const disabled = (!isSelected && full) || (row.fileCount === 0 && !portalMode);
            return (
              <li key={row.id} data-row-id={row.id}>
                <label title={!isSelected && full ? t("row.capacity", { max: MAX_SELECTED }) : undefined}>
                  <input type="checkbox" checked={isSelected} disabled={disabled} onChange={() => onToggle(key, row)} />
                  <strong>{row.title}</strong>
                </label>{" "}
                <small>{rowInfoLine(row, { importPriorYear, portalMode, rosterNames })}</small>{" "}
                <FileLine row={row} portalMode={portalMode} />
                {!isSelected && full && <small data-capacity> {t("row.capacity", { max: MAX_SELECTED })}</small>}
                {isSelected && carriedActive && <SsnControl row={row} />}
                {isSelected && portalMode && <PortalNameControl selectionKey={key} />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
