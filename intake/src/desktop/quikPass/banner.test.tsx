import { act } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useDesktopConnectionStore } from "../connection";
import { setLogSink, type LogLine } from "../logger";
import { usePreflightStore } from "../PauseReasonDetails";
import { useQuikPassRunActivity } from "../runActivity";
import { routeDesktopAutomation } from "../useSidecarRunStatus";
import { FakeHost } from "../../testing/fakeHost";
import { buttonByText, click, renderView, unmountAll } from "../../testing/render";
import QuikPassBanner from "../../views/quikPassBanner";
import { QuikPassBannerProvider, RUN_IN_PROGRESS, useQuikPassBanner, type QuikPassBannerValue } from "./controller";
import { PreflightDialog } from "./preflight";

const RUNNING = { running: true, port: 4100, pid: 9, healthy: true };
const READY = { ready: true, drakeOpen: true, returnOpen: false, setupAvailable: true, processRunning: true, message: "" };

let uninstall = () => {};
let lines: LogLine[] = [];

const tick = (ms = 0) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});

function status(state: string, extra: Record<string, unknown> = {}) {
  return { runId: "r1", state, currentForm: null, currentFormLabel: null, progressEvents: [], totalForms: 3, errors: [], ...extra };
}

/** A host whose `get_run_status` answers the scripted statuses in turn (the last one repeats). */
function runHost(script: unknown[][]) {
  let run = -1;
  let read = 0;
  const host = new FakeHost({ label: "main" })
    .answer("reset_quikpass_run_state", null)
    .handle("start_client_run", () => {
      run += 1;
      read = 0;
      return null;
    })
    .handle("get_run_status", () => {
      const statuses = script[Math.max(run, 0)] ?? [{ state: "idle" }];
      const answer = statuses[Math.min(read, statuses.length - 1)];
      read += 1;
      return answer;
    })
    .answer("check_drake_window", READY)
    .answer("show_run_overlay", null)
    .answer("sync_run_overlay_position", null)
    .answer("set_bulk_progress", null)
    .answer("play_run_alert_chime", null)
    .answer("send_run_notification", null)
    .answer("get_access_token", "tok")
    .answer("read_sidecar_log_since", { path: "", exists: false, cursor: 0, text: "", truncated: false, rotated: false });
  uninstall = host.install();
  return host;
}

const action = (clientId: string, name: string, platform = "drake_desktop") => ({
  id: `run-quikpass:${clientId}:2025`, label: name, clientId, clientName: name, actionType: "start_return",
  payload: { clientId, taxYear: 2025, platform },
});

function readyClients(ids: string[], notReady: Record<string, string[]> = {}) {
  vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ content: {
    clients: ids.map((id) => ({ id, firstName: id, quikPassReady: !(id in notReady), quikPassMissing: notReady[id] ?? [] })),
    pagination: { hasNext: false, currentPage: 1 },
  } }), { status: 200 })));
}

let banner: QuikPassBannerValue;
function Probe() {
  banner = useQuikPassBanner();
  return null;
}
const withProbe = () => (
  <QuikPassBannerProvider>
    <Probe />
    <PreflightDialog />
  </QuikPassBannerProvider>
);

const emitted = (host: FakeHost) => host.callsOf("plugin:event|emit_to").map((c) => c.args);

// The sign-in token's module is loaded on demand by the first back-end request: loaded once here, so
// that the fake clock's ticks do not race a real module load.
beforeAll(() => import("../desktopToken"));

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  lines = [];
  setLogSink((line) => lines.push(line));
  useDesktopConnectionStore.setState({ connectionStatus: "connected", sidecar: RUNNING });
  usePreflightStore.setState({ isOpen: false, isArming: false, armToken: 0 });
  useQuikPassRunActivity.setState({ activity: null, ended: null });
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  setLogSink(undefined);
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("single run", () => {
  it("starts without a dialog, relays every status to the overlay and alerts once at the end", async () => {
    readyClients(["c1"]);
    const host = runHost([[status("running", { currentFormLabel: "W-2" }), status("running"), status("completed", { safeToAdvance: null })]]);
    const { container } = await renderView(<QuikPassBanner />);
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana Diaz")] });
    });
    await tick();
    await tick();
    expect(usePreflightStore.getState().isOpen).toBe(false);
    expect(host.commandsCalled().filter((c) => c === "reset_quikpass_run_state" || c === "start_client_run"))
      .toEqual(["reset_quikpass_run_state", "start_client_run"]);
    expect(host.callsOf("start_client_run")[0].args).toMatchObject({ clientId: "c1", taxYear: 2025, sequential: false, clientName: "Ana Diaz" });
    expect(host.callsOf("reset_quikpass_run_state")[0].args).toEqual({ clientId: "c1", taxYear: 2025, sequential: false });
    await tick(2_000);
    await tick(2_000);
    await tick(2_000);
    await tick(2_000);
    const relayed = emitted(host).filter((a) => a.event === "run-status-updated");
    expect(relayed.every((a) => a.target === "run-overlay")).toBe(true);
    expect(relayed.map((a) => (a.payload as { state: string }).state)).toEqual(["running", "running", "completed"]);
    // The overlay learns whose run it shows from the relay alone.
    expect(relayed.every((a) => JSON.stringify((a.payload as { client: unknown }).client) === JSON.stringify({ clientId: "c1", taxYear: 2025, clientName: "Ana Diaz" }))).toBe(true);
    expect(host.callsOf("play_run_alert_chime")).toHaveLength(1);
    expect(host.callsOf("send_run_notification")).toHaveLength(1);
    expect(host.callsOf("send_run_notification")[0].args.title).toBe("Quik-Pass complete");
    // A single run has no bar and sends no bulk progress.
    expect(container.querySelector("[data-quikpass-bar]")).toBeNull();
    expect(host.callsOf("set_bulk_progress")).toHaveLength(0);
  });

  it("a failed start shows its message though a single run has no bar, until the preparer closes it", async () => {
    readyClients(["c1"]);
    const host = runHost([]);
    host.fail("reset_quikpass_run_state", { kind: "Run", message: "Failed to reset QuikPass state: 404 Not Found" });
    const { container } = await renderView(<QuikPassBanner />);
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana Diaz")] });
    });
    await tick();
    await tick();
    const shown = container.querySelector("[data-quikpass-start-failure]");
    expect(shown?.querySelector("strong")?.textContent).toBe("Quik-Pass couldn't start for Ana Diaz.");
    expect(shown?.textContent).toContain("The automation run reported a problem. Failed to reset QuikPass state: 404 Not Found");
    expect(container.querySelector("[data-quikpass-bar]")).toBeNull();
    expect(host.callsOf("start_client_run")).toHaveLength(0);
    await click(shown?.querySelector('[aria-label="Close Quik-Pass banner"]'));
    expect(container.querySelector("[data-quikpass-start-failure]")).toBeNull();
  });

  it("the record the run buttons share follows the run's step, and the ended run stays for the client page", async () => {
    readyClients(["c1"]);
    runHost([[status("running"), status("paused"), status("completed_with_errors", { errors: ["Form W2 (W-2) was skipped by the pro."] })]]);
    await renderView(<QuikPassBanner />);
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana Diaz")] });
    });
    const steps: (string | undefined)[] = [];
    const record = () => useQuikPassRunActivity.getState();
    await tick();
    steps.push(record().activity?.step);
    for (let i = 0; i < 3; i += 1) {
      await tick(2_000);
      steps.push(record().activity?.step);
    }
    expect(steps).toEqual(["running", "paused", undefined, undefined]);
    expect(record().activity).toBeNull();
    expect(record().ended).toMatchObject({ clientId: "c1", taxYear: 2025, status: { state: "completed_with_errors" } });
  });

  it("a pause alerts once however often it is read, again after a resume; a cancel never alerts", async () => {
    readyClients(["c1"]);
    const host = runHost([[status("paused"), status("paused"), status("paused"), status("running"), status("paused"), status("cancelled")]]);
    await renderView(<QuikPassBanner />);
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana")] });
    });
    await tick();
    for (let i = 0; i < 7; i += 1) await tick(2_000);
    expect(host.callsOf("play_run_alert_chime")).toHaveLength(2);
    expect(host.callsOf("send_run_notification").map((c) => c.args.title)).toEqual(["Quik-Pass needs you", "Quik-Pass needs you"]);
  });

  it("a second start while a run is active answers that a run is in progress and calls nothing", async () => {
    readyClients(["c1", "c2"]);
    const host = runHost([[status("running")]]);
    await renderView(withProbe());
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana")] });
    });
    await tick();
    await tick(2_000);
    expect(banner.run.display).toBe("running");
    let answer: unknown;
    await act(async () => {
      answer = await banner.run.start({ ...banner.queue.current!, clientId: "c2" }, false);
    });
    expect(answer).toEqual({ ok: false, error: RUN_IN_PROGRESS });
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c2", "Bo")] });
    });
    await tick(2_000);
    expect(host.callsOf("start_client_run")).toHaveLength(1);
  });

  it("two requests in quick succession start one run; the same client again replaces its entry", async () => {
    readyClients(["c1"]);
    const host = runHost([[status("running")]]);
    await renderView(withProbe());
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana")] });
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana D.")] });
    });
    await tick();
    await tick(2_000);
    expect(host.callsOf("start_client_run")).toHaveLength(1);
    expect(banner.queue.items.map((i) => i.clientName)).toEqual(["Ana D."]);
  });

  it("after a run the next start asks Drake afresh instead of passing on the run's own answer", async () => {
    readyClients(["c1", "c2"]);
    const host = runHost([[status("running"), status("completed")], [{ ...status("running"), runId: "r2" }]]);
    await renderView(withProbe());
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana")] });
    });
    await tick();
    await tick(2_000);
    await tick(2_000);
    expect(banner.run.display).toBe("complete");
    const checksBefore = host.callsOf("check_drake_window").length;
    host.handle("check_drake_window", () => ({ ...READY, ready: false, message: "A dialog is open in Drake." }));
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c2", "Bo")] });
    });
    await tick();
    await tick();
    expect(host.callsOf("check_drake_window").length).toBeGreaterThan(checksBefore);
    expect(host.callsOf("start_client_run")).toHaveLength(1);
    expect(usePreflightStore.getState().isOpen).toBe(true);
  });

  it("actions for other platforms add nothing and are counted in the log", async () => {
    const host = runHost([]);
    await renderView(withProbe());
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: false, actions: [action("c1", "A", "taxslayer"), action("c2", "B", "olt")] });
    });
    expect(banner.queue.items).toEqual([]);
    expect(lines.some((l) => l.message === "Ignored 2 non-QuikPass action(s)")).toBe(true);
    expect(host.callsOf("start_client_run")).toHaveLength(0);
  });
});

describe("preflight", () => {
  it("a client missing its SSN blocks the start and the dialog names it", async () => {
    readyClients(["c1"], { c1: ["SSN"] });
    const host = runHost([[status("running")]]);
    const { container } = await renderView(withProbe());
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana")] });
    });
    await tick();
    await tick();
    expect(usePreflightStore.getState().isOpen).toBe(true);
    expect(host.callsOf("start_client_run")).toHaveLength(0);
    await click(buttonByText(container, "What was checked"));
    expect(container.querySelector('[data-check="clientData"]')?.textContent).toContain("Missing SSN");
    expect(container.querySelector("[data-blocking]")?.textContent).toContain("Ana — missing SSN");
    expect(container.querySelector("h2")?.textContent).toBe("One thing to fix before this can run");
  });

  it("a Drake answer that takes 13 s shows the time-out text and the late answer is ignored", async () => {
    readyClients(["c1"]);
    const host = runHost([[status("running")]]);
    host.handle("check_drake_window", () => new Promise((resolve) => setTimeout(() => resolve(READY), 13_000)));
    const { container } = await renderView(withProbe());
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: true, actions: [action("c1", "Ana")] });
    });
    await tick(12_100);
    await tick();
    expect(usePreflightStore.getState().isOpen).toBe(true);
    expect(container.querySelector("[data-headline]")?.textContent).toContain("Drake Desktop isn't ready for a new return");
    await click(buttonByText(container, "What was checked"));
    expect(container.querySelector('[data-check="drake"]')?.textContent).toContain("Drake preflight timed out. Close any Drake dialogs and try again.");
    await tick(1_000);
    expect(host.callsOf("start_client_run")).toHaveLength(0);
  });
});

describe("bulk run", () => {
  async function bulk(script: unknown[][], setup: (host: FakeHost) => void = () => {}) {
    readyClients(["c1", "c2"]);
    const host = runHost(script);
    setup(host);
    const view = await renderView(<QuikPassBanner />);
    await act(async () => {
      await routeDesktopAutomation({ type: "RUN_BULK_ACTIONS", startImmediately: false, actions: [action("c1", "Ana"), action("c2", "Bo")] });
    });
    await tick();
    expect(view.container.querySelector("[data-bulk-header]")?.textContent).toBe("Bulk Run · 1 of 2");
    await click(buttonByText(view.container, "Run Quik-Pass"));
    await tick();
    await tick();
    return { host, ...view };
  }
  const lastBulk = (host: FakeHost) => host.callsOf("set_bulk_progress").at(-1)?.args.payload as { items: { status: string; detail: string | null }[]; isComplete: boolean; failedCount: number };

  it("an ending without safeToAdvance halts the queue; it is not counted failed and not complete", async () => {
    const { host, container } = await bulk([[status("completed")]]);
    await tick(2_000);
    await tick(2_000);
    expect(host.callsOf("start_client_run")).toHaveLength(1);
    expect(host.callsOf("start_client_run")[0].args.sequential).toBe(true);
    const payload = lastBulk(host);
    expect(payload.items.map((i) => i.status)).toEqual(["halted", "pending"]);
    expect(payload).toMatchObject({ isComplete: false, failedCount: 0 });
    expect(buttonByText(container, "Retry")).toBeDefined();
  });

  it("with safeToAdvance the item is done and the next starts once Drake reports its setup screen", async () => {
    // The first check is the preflight's; the next two find Drake not yet on its setup screen.
    let checks = 0;
    const { host } = await bulk([[status("completed", { safeToAdvance: true })], [{ ...status("running"), runId: "r2" }]],
      (h) => h.handle("check_drake_window", () => ({ ...READY, setupAvailable: ++checks === 1 || checks > 3 })));
    await tick(2_000);
    await tick(2_000);
    await tick(2_000);
    await tick(2_000);
    expect(host.callsOf("start_client_run").map((c) => c.args.clientId)).toEqual(["c1", "c2"]);
    expect(checks).toBe(4);
    expect(lastBulk(host).items.map((i) => i.status)).toEqual(["done", "running"]);
  });

  it("a cancel marks the item skipped with Run cancelled and stops automatic starts", async () => {
    const { host, container } = await bulk([[status("cancelled", { safeToAdvance: true })]]);
    await tick(2_000);
    await tick(2_000);
    await tick(2_000);
    expect(lastBulk(host).items).toMatchObject([{ status: "skipped", detail: "Run cancelled" }, { status: "pending" }]);
    expect(host.callsOf("start_client_run")).toHaveLength(1);
    expect(buttonByText(container, "Run Quik-Pass")).toBeDefined();
    expect(container.querySelector("[data-bulk-header]")?.textContent).toBe("Bulk Run · 2 of 2");
  });
});
