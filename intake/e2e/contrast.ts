// Which texts of a page are too faint against what they are drawn on, and the seam that puts a page
// in the light or the dark theme. The colours are read as the browser paints them (a canvas turns any
// colour syntax into sRGB bytes), and a text's background is the stack of its ancestors' backgrounds
// laid over the window's own colour, as a transparent overlay window is read on its theme's page colour.
import type { Page } from "playwright-core";

export type Theme = "light" | "dark";
export const THEMES: Theme[] = ["light", "dark"];

/**
 * Switches a loaded page to `theme` the way another window of the program does: the stored preference
 * ("theme-preference", which wins over the local hour) changes and the storage event tells the page,
 * which repaints in the new theme.
 */
export async function switchTheme(page: Page, theme: Theme): Promise<void> {
  await page.evaluate((chosen: string) => {
    const value = JSON.stringify({ state: { themePreference: chosen }, version: 1 });
    window.localStorage.setItem("theme-preference", value);
    window.dispatchEvent(new StorageEvent("storage", { key: "theme-preference", newValue: value }));
  }, theme);
  await page.waitForFunction((dark: boolean) => document.documentElement.classList.contains("dark") === dark, theme === "dark");
}

export interface FaintText {
  text: string;
  ratio: number;
  needed: number;
  color: string;
  background: string;
}

/**
 * The visible texts whose contrast with their background is under WCAG AA: 4.5:1, or 3:1 for large
 * text (24 px, or 18.66 px bold). Left out: disabled controls and what is hidden from assistive
 * technology (the standard exempts them), text inside a faded element (opacity below 1: a pulse or a
 * disabled look) and text over a picture or a gradient, whose colour behind the glyphs is not one value.
 */
export function faintTexts(page: Page): Promise<FaintText[]> {
  return page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const ink = canvas.getContext("2d", { willReadFrequently: true })!;
    type Rgba = [number, number, number, number];
    const rgba = (color: string): Rgba => {
      ink.clearRect(0, 0, 1, 1);
      ink.fillStyle = "#000";
      ink.fillStyle = color;
      ink.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = ink.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top: Rgba, below: Rgba): Rgba => {
      const a = top[3];
      return [top[0] * a + below[0] * (1 - a), top[1] * a + below[1] * (1 - a), top[2] * a + below[2] * (1 - a), 1];
    };
    const luminance = ([r, g, b]: Rgba) => {
      const lin = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const hex = (c: Rgba) => `#${c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("")}`;
    const rootStyle = getComputedStyle(document.documentElement);
    const windowColour = rgba(rootStyle.getPropertyValue("--lk-bg").trim() || "#fff");

    /** The colour behind `element`'s text, or null when a picture or gradient is part of it. */
    const backgroundOf = (element: Element): Rgba | null => {
      const layers: Rgba[] = [];
      for (let at: Element | null = element; at; at = at.parentElement) {
        const style = getComputedStyle(at);
        if (style.backgroundImage !== "none") return null;
        const color = rgba(style.backgroundColor);
        if (color[3] > 0) layers.push(color);
        if (color[3] >= 1) break;
      }
      return layers.reduceRight<Rgba>((below, layer) => over(layer, below), windowColour);
    };
    const faded = (element: Element) => {
      for (let at: Element | null = element; at; at = at.parentElement) if (Number(getComputedStyle(at).opacity) < 1) return true;
      return false;
    };

    const found: { text: string; ratio: number; needed: number; color: string; background: string }[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      const text = node.textContent?.trim() ?? "";
      if (!element || !/[\p{L}\p{N}]/u.test(text) || ["SCRIPT", "STYLE", "NOSCRIPT"].includes(element.tagName)) continue;
      if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      if (element.closest("[aria-hidden='true'], :disabled, [aria-disabled='true'], [data-splash]") || faded(element)) continue;
      const box = element.getBoundingClientRect();
      if (box.width < 1 || box.height < 1) continue;
      const background = backgroundOf(element);
      if (background === null) continue;
      const style = getComputedStyle(element);
      const color = over(rgba(style.color), background);
      const [light, dark] = [luminance(color), luminance(background)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const needed = large ? 3 : 4.5;
      if (ratio < needed - 0.005) {
        found.push({ text: text.slice(0, 60), ratio: Math.round(ratio * 100) / 100, needed, color: hex(color), background: hex(background) });
      }
    }
    return found;
  });
}
