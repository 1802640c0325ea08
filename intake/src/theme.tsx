// Theme synchronisation around every view: the same rule as the page's pre-paint script, applied at
// every render, and the window frame told to match.
import { useEffect, type ReactNode } from "react";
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

export function ThemeSync({ children }: { children: ReactNode }) {
  const theme = resolveTheme(storedThemePreference(window.localStorage), new Date().getHours());
  document.documentElement.classList.toggle("dark", theme === "dark");
  useEffect(() => {
    setNativeWindowTheme(theme).catch((error: unknown) => {
      themeLogger.error("Failed to synchronize native window theme", error);
    });
  }, [theme]);
  return <>{children}</>;
}
