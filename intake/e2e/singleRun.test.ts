// A single QuikPass run from the client page in Debian's Chromium: the main window and the run overlay,
// joined by one scripted host, against the stand-in back end. The overlay follows the run's steps and
// ends on a card that says how it went; the client page says it too.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeHost } from "../src/testing/fakeHost";
import { emitToPage, openHostPage } from "./fakeHostPage";

import { screenshotPath, harnessAndBackendForTheseTests } from "./harness";

const TOKEN = "tok-single-1";
const SIDECAR = { running: true, port: 45123, pid: 4242, healthy: true };
const READY = { ready: true, drakeOpen: true, returnOpen: false, setupAvailable: true, processRunning: true, message: "" };
const GIVEN_UP = "Form 2 (Dependents) was given up: Record d-2: row 0 holds a different record — it holds record d-9";
const HTTP_FAILURE = "Backend answered 401 Unauthorized for /api/ext/quikpass/desktop/job-init/";

const stack = harnessAndBackendForTheseTests(["--web-user", TOKEN]);

const pass = (formCode: string, formLabel: string, fieldsWritten: number) => ({ formCode, formLabel, fieldsWritten, fieldsSkipped: 0, fieldsFailed: 0 });

// The statuses the main window reads in turn for one run (the last one repeats).
const WITH_A_FORM_GIVEN_UP = [
  { state: "running", currentForm: "W2", currentFormLabel: "W-2 — opening the screen in Drake", progressEvents: [pass("1", "Name and Address", 4)] },
  { state: "running", currentForm: "W2", currentFormLabel: "W-2 — entering the values", progressEvents: [pass("1", "Name and Address", 4)] },
  { state: "completed_with_errors", currentForm: "2", currentFormLabel: "Dependents — entering the values", errors: [GIVEN_UP],
    progressEvents: [pass("1", "Name and Address", 4), pass("W2", "W-2", 9), pass("2", "Dependents", 0)] },
];
const FAILING = [
  { state: "running", currentForm: null, currentFormLabel: "Opening the return" },
  { state: "failed", failureReason: HTTP_FAILURE, errors: [HTTP_FAILURE] },
];

interface Windows {
  main?: Page;
  overlay?: Page;
}

function desktop(windows: Windows, runs: Record<string, unknown>[][], failStart = false) {
  let run: { runId: string; reads: number; script: Record<string, unknown>[] } | null = null;
  let started = 0;
  const emit = (page: Page | undefined, event: string, payload: unknown) => {
    if (page) void emitToPage(page, event, payload).catch(() => {});
  };
  const current = () => {
    if (run === null) return { state: "idle", runId: null };
    const step = run.script[Math.min(Math.max(run.reads - 1, 0), run.script.length - 1)];
    return { runId: run.runId, totalForms: 3, errors: [], progressEvents: [], supportsSkip: false, blockingDialog: null, ...step };
  };
  const common = (host: FakeHost) => host
    .answer("get_access_token", TOKEN)
    .answer("get_sidecar_status", SIDECAR)
    .answer("get_bulk_progress", null)
    .answer("get_overlay_review_target", null)
    .answer("resize_run_overlay", null)
    .answer("hide_run_overlay", null)
    .answer("focus_main_window", null)
    .answer("show_run_overlay", null)
    .answer("open_overlay_review_for_last_run", null)
    .answer("navigate_drake_form", { success: true, message: "Opened." })
    .handle("plugin:event|emit_to", ({ target, event, payload }) => {
      if (target === "run-overlay") emit(windows.overlay, event as string, payload);
      return null;
    });
  const main = common(new FakeHost({ label: "main" }))
    .handle("get_run_status", () => {
      if (run !== null) run.reads += 1;
      return current();
    })
    .answer("register_device", null)
    .answer("start_sidecar", SIDECAR)
    .answer("check_sidecar_health", { status: "ok", sidecarVersion: "1", protocolVersion: "1", supportedAdapters: ["drake_desktop"], uiaAvailable: false })
    .answer("get_device_info", { deviceId: "d-1", appVersion: "0.27.39", os: "linux", osVersion: "unknown", computerName: "PC", isRegistered: true })
    .answer("check_drake_window", READY)
    .fail("plugin:updater|check", "the updater does not have any endpoints set")
    .answer("read_sidecar_log_since", { path: "", exists: false, cursor: 0, text: "", truncated: false, rotated: false })
    .handle("reset_quikpass_run_state", () => {
      if (failStart) throw { kind: "Run", message: "Failed to reset QuikPass state: 404 Not Found" };
      return null;
    })
    .handle("start_client_run", () => {
      run = { runId: `run-${(started += 1)}`, reads: 0, script: runs[started - 1] ?? [] };
      return null;
    })
    .answer("sync_run_overlay_position", null)
    .answer("play_run_alert_chime", null)
    .answer("send_run_notification", null);
  const overlay = common(new FakeHost({ label: "run-overlay" })).handle("get_run_status", () => current());
  return { main, overlay };
}

const open = (host: FakeHost, path: string) => openHostPage(stack.harness, host, stack.backend, path);

// The client page, once the banner that takes its run requests is there (it loads after the page) and
// the footer shows the back end and the sidecar connected: a run asked for before that meets the
// preflight dialog instead of starting.
async function openClientPage(host: FakeHost): Promise<Page> {
  const page = await open(host, "/pro/client/c-101");
  await page.locator('[data-page="client"] [data-run-quikpass]').waitFor();
  await page.locator('[data-slot="quikPassBanner"]').waitFor({ state: "attached" });
  await page.locator('[data-slot="diagnostics"] [data-signal="full"]').waitFor({ state: "attached", timeout: 20_000 });
  return page;
}

async function openBoth(hosts: ReturnType<typeof desktop>, windows: Windows) {
  windows.overlay = await open(hosts.overlay, "/");
  windows.main = await openClientPage(hosts.main);
  return { main: windows.main, overlay: windows.overlay };
}

describe("single run", () => {
  it("follows the run's steps and ends on a card naming the form not entered, which opens in Drake", async () => {
    const windows: Windows = {};
    const hosts = desktop(windows, [WITH_A_FORM_GIVEN_UP]);
    const { main, overlay } = await openBoth(hosts, windows);
    await main.locator("[data-run-quikpass]").click();

    await expect.poll(() => overlay.locator("[data-step-line]").textContent(), { timeout: 20_000 }).toBe("W-2 — opening the screen in Drake");
    await expect.poll(() => main.locator("[data-run-quikpass]").textContent()).toBe("Quik-Pass running…");
    await expect.poll(() => overlay.locator("[data-step-line]").textContent(), { timeout: 10_000 }).toBe("W-2 — entering the values");
    await overlay.screenshot({ path: screenshotPath("lumenook-overlay-step.png"), animations: "disabled" });

    await overlay.locator("[data-card=main][data-state=completed_with_errors]").waitFor({ timeout: 10_000 });
    expect(await overlay.locator("[data-heading]").textContent()).toBe("Completed with problems");
    expect(await overlay.locator("[data-mark]").textContent()).toBe("!");
    expect(await overlay.locator("[data-count-phrase]").textContent()).toBe("2 forms filled · 13 values written");
    expect(await overlay.locator('[data-problem="2"]').textContent()).toContain(
      "Dependents: Not entered: Drake already holds a different record where this one belongs");
    await overlay.screenshot({ path: screenshotPath("lumenook-overlay-completed-with-errors.png"), animations: "disabled" });

    const last = main.locator("[data-last-run]");
    await last.waitFor();
    expect(await last.locator("strong").first().textContent()).toBe("Last Quik-Pass run: Completed with problems");
    expect(await main.locator("[data-run-quikpass]").textContent()).toBe("Run Quik-Pass");
    await main.screenshot({ path: screenshotPath("lumenook-client-page-last-run.png"), animations: "disabled" });

    await overlay.locator('[data-problem="2"]').getByRole("button", { name: "Open in Drake" }).click();
    await expect.poll(() => hosts.overlay.callsOf("navigate_drake_form").map((c) => c.args))
      .toEqual([{ clientId: "c-101", taxYear: 2025, screenCode: "2", formIndex: 0 }]);
    // Once Drake shows the screen the card comes back with the rest of the list.
    await overlay.locator("[data-card=main][data-state=completed_with_errors]").waitFor();
  });

  it("a failed run ends on a plain sentence with the HTTP text behind Details, and a failed start shows its message", async () => {
    const windows: Windows = {};
    const hosts = desktop(windows, [FAILING]);
    const { main, overlay } = await openBoth(hosts, windows);
    await main.locator("[data-run-quikpass]").click();

    await overlay.locator("[data-card=main][data-state=failed]").waitFor({ timeout: 20_000 });
    expect(await overlay.locator("[data-heading]").textContent()).toBe("Failed");
    expect(await overlay.locator("[data-mark]").textContent()).toBe("✕");
    expect(await overlay.getByText("Quik-Pass stopped before it could finish this return.").isVisible()).toBe(true);
    expect(await overlay.getByText(HTTP_FAILURE).isVisible()).toBe(false);
    await overlay.getByText("Details").click();
    expect(await overlay.getByText(HTTP_FAILURE).isVisible()).toBe(true);
    await overlay.screenshot({ path: screenshotPath("lumenook-overlay-failed.png"), animations: "disabled" });

    const failing = desktop({}, [], true);
    const page = await openClientPage(failing.main);
    await page.locator("[data-run-quikpass]").click();
    const shown = page.locator("[data-quikpass-start-failure]");
    await shown.waitFor({ timeout: 20_000 });
    expect(await shown.textContent()).toContain("Quik-Pass couldn't start for Alex Rivera.");
    expect(await shown.textContent()).toContain("Failed to reset QuikPass state: 404 Not Found");
    await page.screenshot({ path: screenshotPath("lumenook-client-page-start-failure.png"), animations: "disabled" });
  });
});
