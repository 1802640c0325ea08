// Every view of the main window and the Document Drop window in Debian's Chromium, against the sample
// practice of the stand-in back end: one screenshot per view for a look, and the checks a look makes
// by eye: one font family for text, no emoji (which a machine without an emoji font shows as empty
// boxes), no view left empty.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  batchId,
  companionHost,
  file,
  manager,
  snapshot,
  summary,
  tray,
} from "../src/testing/documentDropFixtures";
import { FakeHost, FakeHostRejection } from "../src/testing/fakeHost";
import { connectFakeHost, emitToPage, pageListensFor } from "./fakeHostPage";
import { routeBackend } from "./fakeBackend";
import { screenshotPath, harnessAndBackendForTheseTests } from "./harness";

const TOKEN = "tok-look-1";
const PRACTICE = join(import.meta.dirname, "..", "..", "testing", "fake_backend", "samples", "practice.json");
const stack = harnessAndBackendForTheseTests(["--practice", PRACTICE, "--web-user", TOKEN]);

const SENT = {
  snapshot: snapshot(7, "handed_off", 12, {
    destination: { mode: "existing_client", clientId: "c-1001", taxYear: 2025, clientDisplayName: "Peter Quill" },
  }),
  files: [file(7, "W-2 Acme 2025.pdf", { fileState: "receipt_written" })],
};

/** The main window's host, signed in or not; the Google hand-off waits until the test lets it go. */
function mainHost(options: { signedIn: boolean }) {
  let signedIn = options.signedIn;
  let finishGoogle: ((answer: unknown) => void) | null = null;
  const host = new FakeHost({ label: "main" })
    .handle("get_access_token", () => {
      if (!signedIn) throw new FakeHostRejection({ kind: "Auth", message: "Not signed in" });
      return TOKEN;
    })
    .fail("force_refresh_access_token", { kind: "Auth", message: "Not signed in" })
    .handle("desktop_login", () => {
      signedIn = true;
      return { result: "Authenticated", authState: {} };
    })
    .handle("desktop_google_login", () => new Promise((resolve) => (finishGoogle = resolve)))
    .handle("desktop_logout", () => (signedIn = false) && null)
    .answer("register_device", null)
    .answer("start_sidecar", { running: true, port: 45123, pid: 4242, healthy: true })
    .answer("get_sidecar_status", { running: true, port: 45123, pid: 4242, healthy: true })
    .answer("check_sidecar_health", { status: "ok", sidecarVersion: "1", protocolVersion: "1", supportedAdapters: ["drake_desktop"], uiaAvailable: false })
    .answer("check_drake_window", { ready: true, drakeOpen: true, returnOpen: false, setupAvailable: true, processRunning: true, message: "" })
    .answer("get_device_info", { deviceId: "d-1", appVersion: "0.27.39", os: "windows", osVersion: "10", computerName: "PC", isRegistered: true })
    .answer("get_run_status", { state: "idle" })
    .fail("plugin:updater|check", "the updater does not have any endpoints set")
    .answer("get_document_drop_tray_state", tray({ pendingReviewCount: 2 }))
    .answer("get_document_drop_manager_snapshot", manager({ needsReview: [summary(1, "collecting", 4, { fileCount: 3 }), summary(3, "collecting", 1)] }))
    .handle("get_document_drop_batch_review", ({ query }) => {
      if ((query as { localBatchId: string }).localBatchId === batchId(7)) return structuredClone(SENT);
      return { snapshot: snapshot(1, "collecting", 4), files: [file(1, "w2.pdf")] };
    })
    .answer("get_document_drop_settings", { monitoringEnabled: true, monitoringPaused: false, retentionPreference: "keep_local",
      managedFolderPath: "C:\\Users\\pat\\Lumenook Drop", autostartEnabled: true, featureAvailable: true })
    .answer("show_document_drop_window", null)
    .answer("read_sidecar_log_since", { path: "/logs/x.log", exists: true, cursor: 0, text: "", truncated: false, rotated: false });
  return Object.assign(host, {
    finishGoogle: (answer: unknown) => finishGoogle?.(answer),
  });
}

async function openPage(host: FakeHost, path: string, size = { width: 1280, height: 800 }): Promise<Page> {
  const page = await stack.harness.context.newPage();
  await connectFakeHost(page, host);
  await routeBackend(page, stack.backend);
  await page.setViewportSize(size);
  await page.goto(stack.harness.origin + path);
  return page;
}

/** The font families that render visible text, and the emoji in the page's text. */
async function lookOf(page: Page): Promise<{ families: string[]; emoji: string[]; text: string }> {
  return page.evaluate(() => {
    const families = new Set<string>();
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      // Paths and technical texts are code, in the code font.
      if (!parent || !node.textContent?.trim() || parent.closest("pre, code")) continue;
      if (!parent.checkVisibility({ visibilityProperty: true })) continue;
      families.add(getComputedStyle(parent).fontFamily.split(",")[0].trim().replace(/["']/g, ""));
    }
    const text = document.body.innerText;
    const emoji = [...text.matchAll(/\p{Extended_Pictographic}/gu)].map((m) => m[0]);
    return { families: [...families], emoji, text };
  });
}

async function shoot(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: screenshotPath(`look-${name}.png`) });
  const look = await lookOf(page);
  expect(look.emoji, name).toEqual([]);
  expect(look.families, name).toEqual(["Lumenook Sans"]);
}

describe("one look across the windows", () => {
  it("sign-in, the Google hand-off with its cancel", async () => {
    const host = mainHost({ signedIn: false });
    const page = await openPage(host, "/");
    await page.locator('[data-page="login"]').waitFor();
    await shoot(page, "sign-in");
    expect(await page.evaluate(() => document.documentElement.scrollHeight <= window.innerHeight)).toBe(true);
    await page.getByRole("button", { name: "Continue with Google" }).click();
    await page.locator("[data-google-wait]").waitFor();
    await shoot(page, "sign-in-google-wait");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.locator('[data-page="login"] input[name="email"]').waitFor();
    expect(await page.getByRole("button", { name: "Sign in", exact: true }).isEnabled()).toBe(true);
    // The hand-off the preparer gave up on finishes after all: the page stays signed out and drops it.
    host.finishGoogle({ result: "Authenticated", authState: {} });
    await expect.poll(() => host.callsOf("desktop_logout").length).toBe(1);
    expect(await page.locator('[data-page="login"]').count()).toBe(1);
    await page.close();
  });

  it("every signed-in page, with a way to every other", async () => {
    const host = mainHost({ signedIn: true });
    const page = await openPage(host, "/pro/home");
    await page.locator('[data-page="home"]').waitFor();
    await page.locator("[data-home-drop]").waitFor();
    await page.locator('[data-home-drake="ready"]').waitFor();
    await shoot(page, "home");

    await page.getByRole("link", { name: "Clients" }).first().click();
    await page.locator('[data-client-row="c-1001"]').waitFor();
    await shoot(page, "clients");
    await page.getByRole("searchbox", { name: "Search clients" }).fill("rivera");
    await expect.poll(() => page.locator("[data-client-row]").count()).toBe(1);
    await page.getByRole("searchbox", { name: "Search clients" }).fill("nobody by this name");
    await page.locator("[data-empty-state]").waitFor();
    await shoot(page, "clients-no-match");
    await page.getByRole("searchbox", { name: "Search clients" }).fill("");

    await page.locator('[data-client-row="c-1001"] a').click();
    await page.locator('[data-page="client"] [data-client-documents]').waitFor();
    await shoot(page, "client-intake");
    await page.getByRole("tab", { name: "Review" }).click();
    await page.locator("[data-review-notes]").waitFor();
    await shoot(page, "client-review");
    await page.getByRole("link", { name: "All clients" }).click();
    await page.locator('[data-page="clients"]').waitFor();

    await page.getByRole("link", { name: "New clients" }).first().click();
    await page.locator('[data-card-id="documentDrop"] [data-card-status]').waitFor();
    await shoot(page, "new-clients");
    expect(await page.locator('[data-card-id="manual"]').count()).toBe(0);

    await page.getByRole("link", { name: "Settings" }).first().click();
    await page.locator('[data-page="settings"]').waitFor();
    await shoot(page, "settings-general");
    await page.getByRole("tab", { name: "Integrations" }).click();
    await page.locator('[data-tab="integrations"] [data-slot="documentDropSettings"]').waitFor();
    expect(await page.getByRole("tab", { name: "Integrations" }).getAttribute("aria-selected")).toBe("true");
    await shoot(page, "settings-integrations");

    await page.getByRole("link", { name: "Support" }).first().click();
    await page.locator('[data-page="support"]').waitFor();
    await shoot(page, "support");
    await page.getByRole("link", { name: "Home" }).first().click();
    await page.locator('[data-page="home"]').waitFor();
    await page.close();
  });

  it("the client page shows the documents Document Drop just sent to the client", async () => {
    const host = mainHost({ signedIn: true });
    const page = await openPage(host, "/pro/client/c-1002");
    await page.locator("[data-client-documents]").waitFor();
    expect(await page.locator("[data-client-documents]").textContent()).not.toContain("W-2 Acme 2025.pdf");
    // The Document Drop window sends the batch, then the preparer presses "View client".
    await pageListensFor(page, "document-drop://batch-updated");
    await pageListensFor(page, "document-drop://client-profile-open");
    await emitToPage(page, "document-drop://batch-updated", { localBatchId: batchId(7), revision: 12, reason: "handoff_updated" });
    await emitToPage(page, "document-drop://client-profile-open", { clientId: "c-1001" });
    await page.locator('[data-page="client"][data-client-id="c-1001"] [data-dropped-document]').waitFor();
    expect(await page.locator("[data-dropped-document]").textContent()).toContain("W-2 Acme 2025.pdf");
    await shoot(page, "client-after-sent");
    await page.close();
  });

  it("Home with the desktop agent not running keeps every card inside the window", async () => {
    const host = mainHost({ signedIn: true })
      .fail("start_sidecar", { kind: "Sidecar", message: "Bundled sidecar not found" })
      .answer("get_sidecar_status", { running: false, port: null, pid: null, healthy: false })
      .fail("check_sidecar_health", { kind: "Sidecar", message: "not running" });
    const page = await openPage(host, "/pro/home", { width: 1280, height: 720 });
    await page.locator('[data-home-drake="unknown"]').waitFor();
    // A long state badge once pushed the card's text past its edge and the page past the window.
    const widths = await page.evaluate(() => [...document.querySelectorAll<HTMLElement>("[data-page=home] .lk-card")]
      .map((card) => ({ card: card.getAttribute("aria-labelledby"), scroll: card.scrollWidth, client: card.clientWidth })));
    for (const w of widths) expect(w.scroll, w.card ?? "").toBeLessThanOrEqual(w.client);
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    await shoot(page, "home-agent-down");
    await page.close();
  });

  it("the compact layout", async () => {
    const page = await openPage(mainHost({ signedIn: true }), "/pro/clients", { width: 700, height: 700 });
    await page.locator('[data-client-row="c-1001"]').waitFor();
    await shoot(page, "clients-compact");
    await page.close();
  });

  it("the Document Drop window: inbox, empty inbox, batch review, sent", async () => {
    const open = async (target: unknown, lists: unknown) => {
      const host = companionHost({
        target,
        manager: lists,
        reviews: { [batchId(1)]: { snapshot: snapshot(1, "collecting", 4), files: [file(1, "w2.pdf"), file(2, "1099-INT.pdf")] }, [batchId(7)]: SENT },
      });
      const page = await openPage(host, "/", { width: 400, height: 560 });
      return page;
    };
    let page = await open({ kind: "inbox" }, manager({ needsReview: [summary(1, "collecting", 4, { fileCount: 2 })] }));
    await page.getByRole("heading", { name: "Batches" }).waitFor();
    await shoot(page, "drop-inbox");
    await page.close();

    page = await open({ kind: "inbox" }, manager());
    await page.locator('[data-screen="inbox-empty"]').waitFor();
    await shoot(page, "drop-inbox-empty");
    await page.close();

    page = await open({ kind: "batch", localBatchId: batchId(1) }, manager({ needsReview: [summary(1, "collecting", 4, { fileCount: 2 })] }));
    await page.locator('[data-screen="review"]').waitFor();
    await shoot(page, "drop-batch");
    await page.close();

    page = await open({ kind: "batch", localBatchId: batchId(7) }, manager());
    await page.locator('[data-screen="upload-status"]').waitFor();
    await shoot(page, "drop-sent");
    await page.close();
  });
});
