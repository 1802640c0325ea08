// The client-creation page's Drake Locations popover in Debian's Chromium, with a scripted host and
// the stand-in back end: a folder added through the host's dialog is rescanned and listed with its
// status.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeHost } from "../src/testing/fakeHost";
import { connectFakeHost } from "./fakeHostPage";
import { routeBackend, startFakeBackend, type RunningBackend } from "./fakeBackend";
import { startHarness, type Harness } from "./harness";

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

async function openPage(host: FakeHost): Promise<Page> {
  const page = await harness.context.newPage();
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
});
