// The Document Drop companion window in Debian's Chromium, on a scripted host serving fixture
// batches, with the feature flag from the stand-in back end: the inbox, a batch review with its PDF
// preview, and an upload status.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import {
  batchId,
  companionHost,
  docId,
  file,
  manager,
  snapshot,
  summary,
  tray,
} from "../src/testing/documentDropFixtures";
import type { FakeHost } from "../src/testing/fakeHost";
import { connectFakeHost, emitToPage, pageListensFor } from "./fakeHostPage";
import { routeBackend } from "./fakeBackend";
import { screenshotPath, harnessAndBackendForTheseTests } from "./harness";

const TOKEN = "tok-drop-1";
const stack = harnessAndBackendForTheseTests(["--web-user", TOKEN]);

/** A one-page PDF whose page is a filled blue square, with a correct cross-reference table. */
function onePagePdf(): number[] {
  const content = "0 0 1 rg 20 20 160 160 re f";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let text = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return [...Buffer.from(text, "latin1")];
}

const REVIEW = {
  snapshot: snapshot(1, "collecting", 4),
  files: [file(1, "w2.pdf"), file(2, "1099.pdf"), file(3, "notes.txt", { fileState: "needs_attention", attentionReason: "source_locked", isSelectedForSend: false })],
};
const SYNCING = {
  snapshot: snapshot(2, "syncing", 9, { serverSessionStatus: "uploading", serverProcessingStatus: "reading", lastReconciledAt: "2026-01-15T12:00:00Z" }),
  files: [file(4, "k1.pdf", { fileState: "uploading" })],
};

const AWAITING = { snapshot: snapshot(5, "awaiting_destination", 2), files: [file(5, "w2.pdf")] };

async function openCompanion(target: unknown, tray?: unknown): Promise<Page & { host: FakeHost }> {
  const host = companionHost({
    target,
    tray,
    manager: manager({
      needsReview: [summary(1, "collecting", 4, { fileCount: 3 }), summary(3, "collecting", 1)],
      queued: [summary(2, "syncing", 9, { fileCount: 1 })],
      needsAttention: [summary(1, "collecting", 4, { fileCount: 3, needsAttentionCount: 1 })],
    }),
    reviews: { [batchId(1)]: REVIEW, [batchId(2)]: SYNCING, [batchId(5)]: AWAITING },
  })
    .answer("set_document_drop_batch_destination", { snapshot: snapshot(5, "ready_to_send", 3) })
    .answer("get_access_token", TOKEN)
    .handle("read_document_drop_preview_file", ({ query }) => ({
      displayName: (query as { logicalDocumentId: string }).logicalDocumentId === docId(1) ? "w2.pdf" : "1099.pdf",
      mimeType: "application/pdf",
      bytes: onePagePdf(),
    }));
  const page = await stack.harness.context.newPage();
  await connectFakeHost(page, host);
  await routeBackend(page, stack.backend);
  await page.setViewportSize({ width: 400, height: 500 });
  await page.goto(`${stack.harness.origin}/`);
  return Object.assign(page, { host });
}

describe("Document Drop companion window", () => {
  it("shows the inbox's four lists, a batch in two lists with one number", async () => {
    const page = await openCompanion({ kind: "inbox" });
    await page.getByRole("heading", { name: "Batches" }).waitFor();
    expect(await page.locator(`[data-batch-row="${batchId(1)}"]`).count()).toBe(2);
    expect(await page.locator('[data-list-name="queued"] [data-meta]').textContent()).toBe("Sending · 1 file");
    expect(await page.getByRole("button", { name: "Select batches" }).count()).toBe(1);
    await page.close();
  });

  it("reviews a batch and previews its PDFs, wrapping from the first to the last", async () => {
    const page = await openCompanion({ kind: "batch", localBatchId: batchId(1) });
    await page.locator('[data-screen="review"]').waitFor();
    expect(await page.locator("[data-subtitle]").textContent()).toBe("Reviewing Batch 1");
    expect(await page.locator('[data-attention="source_locked"]').count()).toBe(1);
    await page.getByRole("button", { name: "View w2.pdf" }).click();
    const canvas = page.locator("[data-pdf-page] >> nth=0");
    await page.locator('[data-pdf-viewer][data-rendered="true"]').waitFor();
    const painted = await canvas.evaluate((element) => {
      const c = element as HTMLCanvasElement;
      const pixels = c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data;
      let blue = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 2] > 200 && pixels[i] < 60 && pixels[i + 3] > 0) blue += 1;
      return blue;
    });
    expect(painted).toBeGreaterThan(1000);
    expect(await page.locator("[data-position]").textContent()).toBe("1 of 2");
    await page.getByRole("button", { name: "Previous" }).click();
    expect(await page.locator("[data-position]").textContent()).toBe("2 of 2");
    expect(await page.getByRole("dialog").getAttribute("aria-label")).toBe("1099.pdf");
    await page.close();
  });

  it("follows a batch to its upload status", async () => {
    const page = await openCompanion({ kind: "inbox" });
    await page.getByRole("heading", { name: "Batches" }).waitFor();
    await pageListensFor(page, "document-drop://window-target");
    await emitToPage(page, "document-drop://window-target", { target: { kind: "batch", localBatchId: batchId(2) }, presentation: "explicit" });
    await page.locator('[data-screen="upload-status"]').waitFor();
    const status = await page.locator('[data-screen="upload-status"]').textContent();
    expect(status).toContain("Sending to Lumenook");
    expect(status).toContain("Where it is: uploading");
    expect(status).toContain("On this PC: sending");
    await page.close();
  });

  it("says what keeps files out and which files were left out, each with what to do", async () => {
    const skippedFiles = [
      { path: ".W2 copy.pdf", reason: "hidden_name" },
      { path: "2024/Rivera/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/1/2/3/4/5/6/7", reason: "too_deep" },
    ];
    const page = await openCompanion({ kind: "inbox" }, tray({ condition: "folder_unavailable", skippedFiles, skippedFileCount: 4 }));
    await page.locator('[data-condition="folder_unavailable"]').waitFor();
    await page.locator("[data-skipped-files]").waitFor();
    expect(await page.locator("[data-skipped-files] li").count()).toBe(2);
    await page.screenshot({ path: screenshotPath("lumenook-document-drop-folder-unavailable.png") });
    await pageListensFor(page, "document-drop://tray-state");
    await emitToPage(page, "document-drop://tray-state", { snapshot: tray({ enabled: false, monitoring: "disabled", condition: "database_damaged" }) });
    await page.locator('[data-screen="database-damaged"]').waitFor();
    await page.screenshot({ path: screenshotPath("lumenook-document-drop-database-damaged.png") });
    await page.close();
  });

  it("finds an existing client through the stand-in back end's search and sets the destination", async () => {
    const page = await openCompanion({ kind: "batch", localBatchId: batchId(5) });
    await page.locator('[data-screen="destination"]').waitFor();
    await page.getByRole("button", { name: /^Existing client/ }).click();
    await page.getByLabel("Search clients").fill("rivera");
    await page.getByRole("option", { name: /Alex Rivera/ }).dispatchEvent("pointerdown");
    await page.getByText("Selected: Alex Rivera").waitFor();
    await page.getByLabel("Tax year for this batch").selectOption("2025");
    // A batch of one file cannot span two tax years: no mixed-year question.
    await page.getByRole("button", { name: "Continue", exact: true }).click();
    await expect.poll(() => page.host.callsOf("set_document_drop_batch_destination").length).toBe(1);
    expect(await page.getByText("One tax year per batch").count()).toBe(0);
    expect(page.host.callsOf("set_document_drop_batch_destination")[0].args.request).toEqual({
      localBatchId: batchId(5), expectedRevision: 2,
      destination: { mode: "existing_client", clientId: "c-101", taxYear: 2025, clientDisplayName: "Alex Rivera", clientEmail: "alex@example.com" },
    });
    await page.close();
  });
});
