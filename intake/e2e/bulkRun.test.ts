// A two-client bulk run in Debian's Chromium: the main window and the run overlay, joined by one
// scripted host, against the stand-in back end.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeHost } from "../src/testing/fakeHost";
import { emitToPage, openHostPage } from "./fakeHostPage";

import { screenshotPath, harnessAndBackendForTheseTests } from "./harness";

const TOKEN = "tok-bulk-1";
const SIDECAR = { running: true, port: 45123, pid: 4242, healthy: true };
const READY = { ready: true, drakeOpen: true, returnOpen: false, setupAvailable: true, processRunning: true, message: "" };

const stack = harnessAndBackendForTheseTests(["--web-user", TOKEN]);

interface Windows {
  main?: Page;
  overlay?: Page;
}

// Both windows' hosts share one desktop: the run, the bulk payload and the events between windows.
function desktop(windows: Windows) {
  let run: { runId: string; clientId: string; reads: number } | null = null;
  let bulk: unknown = null;
  const emit = (page: Page | undefined, event: string, payload: unknown) => {
    if (page) void emitToPage(page, event, payload).catch(() => {});
  };
  const status = () => {
    if (run === null) return { state: "idle", runId: null };
    run.reads += 1;
    const done = run.reads > 3;
    return {
      runId: run.runId, state: done ? "completed" : "running", currentFormLabel: done ? null : "Form W-2", totalForms: 2,
      progressEvents: run.reads > 1 ? [{ formCode: "W2", formLabel: "Form W-2" }, ...(done ? [{ formCode: "1040", formLabel: "Form 1040" }] : [])] : [],
      errors: [], safeToAdvance: done ? true : null, supportsSkip: false, blockingDialog: null,
    };
  };
  const common = (host: FakeHost) => host
    .answer("get_access_token", TOKEN)
    .answer("get_sidecar_status", SIDECAR)
    .handle("get_run_status", () => (run === null ? { state: "idle", runId: null } : { ...status(), reads: undefined }))
    .handle("get_bulk_progress", () => bulk)
    .answer("get_overlay_review_target", null)
    .answer("resize_run_overlay", null)
    .answer("hide_run_overlay", null)
    .answer("focus_main_window", null)
    .answer("open_overlay_review_for_last_run", null);
  const main = common(new FakeHost({ label: "main" }))
    .answer("register_device", null)
    .answer("start_sidecar", SIDECAR)
    .answer("check_sidecar_health", { status: "ok", sidecarVersion: "1", protocolVersion: "1", supportedAdapters: ["drake_desktop"], uiaAvailable: false })
    .answer("get_device_info", { deviceId: "d-1", appVersion: "0.27.39", os: "windows", osVersion: "unknown", computerName: "PC", isRegistered: true })
    .answer("check_drake_window", READY)
    .fail("plugin:updater|check", "the updater does not have any endpoints set")
    .answer("read_sidecar_log_since", { path: "", exists: false, cursor: 0, text: "", truncated: false, rotated: false })
    .answer("reset_quikpass_run_state", null)
    .handle("start_client_run", ({ clientId }) => {
      run = { runId: `run-${clientId as string}`, clientId: clientId as string, reads: 0 };
      return null;
    })
    .answer("show_run_overlay", null)
    .answer("sync_run_overlay_position", null)
    .answer("play_run_alert_chime", null)
    .answer("send_run_notification", null)
    .handle("set_bulk_progress", ({ payload }) => {
      bulk = payload;
      emit(windows.overlay, "bulk-progress-updated", payload);
      return null;
    })
    .handle("plugin:event|emit_to", ({ target, event, payload }) => {
      if (target === "run-overlay") emit(windows.overlay, event as string, payload);
      return null;
    });
  const overlay = common(new FakeHost({ label: "run-overlay" }))
    .handle("dismiss_run_overlay_keep_run", ({ rating }) => {
      emit(windows.main, "quikpass:review-open", rating ?? null);
      return null;
    });
  return { main, overlay };
}

const open = (host: FakeHost, path: string) => openHostPage(stack.harness, host, stack.backend, path);

describe("bulk run", () => {
  it("runs two selected decisions to the bulk summary, then the preparer rates the run", async () => {
    const windows: Windows = {};
    const hosts = desktop(windows);
    windows.overlay = await open(hosts.overlay, "/");
    windows.main = await open(hosts.main, "/pro/clients");
    const main = windows.main;
    await main.locator('[data-page="clients"]').waitFor();
    await expect.poll(async () => main.locator("[data-signal]").getAttribute("data-signal"), { timeout: 20_000 }).toBe("full");
    await main.locator("[data-decision]").first().waitFor();
    for (const box of await main.locator('[data-decision] input[type="checkbox"]').all()) await box.check();
    await main.locator("[data-run-selected]").click();
    await main.getByText("Bulk Run · 1 of 2").waitFor();
    await main.getByRole("button", { name: "Run Quik-Pass" }).click();

    const overlay = windows.overlay;
    await overlay.locator("[data-card=takeover]").waitFor();
    await overlay.locator("[data-bulk-summary]").waitFor({ timeout: 30_000 });
    expect(await overlay.locator("[data-bulk-summary]").textContent()).toContain("Bulk run complete — 2 of 2 done.");
    expect(await overlay.locator("[data-bulk-item]").count()).toBe(2);
    expect(hosts.main.callsOf("start_client_run").map((c) => [c.args.clientId, c.args.sequential])).toEqual([["c-101", true], ["c-102", true]]);
    await overlay.screenshot({ path: screenshotPath("lumenook-overlay-bulk-summary.png") });

    await overlay.getByRole("button", { name: "Done" }).click();
    await main.locator("[data-rating-sheet]").waitFor();
    await main.locator('[data-rating-sheet] [aria-label="5 stars"]').click();
    await main.getByRole("button", { name: "Submit review" }).click();
    await main.getByText("Thanks — your feedback was sent.").waitFor();
    const ratings = (await (await fetch(`${stack.backend.baseUrl}/testing/ratings`)).json()) as { clientId: string; taxYear: number; score: number }[];
    expect(ratings).toEqual([{ clientId: "c-102", taxYear: 2025, score: 5 }]);
    await main.screenshot({ path: screenshotPath("lumenook-main-bulk-rated.png") });
  });
});
