// The client-creation page's Drake Locations popover in Debian's Chromium, with a scripted host and
// the stand-in back end: a folder added through the host's dialog is rescanned and listed with its
// status.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeHost } from "../src/testing/fakeHost";
import { connectFakeHost } from "./fakeHostPage";
import { routeBackend, startFakeBackend, type RunningBackend } from "./fakeBackend";
import { screenshotPath, startHarness, type Harness } from "./harness";

const TOKEN = "tok-drake-locations";
const FIRM = "/mnt/firm-cabinet";
const AUTO = { path: "/drives/drive-c/DRAKE25", kind: "working", source: "discovered", status: "found", reason: null };

let harness: Harness;
let backend: RunningBackend;

beforeAll(async () => {
  backend = await startFakeBackend(["--web-user", TOKEN]);
  harness = await startHarness();
  // The preparer has switched the Drake Documents integration on.
  const on = await fetch(`${backend.baseUrl.replace(/\/$/, "")}/api/integrations/drake-documents/session/`, {
    method: "POST", headers: { Authorization: `Bearer ${TOKEN}`, "Content-Type": "application/json" }, body: "{}",
  });
  expect(on.status).toBe(200);
});

afterAll(async () => {
  await harness?.close();
  await backend?.stop();
});

function drakeHost(): FakeHost {
  const rootsOf = (manualRoots: string[]) => [AUTO, ...manualRoots.map((path) => ({ path, kind: "custom", source: "manual", status: "found", reason: null }))];
  return new FakeHost({ label: "main" })
    .answer("get_access_token", TOKEN)
    .answer("get_sidecar_status", { running: false, port: null, pid: null, healthy: false })
    .answer("check_drake_window", { ready: false, drakeOpen: false, returnOpen: false, setupAvailable: false, processRunning: false, message: "" })
    .answer("get_device_info", { deviceId: "d-1", appVersion: "0.27.39", os: "windows", osVersion: "unknown", computerName: "PC", isRegistered: true })
    .answer("get_run_status", { state: "idle" })
    .fail("plugin:updater|check", "the updater does not have any endpoints set")
    .handle("resolve_drake_cabinet_roots", ({ manualRoots }) => rootsOf(manualRoots as string[]))
    .handle("scan_drake_documents_clients", ({ manualRoots }) => ({
      clients: [{
        name: "DOE, JANE", identifier: "1234", email: "jane@example.com", entityType: "I", matchKey: "DOE, JANE|1234", portalOnly: false,
        temporaryIdentifier: false, ssnSource: "current_index", collision: false,
        locations: [{ path: "/drives/drive-c/DRAKE25/DT/4/X", cabinet: "working", taxYear: 2025, fileCount: 2, fileNames: ["W2.pdf", "1099.pdf"] }],
      }],
      scannedRoots: rootsOf(manualRoots as string[]), errors: [], truncated: false,
    }))
    .answer("plugin:dialog|open", [FIRM]);
}

async function openPage(host: FakeHost, platform?: string): Promise<Page> {
  const page = await harness.context.newPage();
  if (platform) {
    // Chromium names its platform in the client hints first, then in `navigator.platform`.
    await page.addInitScript((p) => {
      Object.defineProperty(Navigator.prototype, "platform", { get: () => p });
      Object.defineProperty(Navigator.prototype, "userAgentData", { get: () => ({ platform: p }) });
    }, platform);
  }
  await page.clock.setFixedTime(new Date("2026-03-10T10:00:00Z"));
  await connectFakeHost(page, host);
  await routeBackend(page, backend);
  await page.goto(`${harness.origin}/pro/client-creation`);
  return page;
}

describe("Drake Locations popover", () => {
  it("adds a folder through the dialog, rescans and lists the root with its status", async () => {
    const host = drakeHost();
    const page = await openPage(host);
    await page.locator('[data-row-id="DOE, JANE|1234"]').waitFor();
    await page.locator('[data-pill="locations"]').click();
    const popover = page.getByRole("dialog", { name: "Locations" });
    await popover.waitFor();
    await popover.getByRole("button", { name: "Add folder" }).click();
    const added = popover.locator(`[data-root="${FIRM}"]`);
    await added.waitFor();
    expect(await added.textContent()).toContain("Custom · added by you · documents found");
    expect(await added.getAttribute("data-status")).toBe("found");
    expect(host.callsOf("plugin:dialog|open")[0].args).toMatchObject({ directory: true, multiple: true });
    const scans = host.callsOf("scan_drake_documents_clients");
    expect(scans.at(-1)!.args).toEqual({ taxYear: 2025, manualRoots: [FIRM] });
    expect(await page.locator("[data-locations-value]").textContent()).toBe("Scanned 2 folders · 1 clients");
    const stored = await page.evaluate(() => localStorage.getItem("lk-drake-documents-roots"));
    expect(JSON.parse(stored!)).toMatchObject({ state: { manualRoots: [FIRM] }, version: 1 });
    await page.close();
  });

  it("turning the portal mode on shows the tour's step beside the pill, with its Windows sign-in button, inside the window", async () => {
    const host = drakeHost()
      .answer("desktop_drake_portals_accounts", { success: true, accounts: [], portalsSignedOut: false, cabinet: "working", archiveRoot: null, cabinetMismatch: false, message: null })
      .answer("desktop_drake_portals_sign_in", { success: true, signInVisible: true, message: null });
    const page = await openPage(host, "Win32");
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.locator('[data-row-id="DOE, JANE|1234"]').waitFor();
    await page.locator('[data-pill="portals"]').click();
    const step = page.getByRole("dialog", { name: "Download client documents from Drake Portals" });
    await step.waitFor();
    await step.getByRole("button", { name: "Log into Portals" }).click();
    await expect.poll(() => host.callsOf("desktop_drake_portals_sign_in").length).toBe(1);
    const box = (await step.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(1024);
    await page.screenshot({ path: screenshotPath("lumenook-portals-tour-step.png"), animations: "disabled" });
    await step.getByRole("button", { name: "Got it" }).click();
    expect(await page.locator("[data-tour-step]").count()).toBe(0);
    await page.close();
  });
});
