// The Drake Documents import of the client-creation page with a scripted host and the stand-in back
// end: the list, the Locations roots, the run's reading, staging, batch and follow-up.
import { setTimeout as realSleep } from "node:timers/promises";
import { act } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setLogSink, type LogLine } from "../../desktop/logger";
import { cachedIndexValid, refreshDrakeIndex, rowsOfClients } from "../../desktop/drakeDocuments/drakeIndex";
import { DrakeForm } from "../../desktop/drakeDocuments/DrakeForm";
import { checkSsn, ssnDigits } from "../../desktop/drakeDocuments/ssn";
import { useCarriedForwardStore, useDrakeDocumentsStore, useDrakePortalsStore, setPendingClients, type PendingClient } from "../../desktop/drakeDocuments/stores";
import { portalRowReader, provisionPendingRows } from "../../desktop/drakeDocuments/portalSteps";
import { openPortalsSignIn, PortalsTourSignIn, SignInCallout } from "../../desktop/drakeDocuments/PortalsControls";
import { dropPortalPendingClients, parseSavedFolder, pendingFromAccounts, temporarySsn, addSavedFolder } from "../../desktop/drakeDocuments/portals";
import { currentTaxYear } from "../../desktop/drakeDocuments/taxYear";
import type { DrakeClient, DrakeScan } from "../../desktop/drakeDocuments/types";
import { FakeHost, FakeHostRejection } from "../../testing/fakeHost";
import { buttonByText, click, renderView, unmountAll } from "../../testing/render";
import { startStandInBackend, type StandInBackend } from "../../testing/standInBackend";
import { useSession } from "../session";
import { ImportCard } from "./ImportCard";
import { backendRequest } from "../../desktop/backendRequest";
import { runProgress, runUpload, useUploadRun, type CreationTask } from "./uploadRoad";
import { en } from "../../i18n/en";
import { es } from "../../i18n/es";
import { ptBR } from "../../i18n/pt-BR";

const toasts = vi.hoisted(() => [] as { kind: string; text: string; description?: string }[]);
vi.mock("sonner", () => {
  const record = (kind: string) => (text: string, options?: { description?: string }) => {
    toasts.push({ kind, text, description: options?.description });
    return kind;
  };
  return { toast: Object.assign(record("message"), { success: record("success"), error: record("error"), warning: record("warning"), info: record("info"), loading: record("loading"), dismiss: () => {} }), Toaster: () => null };
});

const TOKEN = "tok-drake";
let backend: StandInBackend;
let uninstall = () => {};
let lines: LogLine[] = [];

beforeAll(async () => {
  backend = await startStandInBackend(TOKEN);
});
afterAll(async () => {
  await backend?.stop();
});

const location = (path: string, taxYear: number | null, fileNames: string[], cabinet = "working") => ({ path, cabinet, taxYear, fileCount: fileNames.length, fileNames });
function client(name: string | null, id: string, locations: ReturnType<typeof location>[], extra: Partial<DrakeClient> = {}): DrakeClient {
  return {
    name, identifier: id, email: `${id}@example.com`, entityType: "I", matchKey: `${name ?? "path"}|${id}`, portalOnly: false,
    temporaryIdentifier: false, ssnSource: "current_index", collision: false, locations, ...extra,
  };
}
const ROOT = { path: "/drives/drive-c/DRAKE25", kind: "working", source: "discovered", status: "found", reason: null };
const scanOf = (clients: DrakeClient[], extra: Partial<DrakeScan> = {}): DrakeScan => ({ clients, scannedRoots: [ROOT], errors: [], truncated: false, ...extra });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 9, 0, 0));
  toasts.length = 0;
  lines = [];
  setLogSink((line) => lines.push(line));
  localStorage.clear();
  useDrakeDocumentsStore.setState({ manualRoots: [], cachedIndex: null, lastScan: null, scanning: false, locationsOpen: false, indexRefreshSuspended: false, importPriorYear: false });
  useCarriedForwardStore.setState({ flagEnabled: false, importCarriedForward: false, enteredSsns: {} });
  useDrakePortalsStore.setState({ downloadFromPortals: false, pendingClients: {}, includePortalsClients: false, cachedRoster: null, savedFolders: [] });
  useUploadRun.setState({ running: false, batchId: null, runError: null, rows: {}, stillWorking: null });
  useSession.setState({ state: { step: "signedIn", user: { id: 7, email: "p@example.com", business: { slug: "north-office", name: "North" } } } });
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  setLogSink(undefined);
  vi.useRealTimers();
});

/** A host whose cabinet holds `scan`; each listed file reads as its name's bytes unless it is unreadable. */
function drakeHost(scan: () => DrakeScan, unreadable: Set<string> = new Set()) {
  const host = new FakeHost({ label: "main" })
    .answer("get_access_token", TOKEN)
    .handle("scan_drake_documents_clients", () => scan())
    .handle("resolve_drake_cabinet_roots", ({ manualRoots }) => [ROOT, ...(manualRoots as string[]).map((p) => ({ path: p, kind: "custom", source: "manual", status: "found", reason: null }))])
    .handle("read_drake_documents_files", ({ paths }) => ({
      files: scan().clients.flatMap((c) => c.locations).filter((l) => (paths as string[]).includes(l.path))
        .flatMap((l) => l.fileNames.map((n) => ({ path: `${l.path}/${n}`, relativePath: n }))),
      errors: [], truncated: false,
    }))
    .handle("read_drake_documents_file", ({ path, relativePath }) => {
      if (unreadable.has(relativePath as string)) throw new FakeHostRejection({ kind: "Internal", message: `Couldn't read ${relativePath as string}` });
      return { name: relativePath, relativePath, bytes: [...new TextEncoder().encode(String(path))] };
    })
    .answer("desktop_drake_documents_client_ssn", { ssn: "123-45-6789" });
  uninstall = host.install();
  return host;
}

/** Lets real I/O (the stand-in back end) and page promises run, without moving the page's clock. */
async function settle(rounds = 40) {
  for (let i = 0; i < rounds; i += 1) {
    await act(async () => {
      await new Promise((resolve) => setImmediate(resolve));
    });
  }
}
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

/** Waits (at most 10 s of real time) for real I/O to bring `condition` about. */
async function until(condition: () => boolean, what: string) {
  const started = performance.now();
  while (!condition() && performance.now() - started < 10_000) {
    await act(async () => {
      await realSleep(2);
    });
  }
  if (!condition()) throw new Error(`never: ${what} (timers ${vi.getTimerCount()}, polls ${polls()}, ${JSON.stringify(useUploadRun.getState())})`);
}

const pollRequests = () => backend.requests.filter((r) => r.method === "GET" && r.path.startsWith("api/client-creation/batches/"));
const polls = () => pollRequests().length;

/** One beat of the follow-up: the clock moves 2 s, the poll goes out and its answer is applied. */
async function pollOnce() {
  const sent = polls();
  await advance(2_000);
  await until(() => polls() > sent && pollRequests().every((r) => r.answered), "poll");
  await settle(5);
}

const taskOf = (c: DrakeClient): CreationTask => ({
  key: `submission:drakeDocuments::drake-documents::${c.matchKey}`, label: c.name ?? "client",
  submission: { rowId: c.matchKey, sourceKey: "drakeDocuments", formId: "drake-documents" }, client: { kind: "new" }, isDesktopLocal: true,
});
const plan = (clients: DrakeClient[]) => ({ tasks: clients.map(taskOf), organizer: "none", invites: { clientIds: [], emails: [] }, pipeline: "standard" as const });

describe("tax years and stored state", () => {
  it.each([
    { date: new Date(2026, 10, 30, 23, 59), year: 2025 },
    { date: new Date(2026, 11, 1, 0, 0), year: 2026 },
    { date: new Date(2026, 0, 1), year: 2025 },
  ])("$date gives $year", ({ date, year }) => expect(currentTaxYear(date)).toBe(year));

  it("ignores a stored value of another version", async () => {
    localStorage.setItem("lk-drake-documents-roots", JSON.stringify({ state: { manualRoots: ["/old"] }, version: 0 }));
    localStorage.setItem("lk-drake-carried-forward", JSON.stringify({ state: { importCarriedForward: true }, version: 1 }));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.resetModules();
    const fresh = await import("../../desktop/drakeDocuments/stores");
    expect(fresh.useDrakeDocumentsStore.getState().manualRoots).toEqual([]);
    expect(fresh.useCarriedForwardStore.getState().importCarriedForward).toBe(true);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("shows a cached index only for this business, tax year and root list", () => {
    const cached = { clients: [], takenAt: new Date().toISOString(), taxYear: 2025, roots: ["/a", "/b"], businessId: "north-office" };
    expect(cachedIndexValid(cached, "north-office", ["/b", "/a"])).toBe(true);
    expect(cachedIndexValid(cached, "south-office", ["/a", "/b"])).toBe(false);
    expect(cachedIndexValid({ ...cached, taxYear: 2024 }, "north-office", ["/a", "/b"])).toBe(false);
    expect(cachedIndexValid(cached, "north-office", ["/a"])).toBe(false);
    expect(cachedIndexValid(null, "north-office", [])).toBe(false);
  });
});

describe("SSN entry", () => {
  it.each([
    ["123-45-6789", "ok"], ["123 45 6789", "ok"], ["12345", "short"], ["", "empty"], ["000123456", "invalid"], ["666123456", "invalid"],
    ["900123456", "invalid"], ["999123456", "invalid"], ["111111111", "invalid"], ["899123456", "ok"],
  ])("%s is %s", (typed, check) => expect(checkSsn(ssnDigits(typed))).toBe(check));
});

describe("Drake Portals pending clients", () => {
  it("pads only four ASCII digits into the temporary SSN", () => {
    expect(temporarySsn("Acct 7", new Set())).toBe("999000000");
    expect(temporarySsn("4821", new Set())).toBe("999004821");
    expect(temporarySsn("4821", new Set(["999004821"]))).toBe("998004821");
    expect(temporarySsn("٤٨٢١", new Set())).toBe("999000000");
    expect(temporarySsn(undefined, new Set())).toBe("999000000");
  });

  it("makes one pending client of two same-named accounts and skips names already in Drake", () => {
    const { pending, alreadyLocal } = pendingFromAccounts(
      [{ name: "ROE, RITA (4821)" }, { name: "roe,  rita (4821)" }, { name: "DOE, JANE (1234)" }, { name: "" }],
      ["Doe, Jane"], new Set(),
    );
    expect(alreadyLocal).toBe(2);
    expect(pending).toHaveLength(1);
    expect(pending[0]).toMatchObject({ lastName: "ROE", firstName: "RITA", portalFour: "4821", ssn: "999004821", source: "portals" });
  });

  it("keeps hand-added clients when the mode goes off", () => {
    setPendingClients({
      a: { id: "a", lastName: "ROE", ssn: "999004821", source: "portals" },
      b: { id: "b", lastName: "HAND", ssn: "123456789", source: "form" },
    });
    useDrakePortalsStore.setState({ includePortalsClients: true });
    dropPortalPendingClients();
    expect(Object.keys(useDrakePortalsStore.getState().pendingClients)).toEqual(["b"]);
    expect(useDrakePortalsStore.getState().includePortalsClients).toBe(false);
  });

  it("saves a folder once whichever slash it is typed with", () => {
    expect(parseSavedFolder("Personal Tax Folder\\25")).toMatchObject({ segments: [{ kind: "name", text: "Personal Tax Folder" }, { kind: "year", year: 2025, dynamic: true }] });
    expect(addSavedFolder("Personal Tax Folder\\25")).toBeNull();
    expect(addSavedFolder("Personal Tax Folder/2025")).toBe("That folder is already saved.");
    expect(addSavedFolder(" / ")).toBe("Type a folder path, like Personal Tax Folder/2025.");
  });
});

describe("the Drake list", () => {
  const jane = client("DOE, JANE", "1234", [location("/c/DT/4/A", 2025, ["W2.pdf"])]);
  const bob = client("SMITH, BOB", "5678", [location("/c/DT/8/B", 2025, ["1099.pdf"])]);
  const empty = client("EMPTY, ED", "1111", [location("/c/DT/1/C", 2023, ["old.pdf"]), location("/c/custom/E", null, ["x.pdf"], "custom")]);

  it("lists only clients with in-scope documents, hiding archived match keys in the normal view", async () => {
    drakeHost(() => scanOf([jane, bob, empty]));
    await backend.script({ archive: [bob.matchKey] });
    const view = await renderView(<DrakeForm selected={new Set()} selectedCount={0} onToggle={() => {}} onUnselect={() => {}} />);
    await until(() => view.container.querySelectorAll("[data-row-id]").length > 0, "rows");
    expect([...view.container.querySelectorAll("[data-row-id]")].map((r) => r.getAttribute("data-row-id"))).toEqual([jane.matchKey]);
    expect(view.container.textContent).toContain("2025 · Documents");
    await click(view.container.querySelector("[data-filter-row] input[type=checkbox]"));
    expect([...view.container.querySelectorAll("[data-row-id]")].map((r) => r.getAttribute("data-row-id"))).toEqual([bob.matchKey]);
  });

  it("counts a client whose files have no tax year as empty", () => {
    expect(rowsOfClients([empty], { importPriorYear: false, portalMode: false })).toEqual([]);
    expect(lines.some((l) => l.message === "Drake Documents: every indexed client is empty for the years in scope")).toBe(true);
  });

  it("refuses an 11th selection with the capacity text", async () => {
    const many = Array.from({ length: 11 }, (_, i) => client(`CLIENT, N${i}`, String(2000 + i), [location(`/c/DT/${i}`, 2025, ["a.pdf"])]));
    drakeHost(() => scanOf(many));
    const selected = new Set(many.slice(0, 10).map((c) => `drakeDocuments::drake-documents::${c.matchKey}`));
    const toggled: string[] = [];
    const view = await renderView(<DrakeForm selected={selected} selectedCount={10} onToggle={(k) => toggled.push(k)} onUnselect={() => {}} />);
    await until(() => view.container.querySelectorAll("[data-row-id]").length === 11, "rows");
    const last = view.container.querySelector(`[data-row-id="${many[10].matchKey}"]`)!;
    expect((last.querySelector("input") as HTMLInputElement).disabled).toBe(true);
    expect(last.textContent).toContain("Only 10 clients can be imported at a time");
  });

  it("keeps the cached rows on screen when the background refresh fails, and toasts", async () => {
    useDrakeDocumentsStore.setState({
      cachedIndex: { clients: [{ ...jane, locations: [{ cabinet: "working", taxYear: 2025, fileCount: 1 }] }], takenAt: new Date().toISOString(), taxYear: 2025, roots: [], businessId: "north-office" },
    });
    const host = drakeHost(() => scanOf([jane]));
    host.fail("scan_drake_documents_clients", { kind: "Internal", message: "Couldn't read the cabinet (Permission denied)" });
    // The archive is at hand from an earlier load, so the cached rows show at once.
    const first = await renderView(<DrakeForm selected={new Set()} selectedCount={0} onToggle={() => {}} onUnselect={() => {}} />);
    await until(() => toasts.length > 0, "first toast");
    await first.unmount();
    toasts.length = 0;
    const view = await renderView(<DrakeForm selected={new Set()} selectedCount={0} onToggle={() => {}} onUnselect={() => {}} />);
    expect(view.container.querySelector(`[data-row-id="${jane.matchKey}"]`)).not.toBeNull();
    await until(() => toasts.length > 0, "toast");
    expect(toasts[0]).toMatchObject({ kind: "error", text: "Lumenook couldn't read your Drake folders" });
    expect(toasts[0].description).toContain("Permission denied");
    expect(view.container.querySelector(`[data-row-id="${jane.matchKey}"]`)).not.toBeNull();
    expect(useDrakeDocumentsStore.getState().cachedIndex?.clients).toHaveLength(1);
  });

  it("lists the freshly resolved roots in the Locations popover, or the last scan's with the check-failed text", async () => {
    const host = drakeHost(() => scanOf([jane]));
    const view = await renderView(<DrakeForm selected={new Set()} selectedCount={0} onToggle={() => {}} onUnselect={() => {}} />);
    await until(() => view.container.querySelectorAll("[data-row-id]").length > 0, "rows");
    useDrakeDocumentsStore.setState({ manualRoots: ["/mnt/firm"] });
    await click(view.container.querySelector('[data-pill="locations"]'));
    await until(() => view.container.querySelector('[data-root="/mnt/firm"]') !== null, "resolved root");
    expect(view.container.querySelector('[data-root="/mnt/firm"]')!.textContent).toContain("Custom · added by you · documents found");
    await click(view.container.querySelector('[data-pill="locations"]'));
    host.fail("resolve_drake_cabinet_roots", { kind: "Internal", message: "no" });
    await click(view.container.querySelector('[data-pill="locations"]'));
    await until(() => (view.container.textContent ?? "").includes("Lumenook couldn't check your Drake folders."), "probe failed");
    expect(view.container.querySelector(`[data-root="${ROOT.path}"]`)).not.toBeNull();
  });

  it.each([
    { when: "between loads", loading: false },
    { when: "while a load of the older index waits for the archive", loading: true },
  ])("rebuilds its rows from a scan taken outside its loads $when, with the archive set it has", async ({ loading }) => {
    // Names of their own: the stand-in back end archives every client an earlier case uploaded.
    const june = client("DOE, JUNE", "2468", [location("/c/DT/2/J", 2025, ["W2.pdf", "1099.pdf"])]);
    const gone = client("GONE, GUS", "1357", [location("/c/DT/1/G", 2025, ["a.pdf"])]);
    const made = client("RIVERA, ALEXA", "9753", [location("/c/DT/9/R", 2025, ["portal.pdf"])]);
    let cabinet = [june, gone];
    drakeHost(() => scanOf(cabinet));
    const unselected: string[][] = [];
    const view = await renderView(form({ selected: new Set([`drakeDocuments::drake-documents::${gone.matchKey}`]), selectedCount: 1, onUnselect: (keys) => unselected.push(keys) }));
    await until(() => rowIds(view.container).length === 2, "rows");
    const archiveAsks = () => backend.requests.filter((r) => r.path.includes("drake-documents/submissions/archive")).length;
    // A flip of the prior-year option reloads the list from the index it has, asking for the archive once.
    if (loading) await act(async () => useDrakeDocumentsStore.setState({ importPriorYear: true }));
    const asked = archiveAsks();
    // The upload run's rescan: a synced file for June, a created client, and Gus moved away.
    cabinet = [{ ...june, locations: [location("/c/DT/2/J", 2025, ["W2.pdf", "1099.pdf", "portal.pdf"])] }, made];
    await act(async () => {
      await refreshDrakeIndex("north-office");
    });
    if (loading) {
      await until(() => backend.requests.every((r) => r.answered), "the archive's answer");
      await settle(5);
    }
    expect(rowIds(view.container)).toEqual([june.matchKey, made.matchKey]);
    expect(view.container.querySelector(`[data-row-id="${june.matchKey}"]`)!.textContent).toContain("3 files");
    expect(view.container.querySelector("[data-locations-value]")!.textContent).toBe("Scanned 1 folders · 2 clients");
    expect(unselected).toEqual([[`drakeDocuments::drake-documents::${gone.matchKey}`]]);
    expect(archiveAsks()).toBe(asked);
  });
});

describe("the upload run", { timeout: 30_000 }, () => {
  it.each([
    [[], 0],
    [["queued", "uploading", "processing"], 0],
    [["done", "failed", "processing"], 67],
    [["done", "failed"], 100],
  ] as const)("shows %j as %i per cent done on the upload button", (statuses, share) => {
    expect(runProgress(Object.fromEntries(statuses.map((status, i) => [`k${i}`, { status }])))).toBe(share);
  });

  beforeEach(() => backend.script({ batchesNeverEnd: false }));
  const names = (n: number, prefix = "doc") => Array.from({ length: n }, (_, i) => `${prefix}${i + 1}.pdf`);

  it("reads one file at a time, adds the summary, stages four at a time, submits one batch and follows it to its end", async () => {
    const jane = client("DOE, JANE", "1234", [location("/c/DT/4/A", 2025, names(12))]);
    const host = drakeHost(() => scanOf([jane]), new Set(["doc3.pdf", "doc7.pdf"]));
    await refreshDrakeIndex("north-office");
    const before = (await backend.received()).uploads.length;
    const batchesBefore = (await backend.received()).batches.length;
    backend.maxConcurrentUploads = 0;
    void runUpload(plan([jane]));
    await until(() => useUploadRun.getState().batchId !== null, "batch");
    const got = await backend.received();
    const uploaded = got.uploads.slice(before).map((u) => u.filename);
    expect(uploaded).toHaveLength(11);
    expect(uploaded).toContain("DOE, JANE-drakeDocuments-submission.json");
    expect(uploaded).not.toContain("doc3.pdf");
    expect(backend.maxConcurrentUploads).toBe(4);
    expect(toasts).toContainEqual({ kind: "warning", text: "Imported 10 of 12 documents — the rest couldn't be read.", description: undefined });
    // One file read after another.
    const reads = host.callsOf("read_drake_documents_file").map((c) => c.args.relativePath);
    expect(reads).toEqual(names(12));
    expect(got.batches.length).toBe(batchesBefore + 1);
    const batch = got.batches.at(-1) as { taxYear: number; items: { sources: { kind: string }[] }[] };
    expect(batch.taxYear).toBe(2025);
    expect(batch.items[0].sources.map((s) => s.kind)).toEqual(["submission", "files"]);
    const pollsBefore = polls();
    await advance(1_999);
    await settle();
    expect(polls()).toBe(pollsBefore);
    await advance(1);
    await until(() => Object.values(useUploadRun.getState().rows)[0]?.status === "processing", "first poll answered");
    expect(polls()).toBe(pollsBefore + 1);
    await settle(5);
    await advance(2_000);
    await until(() => !useUploadRun.getState().running, "end");
    expect(Object.values(useUploadRun.getState().rows)[0]).toMatchObject({ status: "done", progress: 100 });
    expect(lines.some((l) => l.message === "Creation batch finished")).toBe(true);
    // No SSN reaches a page log line.
    expect(JSON.stringify(lines.map((l) => [l.message, l.extras]))).not.toContain("6789");
  });

  it("leaves the still-working message when the batch has not ended after 20 s", async () => {
    const jane = client("DOE, JANE", "1234", [location("/c/DT/4/A", 2025, ["a.pdf"])]);
    drakeHost(() => scanOf([jane]));
    await refreshDrakeIndex("north-office");
    await backend.script({ batchesNeverEnd: true });
    void runUpload(plan([jane]));
    await until(() => useUploadRun.getState().batchId !== null, "batch");
    for (let i = 0; i < 9; i += 1) await pollOnce();
    expect(useUploadRun.getState().running).toBe(true);
    await advance(2_000);
    await until(() => !useUploadRun.getState().running, "window");
    expect(useUploadRun.getState().stillWorking).toBe("Your clients are in your client list. We're still adding their documents — you don't need to wait here.");
  });

  it("sends no summary for a client without name and e-mail, and the submission alone when nothing staged", async () => {
    const nameless = client(null, "4321", [location("/c/DT/9/N", 2025, ["bad1.pdf", "bad2.pdf"])], { email: null });
    drakeHost(() => scanOf([nameless]));
    await refreshDrakeIndex("north-office");
    await backend.script({ uploadOutcomes: { "bad1.pdf": "failed", "bad2.pdf": "failed" } });
    const before = (await backend.received()).uploads.length;
    void runUpload(plan([nameless]));
    await until(() => useUploadRun.getState().batchId !== null, "batch");
    const got = await backend.received();
    expect(got.uploads.length).toBe(before);
    const batch = got.batches.at(-1) as { items: { sources: unknown[] }[] };
    expect(batch.items[0].sources).toEqual([{ kind: "submission", source: "drakeDocuments", submissionId: nameless.matchKey }]);
    for (let i = 0; i < 3 && useUploadRun.getState().running; i += 1) await pollOnce();
    expect(useUploadRun.getState().running).toBe(false);
  });

  it("stops the run at 101 stored files for one client, before any batch", async () => {
    const big = client("BIG, BERTHA", "7777", [location("/c/DT/7/B", 2025, names(100, "p"))]);
    drakeHost(() => scanOf([big]));
    await refreshDrakeIndex("north-office");
    const batchesBefore = (await backend.received()).batches.length;
    await runUpload(plan([big]));
    expect(useUploadRun.getState().runError).toBe("BIG, BERTHA has 101 files, and one upload can carry at most 100 for a single client. Split them across more than one upload.");
    expect((await backend.received()).batches.length).toBe(batchesBefore);
    expect(useDrakeDocumentsStore.getState().indexRefreshSuspended).toBe(false);
  });
});

describe("Drake Portals import steps", { timeout: 30_000 }, () => {
  const rita: PendingClient = { id: "p1", lastName: "ROE", firstName: "RITA", ssn: "999004821", source: "portals", portalFour: "4821" };
  const pendingTask = (p: PendingClient, key = p.id): CreationTask => ({
    key: `submission:drakeDocuments::drake-documents::pending:${key}`, label: `${p.lastName}, ${p.firstName ?? ""}`.replace(/, $/, ""),
    submission: { rowId: `pending:${p.id}`, sourceKey: "drakeDocuments", formId: "drake-documents" }, client: { kind: "new" }, isDesktopLocal: true,
  });
  const created = client("ROE, RITA", "4821", [location("/c/DT/1/R", 2025, ["portal.pdf"])]);

  beforeEach(() => {
    useDrakePortalsStore.setState({ downloadFromPortals: true, documentsCabinet: null, pendingClients: { p1: rita } });
  });

  it("closes Drake Documents, creates the client, rescans twice when nothing new shows and re-binds by last four and name", async () => {
    let scans = 0;
    const host = drakeHost(() => scanOf(scans >= 3 ? [created] : []))
      .answer("desktop_drake_documents_close", { success: true, message: null })
      .handle("create_drake_documents_clients", ({ clients }) => (clients as { requestId: string }[]).map((c) => ({ requestId: c.requestId, created: true, lastFour: "4821", reason: null })));
    host.handle("scan_drake_documents_clients", () => {
      scans += 1;
      return scanOf(scans >= 3 ? [created] : []);
    });
    await refreshDrakeIndex("north-office");
    const answer = await provisionPendingRows([pendingTask(rita)]);
    const order = host.commandsCalled().filter((c) => c !== "get_access_token");
    expect(order.indexOf("desktop_drake_documents_close")).toBeLessThan(order.indexOf("create_drake_documents_clients"));
    expect(host.callsOf("create_drake_documents_clients")[0].args.clients).toEqual([
      { requestId: pendingTask(rita).key, lastName: "ROE", firstName: "RITA", ssn: "999004821" },
    ]);
    expect(scans).toBe(3);
    expect(answer.failures).toEqual({});
    expect(answer.tasks[0].submission?.rowId).toBe(created.matchKey);
    expect(useDrakePortalsStore.getState().pendingClients).toEqual({});
    expect(toasts.at(-1)).toMatchObject({ kind: "success", text: "Created 1 client in Drake." });
  });

  it("makes archive folders instead when Drake Documents shows the Archive Cabinet", async () => {
    useDrakePortalsStore.setState({ documentsCabinet: { cabinet: "archive", archiveRoot: "/c/Archive", takenAt: 0 } });
    const archived = client("ROE, RITA", "4821", [location("/c/Archive/Clients/ROE, RITA (4821)/2025/Tax/x", 2025, ["a.pdf"], "archive")]);
    let scans = 0;
    const host = drakeHost(() => scanOf(scans > 1 ? [archived] : []))
      .handle("ensure_drake_documents_archive_folders", ({ clients }) => (clients as { requestId: string }[]).map((c) => ({ requestId: c.requestId, created: true, lastFour: "4821" })));
    host.handle("scan_drake_documents_clients", () => {
      scans += 1;
      return scanOf(scans > 1 ? [archived] : []);
    });
    await refreshDrakeIndex("north-office");
    const answer = await provisionPendingRows([pendingTask(rita)]);
    expect(host.callsOf("create_drake_documents_clients")).toHaveLength(0);
    expect(host.callsOf("ensure_drake_documents_archive_folders")[0].args).toMatchObject({
      archiveRoot: "/c/Archive", clients: [{ requestId: pendingTask(rita).key, name: "ROE, RITA", identifier: "4821" }],
    });
    expect(answer.tasks[0].submission?.rowId).toBe(archived.matchKey);
  });

  it("refuses two pending rows with one name and last four before Drake is touched", async () => {
    const twin: PendingClient = { ...rita, id: "p2", ssn: "998004821" };
    useDrakePortalsStore.setState({ pendingClients: { p1: rita, p2: twin } });
    const host = drakeHost(() => scanOf([]));
    const answer = await provisionPendingRows([pendingTask(rita), pendingTask(twin)]);
    expect(Object.values(answer.failures)).toEqual([
      "ROE, RITA matches another client in this upload by both name and last four, and Drake can't tell them apart. Give one of them a different SSN, or import them one at a time.",
      "ROE, RITA matches another client in this upload by both name and last four, and Drake can't tell them apart. Give one of them a different SSN, or import them one at a time.",
    ]);
    expect(host.calls).toHaveLength(0);
  });

  it.each([
    { row: "a Drake row", task: () => taskOf(created) },
    { row: "a pending row re-bound to its new client", task: () => ({ ...pendingTask(rita), submission: { rowId: created.matchKey, sourceKey: "drakeDocuments", formId: "drake-documents" } }) },
  ])("syncs $row under the portal name saved for it", async ({ task }) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Win32");
    const host = drakeHost(() => scanOf([created])).answer("desktop_drake_portals_sync", {
      success: true, portalsSignedOut: false, requiresManualAttach: false, cabinet: "working", cabinetMismatch: false, message: null, foldersVisited: [], collisions: [],
    });
    await refreshDrakeIndex("north-office");
    const row = task();
    useDrakePortalsStore.setState({ cloudIdentities: { [row.key.slice("submission:".length)]: { name: "ROE-SMITH, RITA", lastFour: "0042" } } });
    const reader = portalRowReader();
    await reader.readRow(row, 0, 1);
    expect(host.callsOf("desktop_drake_portals_sync")[0].args).toMatchObject({ matchKey: "ROE, RITA (4821)", portalName: "ROE-SMITH, RITA", portalLastFour: "0042" });
    vi.restoreAllMocks();
  });

  it("fails every row after a signed-out sync without another sync call, and ends with the sign-in toast", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Win32");
    const rows = ["1111", "2222", "3333"].map((id) => client(`ROW, N${id}`, id, [location(`/c/DT/${id}`, 2025, ["a.pdf"])]));
    const host = drakeHost(() => scanOf(rows)).answer("desktop_drake_portals_sync", {
      success: false, portalsSignedOut: true, requiresManualAttach: false, cabinet: "working", cabinetMismatch: false, message: "sign-in box", foldersVisited: [], collisions: [],
    });
    await refreshDrakeIndex("north-office");
    useDrakePortalsStore.setState({ pendingClients: {} });
    const reader = portalRowReader();
    await runUpload(plan(rows), { provision: provisionPendingRows, readPortalRow: reader.readRow, afterDrakeRows: reader.finish });
    expect(host.callsOf("desktop_drake_portals_sync")).toHaveLength(1);
    expect(host.callsOf("desktop_drake_portals_sync")[0].args).toMatchObject({ matchKey: "ROW, N1111 (1111)", restartDocuments: true, taxYear: 2025 });
    const failed = Object.values(useUploadRun.getState().rows).map((r) => r.error);
    expect(failed).toEqual(Array(3).fill("Not signed in to Drake Portals. Sign in to SecureFilePro in Drake Documents (the Login box on the Client Files pane), then upload again."));
    expect(toasts).toContainEqual(expect.objectContaining({ kind: "error", text: "Sign in to Drake Portals to import" }));
    expect(useDrakePortalsStore.getState().portalsSignedOut).toBe(true);
    vi.restoreAllMocks();
  });
});

/** Types into a controlled field the way a keystroke does. */
async function typeInto(field: Element | null | undefined, value: string) {
  if (!field) throw new Error("no field");
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const dialogNamed = (container: ParentNode, name: string) => container.querySelector(`[role=dialog][aria-label="${name}"]`) as HTMLElement | null;
const field = (container: ParentNode, label: string) => container.querySelector(`input[aria-label="${label}"]`);
const rowIds = (container: ParentNode) => [...container.querySelectorAll("[data-row-id]")].map((r) => r.getAttribute("data-row-id"));
const form = (props: Partial<Parameters<typeof DrakeForm>[0]> = {}) => (
  <DrakeForm selected={new Set()} selectedCount={0} onToggle={() => {}} onUnselect={() => {}} {...props} />
);

describe("the Drake form's controls", { timeout: 30_000 }, () => {
  // Names of their own: the stand-in back end archives every client an earlier case uploaded.
  const jane = client("DOE, JOAN", "4321", [location("/c/DT/4/A", 2025, Array.from({ length: 25 }, (_, i) => `doc${String(i).padStart(2, "0")}.pdf`))]);
  const bob = client("SMITH, BOBBY", "8765", [location("/c/DT/8/B", 2025, ["1099.pdf"])]);

  it("adds a client by hand after checking the last name and the nine digits", async () => {
    drakeHost(() => scanOf([bob]));
    useDrakePortalsStore.setState({ downloadFromPortals: true });
    const view = await renderView(form({ addClientByHand: true }));
    await until(() => rowIds(view.container).length > 0, "rows");
    await click(view.container.querySelector('[data-pill="add-client"] button'));
    const popover = () => dialogNamed(view.container, "Add a client Drake doesn't have")!;
    await click(buttonByText(popover(), "Add"));
    expect(popover().textContent).toContain("Enter the client's last name, or the business name.");
    await typeInto(field(popover(), "Last name"), "  ROE ");
    await typeInto(field(popover(), "SSN or EIN"), "123-45-678");
    await click(buttonByText(popover(), "Add"));
    expect(popover().textContent).toContain("Enter all nine digits of the SSN or EIN.");
    await typeInto(field(popover(), "SSN or EIN"), "123-45-6789");
    await click(buttonByText(popover(), "Add"));
    expect(dialogNamed(view.container, "Add a client Drake doesn't have")).toBeNull();
    const [added] = Object.values(useDrakePortalsStore.getState().pendingClients);
    expect(added).toMatchObject({ lastName: "ROE", ssn: "123456789", source: "form" });
    expect(added.firstName).toBeUndefined();
    expect(rowIds(view.container)).toEqual([`pending:${added.id}`, bob.matchKey]);
    expect(view.container.querySelector('[data-pill="add-client"] [data-pill-value]')?.textContent?.trim()).toBe("1");
    // Without the flag, or with the mode off, the pill is not offered.
    await unmountAll();
    const plain = await renderView(form());
    expect(plain.container.querySelector('[data-pill="add-client"]')).toBeNull();
  });

  it("saves a selected row's portal name override, trimmed, and clears it", async () => {
    drakeHost(() => scanOf([bob]));
    useDrakePortalsStore.setState({ downloadFromPortals: true });
    const key = `drakeDocuments::drake-documents::${bob.matchKey}`;
    const view = await renderView(form({ selected: new Set([key]), selectedCount: 1 }));
    await until(() => rowIds(view.container).length > 0, "rows");
    await click(buttonByText(view.container, "Portal name"));
    const popover = dialogNamed(view.container, "How this client appears in Drake Portals")!;
    await typeInto(field(popover, "Name in Drake Portals"), " SMITH, ROBERT ");
    await click(buttonByText(popover, "Save"));
    expect(useDrakePortalsStore.getState().cloudIdentities[key]).toEqual({ name: "SMITH, ROBERT" });
    await click(buttonByText(view.container, "Portal name: SMITH, ROBERT"));
    await click(buttonByText(dialogNamed(view.container, "How this client appears in Drake Portals")!, "Clear"));
    expect(useDrakePortalsStore.getState().cloudIdentities[key]).toBeUndefined();
    expect(buttonByText(view.container, "Portal name")).toBeDefined();
  });

  it("keeps saved portal folders in the Locations popover: Enter adds, duplicates are refused, years flip", async () => {
    drakeHost(() => scanOf([bob]));
    useDrakePortalsStore.setState({ downloadFromPortals: true });
    const view = await renderView(form());
    await until(() => rowIds(view.container).length > 0, "rows");
    await click(view.container.querySelector('[data-pill="locations"]'));
    const section = () => view.container.querySelector("[data-saved-folders]") as HTMLElement;
    expect(section().textContent).toContain("No extra folders yet.");
    const input = () => section().querySelector("input")!;
    await typeInto(input(), "Personal Tax Folder\\25");
    await act(async () => input().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    const saved = () => section().querySelector("[data-folder]") as HTMLElement;
    expect(saved().textContent).toContain("Personal Tax Folder / 2025");
    expect(input().value).toBe("");
    // The same folder typed with the other slash is the same folder.
    await typeInto(input(), "Personal Tax Folder/2025");
    await click(buttonByText(section(), "Add"));
    expect(section().textContent).toContain("That folder is already saved.");
    expect(useDrakePortalsStore.getState().savedFolders).toHaveLength(1);
    await click(buttonByText(saved(), "current year"));
    expect(buttonByText(saved(), "2025 only")).toBeDefined();
    expect(useDrakePortalsStore.getState().savedFolders[0].segments[1]).toMatchObject({ year: 2025, dynamic: false });
    await click(saved().querySelector('[aria-label="Remove this folder"]'));
    expect(useDrakePortalsStore.getState().savedFolders).toEqual([]);
    // The section belongs to the portal mode only.
    useDrakePortalsStore.setState({ downloadFromPortals: false });
    await settle(2);
    expect(section()).toBeNull();
  });

  it("runs the search 500 ms after the last keystroke", async () => {
    drakeHost(() => scanOf([jane, bob]));
    const view = await renderView(form());
    await until(() => rowIds(view.container).length === 2, "rows");
    await typeInto(field(view.container, "Search clients"), "smi");
    await advance(300);
    await typeInto(field(view.container, "Search clients"), " smith ");
    await advance(400);
    expect(rowIds(view.container)).toHaveLength(2);
    await advance(100);
    expect(rowIds(view.container)).toEqual([bob.matchKey]);
  });

  it("tells how long ago the client list was synced, recomputed every 30 s, with the portals roster in portal mode", async () => {
    // A failing scan keeps the stored index, so the line goes on telling its age.
    drakeHost(() => scanOf([jane])).fail("scan_drake_documents_clients", { kind: "Internal", message: "no" });
    const taken = new Date(Date.now() - 90_000).toISOString();
    useDrakeDocumentsStore.setState({ cachedIndex: { clients: [], takenAt: taken, taxYear: 2025, roots: [], businessId: "other-office" } });
    const view = await renderView(form());
    await until(() => toasts.length > 0, "scan failed");
    const line = () => view.container.querySelector("[data-synced]") as HTMLElement;
    expect(line().textContent).toBe("Client list synced 1 minute ago");
    expect(line().title).toBe(`Last read ${new Date(taken).toLocaleString("en")}`);
    expect(line().dataset.flash).toBeUndefined();
    await advance(29_000);
    expect(line().textContent).toBe("Client list synced 1 minute ago");
    await advance(1_000);
    expect(line().textContent).toBe("Client list synced 2 minutes ago");
    await advance(60_000);
    expect(line().textContent).toBe("Client list synced 3 minutes ago");
    useDrakePortalsStore.setState({ downloadFromPortals: true, cachedRoster: { accounts: [], takenAt: new Date(Date.now() - 3_600_000).toISOString(), businessId: "north-office" } });
    await settle(2);
    expect(line().textContent).toBe("Client list synced 3 minutes ago · portals roster synced 1 hour ago");
    // A scan between two beats reads as just now, not as a time to come.
    await advance(20_000);
    await act(async () => useDrakeDocumentsStore.setState({ cachedIndex: { clients: [], takenAt: new Date().toISOString(), taxYear: 2025, roots: [], businessId: "north-office" } }));
    expect(line().dataset.flash).toBe("true");
    expect(line().textContent).toMatch(/^Client list synced now · /);
  });

  it("opens a row's first 20 file names with the count of the rest", async () => {
    drakeHost(() => scanOf([jane]));
    const view = await renderView(form());
    await until(() => rowIds(view.container).length > 0, "rows");
    const names = view.container.querySelector("[data-file-names]")!;
    expect(names.querySelector("summary")!.textContent).toBe("25 files");
    expect([...names.querySelectorAll("li")].map((li) => li.textContent)).toEqual(jane.locations[0].fileNames.slice(0, 20));
    expect(names.textContent).toContain("and 5 more files");
  });

  it("rebuilds the pending clients from the stored roster at first showing, and re-reads without the cache", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Win32");
    const host = drakeHost(() => scanOf([bob])).answer("desktop_drake_portals_accounts", {
      success: true, accounts: [{ name: "ROE, RITA (4821)" }, { name: "LEE, AMY" }], portalsSignedOut: false, cabinet: "working", archiveRoot: null, cabinetMismatch: false, message: null,
    });
    useDrakePortalsStore.setState({
      downloadFromPortals: true, cachedRoster: { accounts: [{ name: "ROE, RITA (4821)" }, { name: "smith,  bobby" }], takenAt: new Date().toISOString(), businessId: "north-office" },
    });
    const view = await renderView(form());
    await until(() => rowIds(view.container).length === 2, "rows");
    expect(host.callsOf("desktop_drake_portals_accounts")).toHaveLength(0);
    expect(view.container.textContent).toContain("ROE, RITA (4821)");
    expect(view.container.querySelector('[data-pill="portals"]')!.getAttribute("title")).toBe("Added 1 client from Drake Portals. 1 were already in Drake.");
    await click(view.container.querySelector('[aria-label="Re-read the Drake Portals client list"]'));
    await until(() => rowIds(view.container).length === 3, "re-read rows");
    expect(host.callsOf("desktop_drake_portals_accounts")).toHaveLength(1);
    expect(Object.values(useDrakePortalsStore.getState().pendingClients).map((p) => p.lastName).sort()).toEqual(["LEE", "ROE"]);
    vi.restoreAllMocks();
  });

  it("in the import card, rebuilds the roster's clients after the visit's resets and tells what the portal run will do", async () => {
    drakeHost(() => scanOf([bob]));
    await backendRequest("api/integrations/drake-documents/session/", { method: "POST", json: {} });
    await backend.script({ flags: { DRAKE_PORTALS_ADD_CLIENT_MANUAL: true } });
    useDrakePortalsStore.setState({
      downloadFromPortals: true, portalsSignedOut: false, portalsSignedInHere: false,
      cachedRoster: { accounts: [{ name: "ROE, RITA (4821)" }], takenAt: new Date().toISOString(), businessId: "north-office" },
      // Left from an earlier visit: the page's reset drops it before the roster is read again.
      pendingClients: { old: { id: "old", lastName: "GONE", ssn: "999001111", source: "form" } },
    });
    const view = await renderView(<ImportCard />);
    // The query cache tells its views on a zero-delay timer, which the page's fake clock holds back.
    const started = performance.now();
    while (rowIds(view.container).length < 2 && performance.now() - started < 10_000) {
      await advance(10);
      await act(async () => {
        await realSleep(2);
      });
    }
    expect(rowIds(view.container)).toHaveLength(2);
    expect(view.container.textContent).not.toContain("GONE");
    expect(view.container.textContent).toContain("You must be logged into Drake Portals inside Drake Documents before you import");
    expect(view.container.querySelector('[data-pill="add-client"]')).not.toBeNull();
    for (const row of view.container.querySelectorAll("[data-row-id] input[type=checkbox]")) await click(row);
    expect(view.container.querySelector("[data-will-create]")?.textContent).toContain("Clients you don't have locally will be created");
    expect([...view.container.querySelectorAll("[data-planned] li")].map((li) => li.textContent)).toEqual(["ROE, RITA (4821)", "SMITH, BOBBY — 1 local file"]);
    expect(view.container.textContent).toContain("so the counts above are only what is already on this computer.");
    expect(view.container.querySelector("[data-sign-in-callout]")).toBeNull();
    await act(async () => useDrakePortalsStore.setState({ portalsSignedOut: true }));
    expect(view.container.querySelector("[data-sign-in-callout]")?.textContent).toContain("Drake Documents is showing the SecureFilePro sign-in");
    await backendRequest("api/integrations/drake-documents/session/", { method: "DELETE" });
  });

  it("opens Drake Documents' sign-in and tells what it found; the summary's callout offers it while signed out", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Win32");
    const host = drakeHost(() => scanOf([]));
    host.answer("desktop_drake_portals_sign_in", { success: true, signInVisible: false, message: null });
    await openPortalsSignIn();
    host.answer("desktop_drake_portals_sign_in", { success: true, signInVisible: true, message: null });
    await openPortalsSignIn();
    host.answer("desktop_drake_portals_sign_in", { success: false, signInVisible: false, message: "Drake Documents isn't installed." });
    await openPortalsSignIn();
    host.fail("desktop_drake_portals_sign_in", { kind: "Busy", message: "Drake is busy" });
    await openPortalsSignIn();
    expect(toasts).toEqual([
      { kind: "message", text: "Drake Documents is open, and Drake Portals is already signed in.", description: undefined },
      { kind: "error", text: "Drake Documents could not be opened", description: "Drake Documents isn't installed." },
      { kind: "error", text: "Drake Documents could not be opened", description: undefined },
    ]);
    expect(lines.some((l) => l.message === "Opening the Drake Portals sign-in failed")).toBe(true);

    useDrakePortalsStore.setState({ downloadFromPortals: true, portalsSignedOut: true, portalsSignedInHere: true });
    const view = await renderView(<SignInCallout drakeRowPlanned />);
    expect(view.container.textContent).toContain("Sign in to Drake Portals to import");
    expect(view.container.textContent).toContain("Your Drake Portals session has ended");
    await click(buttonByText(view.container, "Log in"));
    await settle(5);
    expect(host.callsOf("desktop_drake_portals_sign_in")).toHaveLength(5);
    const none = await renderView(<SignInCallout drakeRowPlanned={false} />);
    expect(none.container.textContent).toBe("");
    vi.restoreAllMocks();
  });

  it("the tour's step shows at the pill the first time the mode is turned on, with its sign-in button, until Got it", async () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Win32");
    const host = drakeHost(() => scanOf([bob])).answer("desktop_drake_portals_accounts", {
      success: true, accounts: [], portalsSignedOut: false, cabinet: "working", archiveRoot: null, cabinetMismatch: false, message: null,
    }).answer("desktop_drake_portals_sign_in", { success: true, signInVisible: true, message: null });
    const view = await renderView(form());
    await until(() => rowIds(view.container).length > 0, "rows");
    const step = () => view.container.querySelector('[data-tour-step="creation-portals-mode"]');
    const pill = () => view.container.querySelector('[data-pill="portals"]');
    expect(step()).toBeNull();
    await click(pill());
    await settle(5);
    expect(step()?.getAttribute("role")).toBe("dialog");
    expect(step()?.textContent).toContain("Sign in to Drake Portals first.");
    await click(buttonByText(step()!, "Log into Portals"));
    await settle(5);
    expect(host.callsOf("desktop_drake_portals_sign_in")).toHaveLength(1);
    // Turning the mode off takes the step away with it; it comes back until the preparer is done with it.
    await click(pill());
    expect(step()).toBeNull();
    await click(pill());
    await settle(5);
    await click(buttonByText(step()!, "Got it"));
    expect(step()).toBeNull();
    await click(pill());
    await click(pill());
    await settle(5);
    expect(step()).toBeNull();
    await unmountAll();
    const again = await renderView(form());
    await until(() => rowIds(again.container).length > 0, "rows");
    await click(again.container.querySelector('[data-pill="portals"]'));
    await settle(5);
    expect(again.container.querySelector("[data-tour-step]")).toBeNull();
    vi.restoreAllMocks();
  });

  it.each([
    { platform: "Win32", shown: true },
    { platform: "Linux x86_64", shown: false },
  ])("offers the tour's portal sign-in button on $platform: $shown", async ({ platform, shown }) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    let answer = (_: unknown) => {};
    const host = drakeHost(() => scanOf([]));
    host.handle("desktop_drake_portals_sign_in", () => new Promise((resolve) => { answer = resolve; }));
    const view = await renderView(<PortalsTourSignIn />);
    const button = buttonByText(view.container, "Log into Portals");
    expect(button !== undefined).toBe(shown);
    if (button) {
      await click(button);
      expect(buttonByText(view.container, "Opening Drake Documents…")?.disabled).toBe(true);
      await act(async () => answer({ success: true, signInVisible: true, message: null }));
      await settle(5);
      expect(buttonByText(view.container, "Log into Portals")?.disabled).toBe(false);
      expect(toasts).toEqual([]);
    }
    expect(host.callsOf("desktop_drake_portals_sign_in")).toHaveLength(shown ? 1 : 0);
    vi.restoreAllMocks();
  });
});

/** Every key path of a text table, plural forms included. */
function keyPaths(table: Record<string, unknown>, prefix = ""): string[] {
  return Object.entries(table).flatMap(([key, value]) => (typeof value === "object" && value !== null ? keyPaths(value as Record<string, unknown>, `${prefix}${key}.`) : [`${prefix}${key}`]));
}

describe("the import's texts", () => {
  const NAMESPACES = ["drakeDocuments", "drakePortals", "clientCreation"] as const;
  it.each([["es", es], ["pt-BR", ptBR]] as const)("are all in %s, with the same placeholders as in English", (_, catalogue) => {
    const placeholders = (text: unknown) => [...String(text).matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
    const at = (table: unknown, path: string) => path.split(".").reduce<unknown>((node, key) => (node as Record<string, unknown> | undefined)?.[key], table);
    for (const ns of NAMESPACES) {
      const missing = keyPaths(en[ns]).filter((key) => at(catalogue[ns], key) === undefined);
      expect(missing, ns).toEqual([]);
      const differing = keyPaths(en[ns]).filter((key) => placeholders(at(catalogue[ns], key)).join() !== placeholders(at(en[ns], key)).join());
      expect(differing, ns).toEqual([]);
    }
  });
});
