// The run overlay in review mode in Debian's Chromium, against the stand-in back end's sample
// practice: the profile tabs chosen by keyboard, the rating card after the run, and the glow.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeHost } from "../src/testing/fakeHost";
import { connectFakeHost } from "./fakeHostPage";
import { routeBackend } from "./fakeBackend";
import { screenshotPath, harnessAndBackendForTheseTests } from "./harness";

const TOKEN = "tok-review-1";
const PRACTICE = join(import.meta.dirname, "..", "..", "testing", "fake_backend", "samples", "practice.json");
const TARGET = { clientId: "c-1001", taxYear: 2025, clientName: "Peter Quill" };

const stack = harnessAndBackendForTheseTests(["--practice", PRACTICE, "--web-user", TOKEN]);

/** The overlay window at the host's expanded review size, after a finished run, with `glow` stored. */
async function openReview(glow: number | null): Promise<Page> {
  const host = new FakeHost({ label: "run-overlay" })
    .answer("get_access_token", TOKEN)
    .answer("get_run_status", { runId: "r-1", state: "completed", errors: [], progressEvents: [] })
    .answer("get_bulk_progress", null)
    .answer("get_overlay_review_target", TARGET)
    .answer("resize_run_overlay", null)
    .answer("focus_main_window", null);
  const page = await stack.harness.context.newPage();
  await page.setViewportSize({ width: 460, height: 720 });
  await connectFakeHost(page, host);
  await routeBackend(page, stack.backend);
  if (glow !== null) {
    await page.addInitScript((value) => localStorage.setItem("lk-app-glow", JSON.stringify({ state: { glow: value }, version: 1 })), glow);
  }
  await page.goto(stack.harness.origin + "/");
  await page.locator("[role=tablist] [role=tab]").nth(2).waitFor({ timeout: 20_000 });
  await page.locator("[data-hero]").waitFor();
  return page;
}

const selected = (page: Page) => page.locator("[role=tab][aria-selected=true]").textContent();

describe("review overlay", () => {
  it("chooses a profile section by keyboard, shows the rating card after the run, and stays inside the window", async () => {
    const page = await openReview(null);
    try {
      expect(await page.locator("[role=tab]").allTextContents()).toEqual(["Summary", "Taxpayer", "Documents"]);
      await page.locator("[data-review-rating] [data-rating-prompt]").waitFor();
      await page.screenshot({ path: screenshotPath("lumenook-review-overlay-summary.png"), animations: "disabled" });

      await page.locator("[role=tab]", { hasText: "Summary" }).focus();
      await page.keyboard.press("ArrowRight");
      expect(await selected(page)).toBe("Taxpayer");
      expect(await page.locator("[role=tabpanel] [data-profile-section]").textContent()).toContain("peter.quill@example.com");
      await page.keyboard.press("ArrowRight");
      expect(await selected(page)).toBe("Documents");
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Documents");
      expect(await page.locator("[role=tabpanel] [data-profile-answer]").allTextContents()).toEqual([
        "W-2 · ACME INC$48,000 · $2,069 withheld", "W-2 · BETA LLC$20,000 · $1,500 withheld"]);
      await page.screenshot({ path: screenshotPath("lumenook-review-overlay-documents.png"), animations: "disabled" });

      // The chosen tab is marked in the brand colour, the others are not.
      const colours = await page.locator("[role=tab]").evaluateAll((tabs) => tabs.map((t) => getComputedStyle(t).borderBottomColor));
      expect(colours[2]).toBe("rgb(109, 40, 217)");
      expect(colours[0]).not.toBe(colours[2]);

      await page.locator('[data-review-rating] [aria-label="4 stars"]').click();
      expect(await page.locator("[data-review-rating] [data-headline]").textContent()).toBe("Glad it helped!");
      expect(await page.locator("[data-rating-mood]").getAttribute("data-rating-mood")).toBe("glad");
      await page.screenshot({ path: screenshotPath("lumenook-review-overlay-rating.png"), animations: "disabled" });

      // Nothing of the panel is wider than the window (the flat sheet lays out in place).
      const widest = await page.evaluate(() => Math.max(...[...document.querySelectorAll("[data-review-panel] *")].map((e) => e.getBoundingClientRect().right)));
      expect(widest).toBeLessThanOrEqual(460);
    } finally {
      await page.close();
    }
  });

  it.each([
    { glow: null, on: false, strength: "" },
    { glow: 60, on: true, strength: "9.60%" },
  ])("glow $glow: the panel's halo is there only when the setting is above 0", async ({ glow, on, strength }) => {
    const page = await openReview(glow);
    try {
      const root = await page.evaluate(() => ({
        on: document.documentElement.classList.contains("app-glow"),
        strength: document.documentElement.style.getPropertyValue("--glow-strength"),
        filter: getComputedStyle(document.querySelector("[data-review-panel]")!).filter,
      }));
      expect(root.on).toBe(on);
      if (glow !== null) expect(root.strength).toBe(strength);
      expect(root.filter.includes("drop-shadow")).toBe(on);
      if (on) await page.screenshot({ path: screenshotPath("lumenook-review-overlay-glow.png"), animations: "disabled" });
    } finally {
      await page.close();
    }
  });
});
