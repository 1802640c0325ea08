// The built entry page in Debian's Chromium, with a stubbed host bridge.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const DIST = join(import.meta.dirname, "..", "dist-desktop");
const CHROMIUM = process.env.LUMENOOK_CHROMIUM ?? "/usr/bin/chromium";
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

let server: Server;
let origin: string;
let profile: string;
let context: BrowserContext;

beforeAll(async () => {
  server = createServer(async (request, response) => {
    const path = normalize(new URL(request.url ?? "/", "http://x").pathname).replace(/^(\.\.[/\\])+/, "");
    const file = join(DIST, path === "/" ? "index.html" : path);
    const body = await readFile(file).catch(() => readFile(join(DIST, "index.html")));
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  profile = await mkdtemp(join(tmpdir(), "lumenook-entry-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    timezoneId: "UTC",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
    ],
  });
});

afterAll(async () => {
  try {
    await context?.close();
    await new Promise((resolve) => server?.close(resolve));
  } finally {
    if (profile) await rm(profile, { recursive: true, force: true });
  }
});

type Setup = { storage: Record<string, string>; label: string };

async function openEntryPage(time: string, setup: Setup, withMainScript: boolean): Promise<Page> {
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date(time));
  await page.addInitScript(({ storage, label }: Setup) => {
    window.localStorage.clear();
    for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);
    const calls: { command: string; args: unknown }[] = [];
    (window as unknown as { __hostCalls: typeof calls }).__hostCalls = calls;
    window.__LUMENOOK_DESKTOP__ = {
      windowLabel: label,
      invoke: async (command, args) => {
        calls.push({ command, args });
        return null;
      },
      listen: async () => () => {},
    };
  }, setup);
  if (!withMainScript) await page.route("**/assets/index-*.js", (route) => route.abort());
  await page.goto(`${origin}/index.html`);
  return page;
}

const preference = (value: string) => ({ "theme-preference": JSON.stringify({ state: { themePreference: value }, version: 1 }) });

describe("pre-paint theme", () => {
  it.each([
    { name: "auto at 05:59", time: "2026-03-02T05:59:00Z", storage: preference("auto"), dark: true },
    { name: "auto at 06:00", time: "2026-03-02T06:00:00Z", storage: preference("auto"), dark: false },
    { name: "auto at 17:59", time: "2026-03-02T17:59:00Z", storage: preference("auto"), dark: false },
    { name: "auto at 18:00", time: "2026-03-02T18:00:00Z", storage: preference("auto"), dark: true },
    { name: "nothing stored at 23:00", time: "2026-03-02T23:00:00Z", storage: {}, dark: true },
    { name: "dark at noon", time: "2026-03-02T12:00:00Z", storage: preference("dark"), dark: true },
    { name: "light at midnight", time: "2026-03-02T00:00:00Z", storage: preference("light"), dark: false },
    { name: "malformed JSON at midnight", time: "2026-03-02T00:00:00Z", storage: { "theme-preference": "{oops" }, dark: false },
  ])("$name", async ({ time, storage, dark }) => {
    const page = await openEntryPage(time, { storage, label: "main" }, false);
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(dark);
    expect(await page.getByRole("status", { name: "Loading Lumenook" }).count()).toBe(1);
    await page.close();
  });
});

describe("pre-paint brand colours", () => {
  const branding = (brandColors: object) => ({
    "lk-branding-assignee": JSON.stringify({ state: { brandColors }, version: 1 }),
  });

  it.each([
    { name: "primary and secondary", colours: { primaryColor: "#112233", secondaryColor: "#445566" }, primary: "#112233", secondary: "#445566", traced: 1 },
    { name: "primary only", colours: { primaryColor: "#112233" }, primary: "#112233", secondary: "", traced: 1 },
    { name: "no primary", colours: { secondaryColor: "#445566" }, primary: "", secondary: "", traced: 0 },
  ])("$name", async ({ colours, primary, secondary, traced }) => {
    const page = await openEntryPage("2026-03-02T12:00:00Z", { storage: branding(colours), label: "main" }, false);
    const seen = await page.evaluate(() => ({
      primary: document.documentElement.style.getPropertyValue("--branding-primary"),
      secondary: document.documentElement.style.getPropertyValue("--branding-secondary"),
      trace: (window as unknown as { __brandingTrace?: { op: string; source: string }[] }).__brandingTrace ?? [],
    }));
    expect(seen.primary).toBe(primary);
    expect(seen.secondary).toBe(secondary);
    expect(seen.trace).toHaveLength(traced);
    if (traced) expect(seen.trace[0]).toMatchObject({ op: "apply", source: "pre-paint-cache", primaryColor: primary });
    await page.close();
  });
});

describe("main script start", () => {
  it.each([
    { label: "run-overlay", time: "2026-03-02T20:00:00Z", theme: "dark" },
    { label: "main", time: "2026-03-02T10:00:00Z", theme: "light" },
  ])("$label reports its mount and sets its frame theme", async ({ label, time, theme }) => {
    const page = await openEntryPage(time, { storage: {}, label }, true);
    await page.waitForFunction(() =>
      (window as unknown as { __hostCalls: { command: string }[] }).__hostCalls.some((c) => c.command === "webview_mounted"),
    );
    const calls = await page.evaluate(() => (window as unknown as { __hostCalls: { command: string; args: unknown }[] }).__hostCalls);
    expect(calls).toContainEqual({ command: "webview_mounted", args: { label } });
    expect(calls).toContainEqual({ command: "plugin:window|set_theme", args: { value: theme } });
    expect(await page.getByRole("status", { name: "Loading Lumenook" }).count()).toBe(0);
    await page.close();
  });
});
