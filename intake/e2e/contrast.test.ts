// The contrast check the views test runs, on small pages whose colours are known: what it reports,
// what it leaves out, and how it finds the colour behind a text.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { faintTexts } from "./contrast";
import { startHarness, type Harness } from "./harness";

let harness: Harness | undefined;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

// Each page: a root colour for the window (as the stylesheet's --lk-bg), and the body.
const CASES: [string, string, string, string[]][] = [
  ["dark text on a dark card is reported", "#0a0a0a",
    `<div style="background:#161618"><p style="color:#111">Completed with problems</p></div>`, ["Completed with problems"]],
  ["light text on the same card passes", "#0a0a0a", `<div style="background:#161618"><p style="color:#f3f4f6">Complete</p></div>`, []],
  ["a transparent window is read on its theme's page colour", "#0a0a0a", `<p style="color:#111">On the page</p>`, ["On the page"]],
  ["a half-transparent background is laid over the one below it", "#ffffff",
    `<div style="background:#000"><div style="background:rgb(255 255 255 / 0.5)"><p style="color:#fff">Over grey</p></div></div>`, ["Over grey"]],
  ["large text needs 3:1, body text 4.5:1", "#ffffff",
    `<p style="color:#d97706;font-size:13px">Small amber</p><p style="color:#d97706;font-size:24px">Large amber</p>`, ["Small amber"]],
  ["disabled controls, hidden text and faded text are left out", "#ffffff",
    `<button disabled style="color:#ddd">Off</button><span aria-hidden="true" style="color:#eee">Mark</span><p style="opacity:.5;color:#eee">Faded</p>`, []],
  ["text over a gradient is left out", "#ffffff", `<p style="background:linear-gradient(#fff,#000);color:#888">Bar</p>`, []],
  ["any colour syntax is read: oklch, color-mix, named colours", "#ffffff",
    `<p style="color:oklch(0.97 0 0)">Pale oklch</p><p style="color:color-mix(in srgb, white 90%, black)">Pale mix</p><p style="color:black">Black</p>`,
    ["Pale oklch", "Pale mix"]],
];

describe("the contrast check", () => {
  it.each(CASES)("%s", async (_name, windowColour, body, faint) => {
    const page = await harness!.context.newPage();
    try {
      await page.setContent(`<html style="--lk-bg:${windowColour}"><body style="margin:0;background:transparent">${body}</body></html>`);
      expect((await faintTexts(page)).map((f) => f.text)).toEqual(faint);
    } finally {
      await page.close();
    }
  });

  it("says the measured ratio, the bar and both colours", async () => {
    const page = await harness!.context.newPage();
    try {
      await page.setContent(`<html style="--lk-bg:#0a0a0a"><body style="background:#161618"><p style="color:#111111">Dark on dark</p></body></html>`);
      expect(await faintTexts(page)).toEqual([{ text: "Dark on dark", ratio: 1.04, needed: 4.5, color: "#111111", background: "#161618" }]);
    } finally {
      await page.close();
    }
  });
});
