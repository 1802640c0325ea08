// Theme synchronisation around every view: the same rule as the page's pre-paint script, applied at
// every render, and the window frame told to match.
import { useEffect, useReducer, type ReactNode } from "react";
import { Logger } from "./desktop/logger";
import { setNativeWindowTheme, type NativeTheme } from "./desktop/windowCommands";

const themeLogger = new Logger("theme");

export function storedThemePreference(storage: Storage): string {
  try {
    const raw = storage.getItem("theme-preference");
    if (!raw) return "auto";
    const preference = JSON.parse(raw)?.state?.themePreference;
    return typeof preference === "string" ? preference : "auto";
  } catch {
    return "auto";
  }
}

/** "dark" and "light" as stored; anything else by the local hour (light from 06:00 to 17:59). */
export function resolveTheme(preference: string, hour: number): NativeTheme {
  if (preference === "dark") return "dark";
  if (preference === "light") return "light";
  return hour >= 6 && hour < 18 ? "light" : "dark";
}

/** The persisted store of the glow setting (0 to 100), in the form the web application's stores keep. */
export const GLOW_STORAGE_KEY = "lk-app-glow";

/** The stored glow, from 0 to 100; absent or malformed is 0 (no glow). */
export function storedGlow(storage: Storage): number {
  try {
    const raw = storage.getItem(GLOW_STORAGE_KEY);
    return raw ? clampGlow(JSON.parse(raw)?.state?.glow) : 0;
  } catch {
    return 0;
  }
}

export function clampGlow(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

/** The glow's share of the brand colour: 100 is 16 %. */
export const glowStrength = (glow: number) => `${((clampGlow(glow) / 100) * 16).toFixed(2)}%`;

export function applyGlow(root: HTMLElement, glow: number): void {
  root.classList.toggle("app-glow", clampGlow(glow) > 0);
  root.style.setProperty("--glow-strength", glowStrength(glow));
}

/** Stores the glow and shows it in this window at once; the other windows follow the storage event. */
export function saveGlow(storage: Storage, root: HTMLElement, glow: number): void {
  const value = clampGlow(glow);
  applyGlow(root, value);
  try {
    storage.setItem(GLOW_STORAGE_KEY, JSON.stringify({ state: { glow: value }, version: 1 }));
  } catch (error) {
    // A full or blocked storage keeps the glow for this page only.
    themeLogger.warn("Failed to store the glow setting", error);
  }
}

// The halo a glowing surface wears: a soft blur of the brand colour, as strong as the setting.
// Two layers, a tight one and a wide one, so the halo reads even at the lower settings.
const GLOW_STYLES = `.app-glow [data-glow] {
  --glow-ink: color-mix(in oklab, var(--branding-primary, var(--lk-brand)) var(--glow-strength), transparent);
  filter: drop-shadow(0 0 2px var(--glow-ink)) drop-shadow(0 0 7px var(--glow-ink)) drop-shadow(0 0 7px var(--glow-ink));
}`;

export function ThemeSync({ children }: { children: ReactNode }) {
  // A preference changed in another window of the program arrives as a storage event.
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === "theme-preference" || event.key === GLOW_STORAGE_KEY) refresh();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  const theme = resolveTheme(storedThemePreference(window.localStorage), new Date().getHours());
  document.documentElement.classList.toggle("dark", theme === "dark");
  applyGlow(document.documentElement, storedGlow(window.localStorage));
  useEffect(() => {
    setNativeWindowTheme(theme).catch((error: unknown) => {
      themeLogger.error("Failed to synchronize native window theme", error);
    });
  }, [theme]);
  return (
    <>
      <style>{GLOW_STYLES}</style>
      {children}
    </>
  );
}
