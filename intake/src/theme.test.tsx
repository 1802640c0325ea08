// The glow setting: the root class and the strength every window's theme synchronisation applies,
// the stored value read back, and the Settings slider that changes it.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GlowSetting } from "./app/pages/GlowSetting";
import { FakeHost } from "./testing/fakeHost";
import { renderView, unmountAll } from "./testing/render";
import { applyGlow, GLOW_STORAGE_KEY, glowStrength, saveGlow, storedGlow, ThemeSync } from "./theme";

const root = document.documentElement;
const stored = (glow: unknown) => localStorage.setItem(GLOW_STORAGE_KEY, JSON.stringify({ state: { glow }, version: 1 }));
let uninstall = () => {};

beforeEach(() => {
  localStorage.clear();
  root.classList.remove("app-glow");
  root.style.removeProperty("--glow-strength");
  uninstall = new FakeHost({ label: "main" }).install();
});

afterEach(async () => {
  await unmountAll();
  uninstall();
  vi.restoreAllMocks();
});

describe("glow", () => {
  it.each([
    { glow: 0, on: false, strength: "0.00%" },
    { glow: 1, on: true, strength: "0.16%" },
    { glow: 33, on: true, strength: "5.28%" },
    { glow: 50, on: true, strength: "8.00%" },
    { glow: 100, on: true, strength: "16.00%" },
    { glow: 250, on: true, strength: "16.00%" },
    { glow: -4, on: false, strength: "0.00%" },
  ])("$glow: class $on, strength $strength", ({ glow, on, strength }) => {
    applyGlow(root, glow);
    expect(root.classList.contains("app-glow")).toBe(on);
    expect(root.style.getPropertyValue("--glow-strength")).toBe(strength);
    expect(glowStrength(glow)).toBe(strength);
  });

  it.each([
    { name: "absent", raw: null, glow: 0 },
    { name: "malformed", raw: "{glow", glow: 0 },
    { name: "not a number", raw: JSON.stringify({ state: { glow: "60" } }), glow: 0 },
    { name: "stored", raw: JSON.stringify({ state: { glow: 60 }, version: 1 }), glow: 60 },
  ])("a $name stored value reads as $glow", ({ raw, glow }) => {
    if (raw !== null) localStorage.setItem(GLOW_STORAGE_KEY, raw);
    expect(storedGlow(localStorage)).toBe(glow);
  });

  it("every window applies the stored glow, and follows a change made in another window", async () => {
    stored(25);
    await renderView(<ThemeSync><p>page</p></ThemeSync>);
    expect(root.classList.contains("app-glow")).toBe(true);
    expect(root.style.getPropertyValue("--glow-strength")).toBe("4.00%");
    stored(0);
    await act(async () => window.dispatchEvent(new StorageEvent("storage", { key: GLOW_STORAGE_KEY })));
    expect(root.classList.contains("app-glow")).toBe(false);
  });

  it("the Settings slider stores the glow and shows it at once; 0 reads Off", async () => {
    const { container } = await renderView(<GlowSetting />);
    const slider = container.querySelector<HTMLInputElement>("input[type=range]")!;
    expect(container.querySelector("label")?.textContent).toBe("Glow");
    expect(container.querySelector("[data-glow-value]")?.textContent).toBe("Off");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "75");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(JSON.parse(localStorage.getItem(GLOW_STORAGE_KEY)!)).toEqual({ state: { glow: 75 }, version: 1 });
    expect(root.style.getPropertyValue("--glow-strength")).toBe("12.00%");
    expect(root.classList.contains("app-glow")).toBe(true);
    expect(container.querySelector("[data-glow-value]")?.textContent).toBe("75");
  });

  it("a storage that refuses the value still shows the glow in this window", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const full = { setItem: () => { throw new DOMException("full", "QuotaExceededError"); } } as unknown as Storage;
    expect(() => saveGlow(full, root, 40)).not.toThrow();
    expect(root.style.getPropertyValue("--glow-strength")).toBe("6.40%");
  });
});
